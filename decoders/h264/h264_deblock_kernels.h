// Edge filters of the deblocking filter. Each filters one edge of a
// macroblock: 16 luma lines, or 8 lines of Cb and 8 of Cr. pix points at q0
// of the first line; xs steps across the edge, ys along it. bs holds the
// boundary strength per 4 luma lines (2 chroma lines); on one edge either all
// four are 4 or none is. The plain and the SSE2 versions give identical
// samples.
#pragma once

#include <cstdint>

namespace h264 {

struct EdgeParams {
  int alpha, beta, index_a;
};

void LumaEdgePlain(uint8_t* pix, int xs, int ys, const int* bs, const EdgeParams& e);
void ChromaEdgePlain(uint8_t* cb, uint8_t* cr, int xs, int ys, const int* bs, const EdgeParams& e);

#if defined(__SSE2__)
#ifndef H264_HAVE_SSE2
#define H264_HAVE_SSE2 1
#endif
// Vertical edges (xs 1, ys stride) and horizontal edges (xs stride, ys 1).
void LumaEdgeVerticalSse2(uint8_t* pix, int stride, const int* bs, const EdgeParams& e);
void LumaEdgeHorizontalSse2(uint8_t* pix, int stride, const int* bs, const EdgeParams& e);
void ChromaEdgeVerticalSse2(uint8_t* cb, uint8_t* cr, int stride, const int* bs, const EdgeParams& e);
void ChromaEdgeHorizontalSse2(uint8_t* cb, uint8_t* cr, int stride, const int* bs, const EdgeParams& e);
#endif

}  // namespace h264
