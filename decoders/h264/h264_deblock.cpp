// In-loop deblocking filter over a finished picture, macroblock by macroblock
// in raster order, each edge with the parameters of the slice of the
// macroblock on its right or lower side.
#include <cstdlib>

#include "h264_context.h"

namespace h264 {
namespace {

struct EdgeParams {
  int alpha, beta, index_a;
};

EdgeParams Params(int qp_av, const MbRecord& q) {
  EdgeParams e;
  e.index_a = Clip3(0, 51, qp_av + q.alpha_offset);
  int index_b = Clip3(0, 51, qp_av + q.beta_offset);
  e.alpha = kAlpha[e.index_a];
  e.beta = kBeta[index_b];
  return e;
}

// Filters one luma edge (and chroma with it on even edges) by the kernels.
void FilterEdge(const Dsp& dsp, int dir, const int* bs, const EdgeParams& e, uint8_t* pix, int stride) {
  if (e.alpha == 0 || e.beta == 0) return;
  if (bs[0] == 4) {
    dsp.luma_edge_strong[dir](pix, stride, e.alpha, e.beta);
    return;
  }
  int8_t tc0[4];
  for (int k = 0; k < 4; ++k) tc0[k] = static_cast<int8_t>(bs[k] ? kTc0[e.index_a][bs[k] - 1] : -1);
  dsp.luma_edge[dir](pix, stride, e.alpha, e.beta, tc0);
}

void FilterChromaEdge(const Dsp& dsp, int dir, const int* bs, const EdgeParams& e, uint8_t* cb, uint8_t* cr,
                      int stride) {
  if (e.alpha == 0 || e.beta == 0) return;
  if (bs[0] == 4) {
    dsp.chroma_edge_strong[dir](cb, cr, stride, e.alpha, e.beta);
    return;
  }
  int8_t tc0[4];
  for (int k = 0; k < 4; ++k) tc0[k] = static_cast<int8_t>(bs[k] ? kTc0[e.index_a][bs[k] - 1] : -1);
  dsp.chroma_edge[dir](cb, cr, stride, e.alpha, e.beta, tc0);
}

}  // namespace

void DeblockPicture(H264Context* c) {
  int w = c->width, cw = c->width / 2;
  uint8_t* luma = c->pool[c->current_buffer];
  uint8_t* cb = luma + c->width * c->height;
  uint8_t* cr = cb + cw * (c->height / 2);
  int s4 = c->mb_width * 4;
  for (int mb = 0; mb < c->mb_count; ++mb) {
    const MbRecord& q = c->mbs[mb];
    if (q.deblock_idc == 1) continue;
    int mbx = mb % c->mb_width, mby = mb / c->mb_width;
    int base4 = mby * 4 * s4 + mbx * 4;
    uint8_t* y0 = luma + mby * 16 * w + mbx * 16;
    int coff = mby * 8 * cw + mbx * 8;
    for (int dir = 0; dir < 2; ++dir) {
      int nb = dir == 0 ? mb - 1 : mb - c->mb_width;
      bool has = dir == 0 ? mbx > 0 : mby > 0;
      bool filter_mb_edge = has && (q.deblock_idc == 0 || c->mbs[nb].slice == q.slice);
      for (int e = 0; e < 4; ++e) {
        if (e == 0 && !filter_mb_edge) continue;
        if (e > 0 && q.inner_edges_flat) break;
        const MbRecord& p = e == 0 ? c->mbs[nb] : q;
        int bs[4];
        bool any = false;
        if (IsIntra(p.type) || IsIntra(q.type)) {
          int v = e == 0 ? 4 : 3;
          bs[0] = bs[1] = bs[2] = bs[3] = v;
          any = true;
        } else {
          for (int k = 0; k < 4; ++k) {
            int bq = dir == 0 ? base4 + k * s4 + e : base4 + e * s4 + k;
            int bp = dir == 0 ? bq - 1 : bq - s4;
            int v;
            if (c->nz_luma[bp] | c->nz_luma[bq])
              v = 2;
            else
              v = c->ref_serial[bp] != c->ref_serial[bq] || std::abs(c->mv[bp].x - c->mv[bq].x) >= 4 ||
                  std::abs(c->mv[bp].y - c->mv[bq].y) >= 4;
            bs[k] = v;
            any |= v != 0;
          }
        }
        if (!any) continue;
        uint8_t* pix = dir == 0 ? y0 + e * 4 : y0 + e * 4 * w;
        FilterEdge(c->dsp, dir, bs, Params((p.qp + q.qp + 1) >> 1, q), pix, w);
        if (!(e & 1)) {
          int off = dir == 0 ? coff + e * 2 : coff + e * 2 * cw;
          FilterChromaEdge(c->dsp, dir, bs, Params((p.qpc + q.qpc + 1) >> 1, q), cb + off, cr + off, cw);
        }
      }
    }
  }
}

}  // namespace h264
