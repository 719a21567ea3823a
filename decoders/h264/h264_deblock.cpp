// In-loop deblocking filter, macroblock by macroblock in raster order, each
// edge with the parameters of the slice of the macroblock on its right or
// lower side. Rows are filtered as soon as the row below them is decoded
// (while their samples are still in the cache), the rest when the picture
// is complete.
#include "h264_context.h"

namespace h264 {
namespace {

// The thresholds of every average QP for the offsets of macroblock q; the
// context's table is rebuilt only when the offsets differ from the last ones.
const Thresholds* ThresholdsFor(H264Context* c, const MbRecord& q) {
  ThresholdTable& table = c->thresholds;
  if (!table.valid || q.alpha_offset != table.alpha_offset || q.beta_offset != table.beta_offset) {
    table.valid = true;
    table.alpha_offset = q.alpha_offset;
    table.beta_offset = q.beta_offset;
    for (int qp = 0; qp < 52; ++qp) {
      const int index_a = Clip3(0, 51, qp + q.alpha_offset);
      table.t[qp] = Thresholds{kAlpha[index_a], kBeta[Clip3(0, 51, qp + q.beta_offset)], kTc0[index_a]};
    }
  }
  return table.t;
}

// Filters one luma edge and, with chroma, the chroma edge along it; bs holds
// the strengths of the four segments, none of them 4.
void FilterEdge(const Dsp& dsp, int dir, const int* bs, const Thresholds& t, uint8_t* pix, int stride) {
  if (t.alpha == 0 || t.beta == 0) return;
  int8_t tc0[4];
  for (int k = 0; k < 4; ++k) tc0[k] = static_cast<int8_t>(bs[k] ? t.tc0[bs[k] - 1] : -1);
  dsp.luma_edge[dir](pix, stride, t.alpha, t.beta, tc0);
}
void FilterChromaEdge(const Dsp& dsp, int dir, const int* bs, const Thresholds& t, uint8_t* cb, uint8_t* cr,
                      int stride) {
  if (t.alpha == 0 || t.beta == 0) return;
  int8_t tc0[4];
  for (int k = 0; k < 4; ++k) tc0[k] = static_cast<int8_t>(bs[k] ? t.tc0[bs[k] - 1] : -1);
  dsp.chroma_edge[dir](cb, cr, stride, t.alpha, t.beta, tc0);
}

// Whether blocks p and q (4x4 indexes of the picture) of two inter
// macroblocks differ in reference picture or by 4 quarter samples or more in
// a vector component.
inline bool MotionDiffers(const H264Context* c, int bp, int bq) {
  const int dx = c->mv[bp].x - c->mv[bq].x, dy = c->mv[bp].y - c->mv[bq].y;
  return c->ref_pic[bp] != c->ref_pic[bq] || dx >= 4 || dx <= -4 || dy >= 4 || dy <= -4;
}

// Whether an inner edge of an inter macroblock of this type can separate two
// motions: a 16x16 macroblock has one, 16x8 and 8x16 two split at edge 2.
inline bool InnerMotionEdge(int type, int dir, int e) {
  switch (type) {
    case kP16x16:
      return false;
    case kP16x8:
      return dir == 1 && e == 2;
    case kP8x16:
      return dir == 0 && e == 2;
    default:
      return true;
  }
}

// One macroblock: its left and upper macroblock edges (when filtered) and
// its inner edges, vertical ones first.
struct MbEdges {
  H264Context* c;
  const MbRecord* q;
  const Thresholds* thr;  // by average QP, for q's offsets
  int mb, base4, s4;
  uint8_t *y0, *cb, *cr;
  int w, cw;

  // Segment k of edge e in direction dir: 4x4 index of its q block and the
  // offset to its p block.
  int QBlock(int dir, int e, int k) const { return dir == 0 ? base4 + k * s4 + e : base4 + e * s4 + k; }
  int PStep(int dir) const { return dir == 0 ? 1 : s4; }

  void Luma(int dir, int e, const int* bs, const Thresholds& t) const {
    FilterEdge(c->dsp, dir, bs, t, dir == 0 ? y0 + e * 4 : y0 + e * 4 * w, w);
  }
  void Chroma(int dir, int e, const int* bs, const Thresholds& t) const {
    const int off = dir == 0 ? e * 2 : e * 2 * cw;
    FilterChromaEdge(c->dsp, dir, bs, t, cb + off, cr + off, cw);
  }

