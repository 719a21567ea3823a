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

// xs: step across the edge (from p0 to q0); ys: step along the edge.
void FilterLuma(uint8_t* pix, int xs, int ys, const int* bs, const EdgeParams& e) {
  if (e.alpha == 0 || e.beta == 0) return;
  for (int i = 0; i < 16; ++i, pix += ys) {
    int s = bs[i >> 2];
    if (!s) continue;
    int p0 = pix[-xs], p1 = pix[-2 * xs], p2 = pix[-3 * xs];
    int q0 = pix[0], q1 = pix[xs], q2 = pix[2 * xs];
    if (std::abs(p0 - q0) >= e.alpha || std::abs(p1 - p0) >= e.beta || std::abs(q1 - q0) >= e.beta)
      continue;
    int ap = std::abs(p2 - p0), aq = std::abs(q2 - q0);
    if (s < 4) {
      int tc0 = kTc0[e.index_a][s - 1];
      int tc = tc0 + (ap < e.beta) + (aq < e.beta);
      int delta = Clip3(-tc, tc, (((q0 - p0) * 4) + (p1 - q1) + 4) >> 3);
      pix[-xs] = Clip1(p0 + delta);
      pix[0] = Clip1(q0 - delta);
      if (ap < e.beta) pix[-2 * xs] = static_cast<uint8_t>(p1 + Clip3(-tc0, tc0, (p2 + ((p0 + q0 + 1) >> 1) - 2 * p1) >> 1));
      if (aq < e.beta) pix[xs] = static_cast<uint8_t>(q1 + Clip3(-tc0, tc0, (q2 + ((p0 + q0 + 1) >> 1) - 2 * q1) >> 1));
    } else {
      int p3 = pix[-4 * xs], q3 = pix[3 * xs];
      bool small = std::abs(p0 - q0) < ((e.alpha >> 2) + 2);
      if (ap < e.beta && small) {
        pix[-xs] = static_cast<uint8_t>((p2 + 2 * p1 + 2 * p0 + 2 * q0 + q1 + 4) >> 3);
        pix[-2 * xs] = static_cast<uint8_t>((p2 + p1 + p0 + q0 + 2) >> 2);
        pix[-3 * xs] = static_cast<uint8_t>((2 * p3 + 3 * p2 + p1 + p0 + q0 + 4) >> 3);
      } else {
        pix[-xs] = static_cast<uint8_t>((2 * p1 + p0 + q1 + 2) >> 2);
      }
      if (aq < e.beta && small) {
        pix[0] = static_cast<uint8_t>((p1 + 2 * p0 + 2 * q0 + 2 * q1 + q2 + 4) >> 3);
        pix[xs] = static_cast<uint8_t>((p0 + q0 + q1 + q2 + 2) >> 2);
        pix[2 * xs] = static_cast<uint8_t>((2 * q3 + 3 * q2 + q1 + q0 + p0 + 4) >> 3);
      } else {
        pix[0] = static_cast<uint8_t>((2 * q1 + q0 + p1 + 2) >> 2);
      }
    }
  }
}

void FilterChroma(uint8_t* pix, int xs, int ys, const int* bs, const EdgeParams& e) {
  if (e.alpha == 0 || e.beta == 0) return;
  for (int i = 0; i < 8; ++i, pix += ys) {
    int s = bs[i >> 1];
    if (!s) continue;
    int p0 = pix[-xs], p1 = pix[-2 * xs];
    int q0 = pix[0], q1 = pix[xs];
    if (std::abs(p0 - q0) >= e.alpha || std::abs(p1 - p0) >= e.beta || std::abs(q1 - q0) >= e.beta)
      continue;
    if (s < 4) {
      int tc = kTc0[e.index_a][s - 1] + 1;
      int delta = Clip3(-tc, tc, (((q0 - p0) * 4) + (p1 - q1) + 4) >> 3);
      pix[-xs] = Clip1(p0 + delta);
      pix[0] = Clip1(q0 - delta);
    } else {
      pix[-xs] = static_cast<uint8_t>((2 * p1 + p0 + q1 + 2) >> 2);
      pix[0] = static_cast<uint8_t>((2 * q1 + q0 + p1 + 2) >> 2);
    }
  }
}

int Strength(const H264Context* c, bool mb_edge, const MbRecord& p, const MbRecord& q, int bp, int bq) {
  if (IsIntra(p.type) || IsIntra(q.type)) return mb_edge ? 4 : 3;
  if (c->nz_luma[bp] || c->nz_luma[bq]) return 2;
  if (c->ref_serial[bp] != c->ref_serial[bq]) return 1;
  if (std::abs(c->mv[bp].x - c->mv[bq].x) >= 4 || std::abs(c->mv[bp].y - c->mv[bq].y) >= 4) return 1;
  return 0;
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
        const MbRecord& p = e == 0 ? c->mbs[nb] : q;
        int bs[4];
        bool any = false;
        for (int k = 0; k < 4; ++k) {
          int bq = dir == 0 ? base4 + k * s4 + e : base4 + e * s4 + k;
          int bp = dir == 0 ? bq - 1 : bq - s4;
          bs[k] = Strength(c, e == 0, p, q, bp, bq);
          any |= bs[k] != 0;
        }
        if (!any) continue;
        int xs = dir == 0 ? 1 : w, ys = dir == 0 ? w : 1;
        uint8_t* pix = dir == 0 ? y0 + e * 4 : y0 + e * 4 * w;
        FilterLuma(pix, xs, ys, bs, Params((p.qp + q.qp + 1) >> 1, q));
        if (!(e & 1)) {
          EdgeParams ce = Params((p.qpc + q.qpc + 1) >> 1, q);
          int cxs = dir == 0 ? 1 : cw, cys = dir == 0 ? cw : 1;
          int off = dir == 0 ? coff + e * 2 : coff + e * 2 * cw;
          FilterChroma(cb + off, cxs, cys, bs, ce);
          FilterChroma(cr + off, cxs, cys, bs, ce);
        }
      }
    }
  }
}

}  // namespace h264