  void MacroblockEdge(int dir, const MbRecord& p) const {
    const int step = PStep(dir);
    // Two inter macroblocks of one motion each without coefficients (most
    // pairs of skipped ones): every segment has strength 1, or all 0.
    if (p.inner_edges_flat && q->inner_edges_flat) {
      if (!MotionDiffers(c, base4 - step, base4)) return;
      static const int kMotionStep[4] = {1, 1, 1, 1};
      Luma(dir, 0, kMotionStep, thr[(p.qp + q->qp + 1) >> 1]);
      Chroma(dir, 0, kMotionStep, thr[(p.qpc + q->qpc + 1) >> 1]);
      return;
    }
    const Thresholds& tl = thr[(p.qp + q->qp + 1) >> 1];
    const Thresholds& tc = thr[(p.qpc + q->qpc + 1) >> 1];
    if (IsIntra(p.type) || IsIntra(q->type)) {
      if (tl.alpha && tl.beta) c->dsp.luma_edge_strong[dir](y0, w, tl.alpha, tl.beta);
      if (tc.alpha && tc.beta) c->dsp.chroma_edge_strong[dir](cb, cr, cw, tc.alpha, tc.beta);
      return;
    }
    // Coefficient bits of the four p and q blocks along the edge.
    const unsigned pn = dir == 0 ? (p.nz_mask >> 3) & 0x1111 : p.nz_mask >> 12;
    const unsigned qn = dir == 0 ? q->nz_mask & 0x1111 : q->nz_mask & 15;
    const int shift = dir == 0 ? 4 : 1;
    // Two macroblocks of one motion each differ in all segments or none.
    const bool single = p.type == kP16x16 && q->type == kP16x16;
    int bs[4];
    bool any = false;
    int shared = -1;
    for (int k = 0; k < 4; ++k) {
      if (((pn | qn) >> (k * shift)) & 1) {
        bs[k] = 2;
      } else if (single) {
        if (shared < 0) shared = MotionDiffers(c, QBlock(dir, 0, k) - step, QBlock(dir, 0, k));
        bs[k] = shared;
      } else {
        bs[k] = MotionDiffers(c, QBlock(dir, 0, k) - step, QBlock(dir, 0, k));
      }
      any |= bs[k] != 0;
    }
    if (!any) return;
    Luma(dir, 0, bs, tl);
    Chroma(dir, 0, bs, tc);
  }

  void InnerEdges(int dir, const Thresholds& tl, const Thresholds& tc) const {
    if (IsIntra(q->type)) {
      static const int kIntraInner[4] = {3, 3, 3, 3};
      for (int e = 1; e < 4; ++e) {
        Luma(dir, e, kIntraInner, tl);
        if (e == 2) Chroma(dir, e, kIntraInner, tc);
      }
      return;
    }
    // Bit (y * 4 + x): block (x, y) or its neighbour before it across the
    // edges of this direction has coefficients.
    const unsigned m = q->nz_mask;
    const unsigned across = dir == 0 ? m | (m << 1) : m | (m << 4);
    const int step = PStep(dir);
    for (int e = 1; e < 4; ++e) {
      const bool motion = InnerMotionEdge(q->type, dir, e);
      int bs[4];
      bool any = false;
      for (int k = 0; k < 4; ++k) {
        const int bit = dir == 0 ? k * 4 + e : e * 4 + k;
        int v = ((across >> bit) & 1) * 2;
        if (!v && motion) v = MotionDiffers(c, QBlock(dir, e, k) - step, QBlock(dir, e, k));
        bs[k] = v;
        any |= v != 0;
      }
      if (!any) continue;
      Luma(dir, e, bs, tl);
      if (e == 2) Chroma(dir, e, bs, tc);
    }
  }
};

}  // namespace

void DeblockRows(H264Context* c, int first_row, int end_row) {
  if (first_row >= end_row) return;
  MbEdges m;
  m.c = c;
  m.w = c->width;
  m.cw = c->width / 2;
  uint8_t* luma = c->pool[c->current_buffer];
  uint8_t* cb = luma + c->width * c->height;
  uint8_t* cr = cb + m.cw * (c->height / 2);
  m.s4 = c->mb_width * 4;
  const int first = first_row * c->mb_width;
  for (int mb = first, mbx = 0, mby = first_row; mb < end_row * c->mb_width; ++mb) {
    if (mb > first && ++mbx == c->mb_width) {
      mbx = 0;
      ++mby;
    }
    const MbRecord& q = c->mbs[mb];
    if (q.deblock_idc == 1) continue;
    m.q = &q;
    m.thr = ThresholdsFor(c, q);
    m.mb = mb;
    m.base4 = mby * 4 * m.s4 + mbx * 4;
    m.y0 = luma + mby * 16 * m.w + mbx * 16;
    const int coff = mby * 8 * m.cw + mbx * 8;
    m.cb = cb + coff;
    m.cr = cr + coff;
    // Inner edges have the macroblock's own QP on both sides.
    const Thresholds& tl = m.thr[q.qp];
    const Thresholds& tc = m.thr[q.qpc];
    for (int dir = 0; dir < 2; ++dir) {
      const int nb = dir == 0 ? mb - 1 : mb - c->mb_width;
      const bool has = dir == 0 ? mbx > 0 : mby > 0;
      if (has && (q.deblock_idc == 0 || c->mbs[nb].slice == q.slice)) m.MacroblockEdge(dir, c->mbs[nb]);
      if (!q.inner_edges_flat) m.InnerEdges(dir, tl, tc);
    }
  }
}

}  // namespace h264
