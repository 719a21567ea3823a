// Macroblock layer: types, prediction modes, motion vectors, residual and
// reconstruction of one macroblock.
#include <cstddef>
#include <cstring>

#include "h264_context.h"
#include "h264_inter.h"
#include "h264_intra.h"

namespace h264 {
namespace {

// Block index of the 4x4 block at (x, y) in 4x4 units.
const uint8_t kBlockIndex[4][4] = {{0, 1, 4, 5}, {2, 3, 6, 7}, {8, 9, 12, 13}, {10, 11, 14, 15}};

struct Mb {
  H264Context* c;
  int addr, mbx, mby;
  MbRecord* rec;
  int stride4;
  int base4;  // index of the top-left 4x4 block in the picture arrays
  // Macroblock neighbours in the same slice.
  bool avail_a, avail_b, avail_c, avail_d;
  int addr_a, addr_b, addr_c, addr_d;
  uint16_t done;     // 4x4 blocks (bit y*4+x) whose motion is known
  uint16_t nz_mask;  // 4x4 luma blocks (bit y*4+x) with coefficients
  int qp;
  uint8_t* luma;
  uint8_t* chroma[2];
  int stride, cstride;
};

// Macroblock addr at (mbx, mby) in macroblocks.
void Setup(H264Context* c, int addr, int mbx, int mby, Mb* m) {
  m->c = c;
  m->addr = addr;
  m->mby = mby;
  m->mbx = mbx;
  m->rec = &c->mbs[addr];
  m->stride4 = c->mb_width * 4;
  m->base4 = m->mby * 4 * m->stride4 + m->mbx * 4;
  int32_t s = c->current_slice;
  m->addr_a = addr - 1;
  m->addr_b = addr - c->mb_width;
  m->addr_c = addr - c->mb_width + 1;
  m->addr_d = addr - c->mb_width - 1;
  m->avail_a = m->mbx > 0 && c->mbs[m->addr_a].slice == s;
  m->avail_b = m->mby > 0 && c->mbs[m->addr_b].slice == s;
  m->avail_c = m->mby > 0 && m->mbx + 1 < c->mb_width && c->mbs[m->addr_c].slice == s;
  m->avail_d = m->mby > 0 && m->mbx > 0 && c->mbs[m->addr_d].slice == s;
  m->done = 0;
  m->nz_mask = 0;
  m->stride = c->width;
  m->cstride = c->width / 2;
  uint8_t* y = c->pool[c->current_buffer];
  m->luma = y + m->mby * 16 * m->stride + m->mbx * 16;
  uint8_t* cb = y + c->width * c->height;
  uint8_t* cr = cb + (c->width / 2) * (c->height / 2);
  int coff = m->mby * 8 * m->cstride + m->mbx * 8;
  m->chroma[0] = cb + coff;
  m->chroma[1] = cr + coff;
  m->rec->slice = s;
  m->rec->skipped = 0;
  m->rec->deblock_idc = static_cast<uint8_t>(c->sh.disable_deblocking_filter_idc);
  m->rec->alpha_offset = static_cast<int8_t>(c->sh.filter_offset_a);
  m->rec->beta_offset = static_cast<int8_t>(c->sh.filter_offset_b);
  ++c->decoded_mbs;
}

int ChromaQp(const H264Context* c, int qp) { return kChromaQp[Clip3(0, 51, qp + c->cur_pps->chroma_qp_index_offset)]; }

void FinishRecord(Mb* m, int type, int qp_for_deblock) {
  m->rec->type = static_cast<uint8_t>(type);
  m->rec->nz_mask = m->nz_mask;
  m->rec->inner_edges_flat = type == kP16x16 && m->nz_mask == 0;
  m->rec->qp = static_cast<int8_t>(qp_for_deblock);
  m->rec->qpc = static_cast<int8_t>(ChromaQp(m->c, qp_for_deblock));
}

// --- Coefficient counts -----------------------------------------------------

// total_coeff of the 4x4 blocks of one plane of a macroblock (luma: 4x4 of
// them, chroma: 2x2) for the blocks' nC, and the mask of luma blocks with
// coefficients. Held in a local while the blocks are read, so that its
// fields stay in registers across the byte stores of the counts.
struct Counts {
  uint8_t* nz;  // the macroblock's top-left block
  int stride;   // blocks per picture row
  bool left, top;  // the macroblocks on the left and above are available
  unsigned mask = 0;  // bit y * 4 + x: luma block (x, y) has coefficients

  Counts(uint8_t* plane, int stride_blocks, int base, const Mb* m)
      : nz(plane + base), stride(stride_blocks), left(m->avail_a), top(m->avail_b) {}
  int Nc(int bx, int by) const {
    int n = 0, k = 0;
    if (bx > 0 || left) {
      n += nz[by * stride + bx - 1];
      ++k;
    }
    if (by > 0 || top) {
      n += nz[(by - 1) * stride + bx];
      ++k;
    }
    return k == 2 ? (n + 1) >> 1 : n;
  }
  void Set(int bx, int by, int total) {
    nz[by * stride + bx] = static_cast<uint8_t>(total);
    mask |= (total != 0 ? 1u : 0u) << (by * 4 + bx);
  }
};

Counts LumaCounts(Mb* m) { return Counts(m->c->nz_luma, m->stride4, m->base4, m); }
Counts ChromaCounts(Mb* m, int plane) {
  const int s2 = m->c->mb_width * 2;
  return Counts(m->c->nz_chroma[plane], s2, m->mby * 2 * s2 + m->mbx * 2, m);
}

void SetAllCounts(Mb* m, uint8_t luma, uint8_t chroma) {
  H264Context* c = m->c;
  m->nz_mask = luma ? 0xFFFF : 0;
  const int s4 = m->stride4;
  uint8_t* const nz = c->nz_luma + m->base4;
  for (int y = 0; y < 4; ++y) std::memset(nz + y * s4, luma, 4);
  const int s2 = c->mb_width * 2;
  const int base = m->mby * 2 * s2 + m->mbx * 2;
  uint8_t* const cb = c->nz_chroma[0] + base;
  uint8_t* const cr = c->nz_chroma[1] + base;
  for (int y = 0; y < 2; ++y) {
    std::memset(cb + y * s2, chroma, 2);
    std::memset(cr + y * s2, chroma, 2);
  }
}

// Reads one residual block and dequantises it into coef (raster order).
int ReadBlock(Mb* m, int nc, int start, int qp, int32_t* coef, bool* ac) {
  return ReadResidual4x4(&m->c->br, nc, start, qp, coef, ac);
}

// Residual of a 4x4 block added to its prediction: the full transform when
// an AC coefficient was coded, else the DC alone.
inline void AddBlock(const Dsp& dsp, uint8_t* dst, int stride, const int32_t* coef, bool ac) {
  if (ac)
    dsp.add_residual(dst, stride, coef);
  else
    dsp.add_dc(dst, stride, coef[0]);
}

// --- Intra ----------------------------------------------------------------

// Intra4x4PredMode 2 (DC) for the 4x4 blocks of a macroblock that is not
// Intra4x4, as its intra neighbours read it.
void SetModesDc(Mb* m) {
  const int s4 = m->stride4;
  int8_t* const pm = m->c->pred_mode + m->base4;
  for (int y = 0; y < 4; ++y) std::memset(pm + y * s4, 2, 4);
}

bool IntraNeighbour(const Mb* m, bool avail, int addr) {
  if (!avail) return false;
  if (!m->c->cur_pps->constrained_intra_pred) return true;
  return IsIntra(m->c->mbs[addr].type);
}

void SetIntraMotion(Mb* m) {
  H264Context* c = m->c;
  const int s4 = m->stride4;
  int8_t* const ref_idx = c->ref_idx + m->base4;
  int8_t* const ref_pic = c->ref_pic + m->base4;
  MotionVector* const mv = c->mv + m->base4;
  const MotionVector zero[4] = {};
  for (int y = 0; y < 4; ++y) {
    std::memset(ref_idx + y * s4, -1, 4);
    std::memset(ref_pic + y * s4, -1, 4);
    std::memcpy(mv + y * s4, zero, sizeof(zero));
  }
}

// Chroma DC and AC of both planes into cc; ac[p][b] tells whether block b of
// plane p has AC coefficients.
uint32_t ReadChromaResidual(Mb* m, int cbp_chroma, int32_t (*cc)[4][16], bool (*ac)[4], bool* any) {
  H264Context* c = m->c;
  int qpc = ChromaQp(c, m->qp);
  int32_t dc[2][4] = {};
  any[0] = any[1] = false;
  // Without AC levels only the DC entries are read (the blocks add their DC
  // alone): the rest need clearing only when AC levels are read into them.
  if (cbp_chroma == 2) std::memset(cc, 0, sizeof(int32_t) * 2 * 4 * 16);
  std::memset(ac, 0, sizeof(bool) * 2 * 4);
  if (cbp_chroma) {
    for (int p = 0; p < 2; ++p) {
      int total = ReadResidualBlock(&c->br, -1, 4, dc[p]);
      if (total < 0) return kSyntax;
      if (total > 0) {
        InverseChromaDc(dc[p], qpc);
        any[p] = true;
      }
    }
  }
  for (int p = 0; p < 2; ++p) {
    Counts counts = ChromaCounts(m, p);
    for (int b = 0; b < 4; ++b) {
      int bx = b & 1, by = b >> 1;
      int total = 0;
      if (cbp_chroma == 2) {
        total = ReadBlock(m, counts.Nc(bx, by), 1, qpc, cc[p][b], &ac[p][b]);
        if (total < 0) return kSyntax;
        if (total > 0) any[p] = true;
      }
      counts.Set(bx, by, total);
      cc[p][b][0] = dc[p][b];
    }
  }
  return kOk;
}

void AddChromaResidual(Mb* m, int32_t (*cc)[4][16], const bool (*ac)[4], const bool* any) {
  const Dsp& dsp = m->c->dsp;
  for (int p = 0; p < 2; ++p) {
    if (!any[p]) continue;
    for (int b = 0; b < 4; ++b) {
      const int32_t* blk = cc[p][b];
      if (ac[p][b] || blk[0])
        AddBlock(dsp, m->chroma[p] + (b >> 1) * 4 * m->cstride + (b & 1) * 4, m->cstride, blk, ac[p][b]);
    }
  }
}

uint32_t DecodeIntra(Mb* m, int type) {
  H264Context* c = m->c;
  BitReader& br = c->br;
  bool ci_a = IntraNeighbour(m, m->avail_a, m->addr_a);
  bool ci_b = IntraNeighbour(m, m->avail_b, m->addr_b);
  bool ci_c = IntraNeighbour(m, m->avail_c, m->addr_c);
  bool ci_d = IntraNeighbour(m, m->avail_d, m->addr_d);
  SetIntraMotion(m);

  if (type == kIPcm) {
    br.AlignByte();
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) m->luma[y * m->stride + x] = static_cast<uint8_t>(br.Read(8));
    for (int p = 0; p < 2; ++p)
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) m->chroma[p][y * m->cstride + x] = static_cast<uint8_t>(br.Read(8));
    if (br.Overrun()) return kMbParse;
    SetAllCounts(m, 16, 16);
    SetModesDc(m);
    FinishRecord(m, type, 0);
    return kOk;
  }

  int8_t modes[16];
  if (type == kINxN) {
    const int s4 = m->stride4;
    int8_t* const pm = c->pred_mode + m->base4;
    for (int b = 0; b < 16; ++b) {
      int bx = kBlockX[b], by = kBlockY[b];
      bool a_ok = bx > 0 || ci_a;
      bool b_ok = by > 0 || ci_b;
      int pred = 2;
      if (a_ok && b_ok) {
        int ma = pm[by * s4 + bx - 1];
        int mb = pm[(by - 1) * s4 + bx];
        pred = ma < mb ? ma : mb;
      }
      int mode;
      if (br.ReadBit()) {
        mode = pred;
      } else {
        int rem = static_cast<int>(br.Read(3));
        mode = rem < pred ? rem : rem + 1;
      }
      modes[b] = static_cast<int8_t>(mode);
      pm[by * s4 + bx] = static_cast<int8_t>(mode);
    }
  } else {
    SetModesDc(m);
  }
  uint32_t chroma_mode = br.ReadUe();
  if (chroma_mode > 3) return kResidual;

  int cbp_luma, cbp_chroma;
  if (type == kINxN) {
    uint32_t code = br.ReadUe();
    if (code > 47) return kSyntax;
    int cbp = kCbpIntra[code];
    cbp_luma = cbp & 15;
    cbp_chroma = cbp >> 4;
  } else {
    cbp_luma = type >= 13 ? 15 : 0;
    cbp_chroma = ((type - 1) / 4) % 3;
  }
  if (cbp_luma || cbp_chroma || type != kINxN) {
    int32_t d = br.ReadSe();
    if (d < -26 || d > 25) return kSyntax;
    m->qp = (m->qp + d + 52) % 52;
    c->sh.qp = m->qp;
  }
  IntraAvail mb_avail = {ci_a, ci_b, ci_d, ci_c};

  if (type == kINxN) {
    Counts counts = LumaCounts(m);
    for (int b = 0; b < 16; ++b) {
      int bx = kBlockX[b], by = kBlockY[b];
      int32_t coef[16] = {};
      int total = 0;
      bool ac = false;
      if (cbp_luma & (1 << (b >> 2))) {
        total = ReadBlock(m, counts.Nc(bx, by), 0, m->qp, coef, &ac);
        if (total < 0) return kSyntax;
      }
      counts.Set(bx, by, total);
      IntraAvail a;
      a.left = bx > 0 || ci_a;
      a.top = by > 0 || ci_b;
      if (bx > 0 && by > 0)
        a.top_left = true;
      else if (by > 0)
        a.top_left = ci_a;
      else if (bx > 0)
        a.top_left = ci_b;
      else
        a.top_left = ci_d;
      if (by == 0)
        a.top_right = bx < 3 ? ci_b : ci_c;
      else
        a.top_right = bx < 3 && kBlockIndex[by - 1][bx + 1] < b;
      uint8_t* dst = m->luma + by * 4 * m->stride + bx * 4;
      if (!PredictIntra4x4(c->dsp, dst, m->stride, modes[b], a)) return kTwiceOrUnavailable;
      if (total) AddBlock(c->dsp, dst, m->stride, coef, ac);
    }
    m->nz_mask = static_cast<uint16_t>(m->nz_mask | counts.mask);
  } else {
    int32_t dc[16] = {};
    {
      int32_t levels[16];
      int total = ReadResidualBlock(&br, LumaCounts(m).Nc(0, 0), 16, levels);
      if (total < 0) return kSyntax;
      if (total) {
        for (int k = 0; k < 16; ++k) dc[kZigzag4x4[k]] = levels[k];
        InverseLumaDc(dc, m->qp);
      }
    }
    // Without AC levels each block adds its DC alone and only coef[b][0] is
    // read.
    int32_t coef[16][16];
    int totals[16] = {};
    if (cbp_luma) {
      std::memset(coef, 0, sizeof(coef));
      Counts counts = LumaCounts(m);
      for (int b = 0; b < 16; ++b) {
        int bx = kBlockX[b], by = kBlockY[b];
        bool ac;
        int total = ReadBlock(m, counts.Nc(bx, by), 1, m->qp, coef[b], &ac);
        if (total < 0) return kSyntax;
        totals[b] = total;
        counts.Set(bx, by, total);
      }
      m->nz_mask = static_cast<uint16_t>(m->nz_mask | counts.mask);
    } else {
      for (int y = 0; y < 4; ++y) std::memset(c->nz_luma + m->base4 + y * m->stride4, 0, 4);
    }
    if (!PredictIntra16x16(c->dsp, m->luma, m->stride, (type - 1) % 4, mb_avail)) return kTwiceOrUnavailable;
    for (int b = 0; b < 16; ++b) {
      int bx = kBlockX[b], by = kBlockY[b];
      coef[b][0] = dc[by * 4 + bx];
      // Every coded coefficient of these blocks is an AC one.
      if (totals[b] || coef[b][0])
        AddBlock(c->dsp, m->luma + by * 4 * m->stride + bx * 4, m->stride, coef[b], totals[b] > 0);
    }
  }

  int32_t cc[2][4][16];
  bool ac[2][4], any[2];
  uint32_t st = ReadChromaResidual(m, cbp_chroma, cc, ac, any);
  if (st) return st;
  for (int p = 0; p < 2; ++p)
    if (!PredictIntraChroma(c->dsp, m->chroma[p], m->cstride, static_cast<int>(chroma_mode), mb_avail))
      return kTwiceOrUnavailable;
  AddChromaResidual(m, cc, ac, any);
  FinishRecord(m, type, m->qp);
  return kOk;
}

// --- Inter ----------------------------------------------------------------

struct Neighbour {
  bool avail;
  int ref;
  MotionVector mv;
};

// The 4x4 block at (x, y) relative to the macroblock, in 4x4 units.
Neighbour GetNeighbour(const Mb* m, int x, int y) {
  Neighbour n = {false, -1, {0, 0}};
  bool avail;
  if (y < 0) {
    avail = x < 0 ? m->avail_d : (x >= 4 ? m->avail_c : m->avail_b);
  } else if (x < 0) {
    avail = m->avail_a;
  } else if (x >= 4) {
    avail = false;
  } else {
    avail = (m->done >> (y * 4 + x)) & 1;
  }
  if (!avail) return n;
  int i = m->base4 + y * m->stride4 + x;
  n.avail = true;
  n.ref = m->c->ref_idx[i];
  if (n.ref >= 0) n.mv = m->c->mv[i];
  return n;
}

// Whether v is the zero vector, tested as one 32-bit value.
inline bool IsZero(MotionVector v) {
  uint32_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  return bits == 0;
}

int Median(int a, int b, int c) {
  int mx = a > b ? a : b;
  int mn = a < b ? a : b;
  return c > mx ? mx : (c < mn ? mn : c);
}

// Motion vector prediction for the partition at (x, y) of w x h 4x4 blocks.
// shape: 0 general, 1 16x8, 2 8x16 (directional rules).
// a: the neighbour on the left, GetNeighbour(m, x - 1, y).
MotionVector PredictMvFrom(const Mb* m, Neighbour a, int x, int y, int w, int h, int ref, int shape, int part) {
  Neighbour b = GetNeighbour(m, x, y - 1);
  Neighbour cc = GetNeighbour(m, x + w, y - 1);
  if (!cc.avail) cc = GetNeighbour(m, x - 1, y - 1);
  if (shape == 1) {
    if (part == 0 && b.ref == ref) return b.mv;
    if (part == 1 && a.ref == ref) return a.mv;
  } else if (shape == 2) {
    if (part == 0 && a.ref == ref) return a.mv;
    if (part == 1 && cc.ref == ref) return cc.mv;
  }
  if (!b.avail && !cc.avail && a.avail) {
    b = a;
    cc = a;
  }
  int matches = (a.ref == ref) + (b.ref == ref) + (cc.ref == ref);
  if (matches == 1) {
    if (a.ref == ref) return a.mv;
    if (b.ref == ref) return b.mv;
    return cc.mv;
  }
  MotionVector r;
  r.x = static_cast<int16_t>(Median(a.mv.x, b.mv.x, cc.mv.x));
  r.y = static_cast<int16_t>(Median(a.mv.y, b.mv.y, cc.mv.y));
  return r;
}

MotionVector PredictMv(const Mb* m, int x, int y, int w, int h, int ref, int shape, int part) {
  return PredictMvFrom(m, GetNeighbour(m, x - 1, y), x, y, w, h, ref, shape, part);
}

void StoreMotion(Mb* m, int x, int y, int w, int h, int ref, MotionVector mv) {
  H264Context* c = m->c;
  const int pic = c->dpb[c->ref_list[ref]].buffer;
  // One row of the partition, copied to each of its rows, through pointers
  // held in locals (byte stores could alias the context's pointers).
  const MotionVector mvs[4] = {mv, mv, mv, mv};
  const int s4 = m->stride4;
  const int k = m->base4 + y * s4 + x;
  int8_t* const ref_idx = c->ref_idx + k;
  int8_t* const ref_pic = c->ref_pic + k;
  MotionVector* const mvp = c->mv + k;
  for (int j = 0; j < h; ++j) {
    // Fixed sizes, so that the copies are plain stores.
    switch (w) {
      case 4:
        std::memset(ref_idx + j * s4, ref, 4);
        std::memset(ref_pic + j * s4, pic, 4);
        std::memcpy(mvp + j * s4, mvs, sizeof(MotionVector) * 4);
        break;
      case 2:
        std::memset(ref_idx + j * s4, ref, 2);
        std::memset(ref_pic + j * s4, pic, 2);
        std::memcpy(mvp + j * s4, mvs, sizeof(MotionVector) * 2);
        break;
      default:
        ref_idx[j * s4] = static_cast<int8_t>(ref);
        ref_pic[j * s4] = static_cast<int8_t>(pic);
        mvp[j * s4] = mv;
    }
  }
  const unsigned row_bits = ((1u << w) - 1) << x;
  for (int j = y; j < y + h; ++j) m->done = static_cast<uint16_t>(m->done | row_bits << (j * 4));
}

bool RefUsable(const H264Context* c, int ref) {
  if (ref < 0 || ref >= c->ref_list_len) return false;
  int slot = c->ref_list[ref];
  if (slot < 0) return false;
  const RefEntry& e = c->dpb[slot];
  return e.used && !e.non_existing && e.buffer >= 0;
}

// Motion-compensated prediction of a partition (4x4 units) into the picture.
void PredictPartition(Mb* m, int x, int y, int w, int h) {
  H264Context* c = m->c;
  const int k = m->base4 + y * m->stride4 + x;
  const MotionVector mv = c->mv[k];
  const uint8_t* ry = c->pool[c->dpb[c->ref_list[c->ref_idx[k]]].buffer];
  const int px = m->mbx * 16 + x * 4, py = m->mby * 16 + y * 4;
  const int cw = m->cstride, ch = c->height / 2;
  const uint8_t* rcb = ry + c->width * c->height;
  const uint8_t* rcr = rcb + cw * ch;
  const int coff = y * 2 * cw + x * 2;
  const int ex = px * 4 + mv.x, ey = py * 4 + mv.y;
  if (k == m->base4) {
    // The reference samples the next macroblocks will likely read, 64
    // samples to the right with the same vector: four luma rows and two
    // chroma rows per macroblock, so that four macroblocks in a row cover
    // all of them. The positions are kept inside the planes.
    const int row = (m->mbx & 3) * 4;
    const uint8_t* pl =
        ry + Clip3(0, c->height - 4, (ey >> 2) + row) * c->width + Clip3(0, c->width - 1, (ex >> 2) + 64);
    const uint8_t* pc = rcb + Clip3(0, ch - 2, (ey >> 3) + row / 2) * cw + Clip3(0, cw - 1, (ex >> 3) + 32);
    for (int i = 0; i < 4; ++i) __builtin_prefetch(pl + i * c->width);
    __builtin_prefetch(pc);
    __builtin_prefetch(pc + cw);
    __builtin_prefetch(pc + (rcr - rcb));
    __builtin_prefetch(pc + (rcr - rcb) + cw);
  }
  PredictLuma(c->dsp, m->luma + y * 4 * m->stride + x * 4, m->stride, ry, c->width, c->height, ex, ey, w * 4, h * 4);
  // Chroma: half the position in eighth samples is the luma one in quarters.
  PredictChroma(c->dsp, m->chroma[0] + coff, cw, rcb, cw, ch, ex, ey, w * 2, h * 2);
  PredictChroma(c->dsp, m->chroma[1] + coff, cw, rcr, cw, ch, ex, ey, w * 2, h * 2);
}

bool AddMvd(MotionVector pred, int32_t dx, int32_t dy, MotionVector* out) {
  if (dx < -32768 || dx > 32767 || dy < -32768 || dy > 32767) return false;
  int32_t x = pred.x + dx, y = pred.y + dy;
  if (x < -32768 || x > 32767 || y < -32768 || y > 32767) return false;
  out->x = static_cast<int16_t>(x);
  out->y = static_cast<int16_t>(y);
  return true;
}

uint32_t ReadRef(Mb* m, bool coded, int* ref) {
  H264Context* c = m->c;
  int n = c->sh.num_ref_idx_active;
  if (!coded || n <= 1) {
    *ref = 0;
  } else if (n == 2) {
    *ref = c->br.ReadBit() ? 0 : 1;
  } else {
    uint32_t v = c->br.ReadUe();
    if (v >= static_cast<uint32_t>(n)) return kReference;
    *ref = static_cast<int>(v);
  }
  if (!RefUsable(c, *ref)) return kReference;
  return kOk;
}

// Residual of an inter macroblock, added to the prediction already in place.
uint32_t InterResidual(Mb* m) {
  H264Context* c = m->c;
  BitReader& br = c->br;
  uint32_t code = br.ReadUe();
  if (code > 47) return kSyntax;
  int cbp = kCbpInter[code];
  int cbp_luma = cbp & 15, cbp_chroma = cbp >> 4;
  if (cbp) {
    int32_t d = br.ReadSe();
    if (d < -26 || d > 25) return kSyntax;
    m->qp = (m->qp + d + 52) % 52;
    c->sh.qp = m->qp;
  }
  Counts counts = LumaCounts(m);
  for (int b = 0; b < 16; ++b) {
    int bx = kBlockX[b], by = kBlockY[b];
    int total = 0;
    if (cbp_luma & (1 << (b >> 2))) {
      int32_t coef[16] = {};
      bool ac;
      total = ReadBlock(m, counts.Nc(bx, by), 0, m->qp, coef, &ac);
      if (total < 0) return kSyntax;
      if (total) AddBlock(c->dsp, m->luma + by * 4 * m->stride + bx * 4, m->stride, coef, ac);
    }
    counts.Set(bx, by, total);
  }
  m->nz_mask = static_cast<uint16_t>(m->nz_mask | counts.mask);
  int32_t cc[2][4][16];
  bool ac[2][4], any[2];
  uint32_t st = ReadChromaResidual(m, cbp_chroma, cc, ac, any);
  if (st) return st;
  AddChromaResidual(m, cc, ac, any);
  return kOk;
}

uint32_t DecodeInter(Mb* m, int type) {
  H264Context* c = m->c;
  BitReader& br = c->br;
  SetModesDc(m);
  uint32_t st;
  if (type == kP16x16 || type == kP16x8 || type == kP8x16) {
    int parts = type == kP16x16 ? 1 : 2;
    int refs[2];
    for (int p = 0; p < parts; ++p)
      if ((st = ReadRef(m, true, &refs[p]))) return st;
    for (int p = 0; p < parts; ++p) {
      int x = 0, y = 0, w = 4, h = 4, shape = 0;
      if (type == kP16x8) {
        y = p * 2;
        h = 2;
        shape = 1;
      } else if (type == kP8x16) {
        x = p * 2;
        w = 2;
        shape = 2;
      }
      MotionVector pred = PredictMv(m, x, y, w, h, refs[p], shape, p);
      int32_t dx = br.ReadSe(), dy = br.ReadSe();
      MotionVector mv;
      if (!AddMvd(pred, dx, dy, &mv)) return kMvPred;
      StoreMotion(m, x, y, w, h, refs[p], mv);
    }
    if (type == kP16x16) {
      PredictPartition(m, 0, 0, 4, 4);
    } else {
      for (int p = 0; p < 2; ++p)
        PredictPartition(m, type == kP8x16 ? p * 2 : 0, type == kP16x8 ? p * 2 : 0, type == kP8x16 ? 2 : 4,
                         type == kP16x8 ? 2 : 4);
    }
  } else {
    int sub[4], refs[4];
    for (int s = 0; s < 4; ++s) {
      uint32_t v = br.ReadUe();
      if (v > 3) return kSyntax;
      sub[s] = static_cast<int>(v);
    }
    for (int s = 0; s < 4; ++s)
      if ((st = ReadRef(m, type == kP8x8, &refs[s]))) return st;
    for (int s = 0; s < 4; ++s) {
      int sx = (s & 1) * 2, sy = (s >> 1) * 2;
      int n = sub[s] == 0 ? 1 : (sub[s] == 3 ? 4 : 2);
      int w = (sub[s] == 0 || sub[s] == 1) ? 2 : 1;
      int h = (sub[s] == 0 || sub[s] == 2) ? 2 : 1;
      for (int p = 0; p < n; ++p) {
        int x = sx, y = sy;
        if (sub[s] == 1) y += p;
        if (sub[s] == 2) x += p;
        if (sub[s] == 3) {
          x += p & 1;
          y += p >> 1;
        }
        MotionVector pred = PredictMv(m, x, y, w, h, refs[s], 0, 0);
        int32_t dx = br.ReadSe(), dy = br.ReadSe();
        MotionVector mv;
        if (!AddMvd(pred, dx, dy, &mv)) return kMvPred;
        StoreMotion(m, x, y, w, h, refs[s], mv);
      }
    }
    for (int s = 0; s < 4; ++s) {
      int sx = (s & 1) * 2, sy = (s >> 1) * 2;
      switch (sub[s]) {
        case 0:
          PredictPartition(m, sx, sy, 2, 2);
          break;
        case 1:
          PredictPartition(m, sx, sy, 2, 1);
          PredictPartition(m, sx, sy + 1, 2, 1);
          break;
        case 2:
          PredictPartition(m, sx, sy, 1, 2);
          PredictPartition(m, sx + 1, sy, 1, 2);
          break;
        default:
          for (int p = 0; p < 4; ++p) PredictPartition(m, sx + (p & 1), sy + (p >> 1), 1, 1);
      }
    }
  }
  if (br.Overrun()) return kMbParse;
  st = InterResidual(m);
  if (st) return st;
  FinishRecord(m, type, m->qp);
  return kOk;
}

// Whether the prediction of the macroblock at (mbx, mby) by vector mv is a
// plain copy (no fraction in luma or chroma) from inside reference 0.
bool WholeSampleInside(const H264Context* c, int mbx, int mby, MotionVector mv) {
  const int x = mbx * 16 + (mv.x >> 2), y = mby * 16 + (mv.y >> 2);
  return !(mv.x & 7) && !(mv.y & 7) && x >= 0 && y >= 0 && x + 16 <= c->width && y + 16 <= c->height;
}

// n pieces of 16 (8) bytes: copies of fixed size, which the compiler makes
// vector moves in place (a library call per row costs as much as the row in
// the 32-bit build).
inline void CopyRow16(uint8_t* dst, const uint8_t* src, int n) {
  for (int i = 0; i < n; ++i) std::memcpy(dst + 16 * i, src + 16 * i, 16);
}
inline void CopyRow8(uint8_t* dst, const uint8_t* src, int n) {
  for (int i = 0; i < n; ++i) std::memcpy(dst + 8 * i, src + 8 * i, 8);
}

// The prediction of n macroblocks side by side from (mbx, mby) on, each of
// which WholeSampleInside accepts with vector mv: one copy per row of the
// span.
void CopySkipSpan(H264Context* c, int mbx, int mby, int n, MotionVector mv) {
  const int w = c->width, cw = w / 2, ch = c->height / 2;
  const uint8_t* ref = c->pool[c->dpb[c->ref_list[0]].buffer];
  uint8_t* cur = c->pool[c->current_buffer];
  const ptrdiff_t dst = static_cast<ptrdiff_t>(mby * 16) * w + mbx * 16;
  const ptrdiff_t src = dst + static_cast<ptrdiff_t>(mv.y >> 2) * w + (mv.x >> 2);
  for (int j = 0; j < 16; ++j) CopyRow16(cur + dst + j * w, ref + src + j * w, n);
  const ptrdiff_t cdst = static_cast<ptrdiff_t>(mby * 8) * cw + mbx * 8;
  const ptrdiff_t csrc = cdst + static_cast<ptrdiff_t>(mv.y >> 3) * cw + (mv.x >> 3);
  for (int p = 0; p < 2; ++p) {
    const ptrdiff_t plane = static_cast<ptrdiff_t>(w) * c->height + static_cast<ptrdiff_t>(p) * cw * ch;
    for (int j = 0; j < 8; ++j)
      CopyRow8(cur + plane + cdst + j * cw, ref + plane + csrc + j * cw, n);
  }
}

}  // namespace

uint32_t DecodeMacroblock(H264Context* c, int mb_addr) {
  Mb m;
  const int mby = mb_addr / c->mb_width;
  Setup(c, mb_addr, mb_addr - mby * c->mb_width, mby, &m);
  m.qp = c->sh.qp;
  m.rec->type = kINxN;
  uint32_t code = c->br.ReadUe();
  int type;
  if (c->sh.slice_type == 2) {
    if (code > 25) return kSyntax;
    type = static_cast<int>(code);
  } else {
    if (code > 30) return kSyntax;
    type = code < 5 ? kP16x16 + static_cast<int>(code) : static_cast<int>(code) - 5;
  }
  m.rec->type = static_cast<uint8_t>(type);
  uint32_t st = IsIntra(type) ? DecodeIntra(&m, type) : DecodeInter(&m, type);
  if (st) return st;
  if (c->br.Overrun()) return kMbParse;
  return kOk;
}

uint32_t DecodeSkipRun(H264Context* c, int mb_addr, int n) {
  const bool usable = RefUsable(c, 0);
  const int mby = mb_addr / c->mb_width;
  const int mbx0 = mb_addr - mby * c->mb_width;
  const int qp = c->sh.qp, qpc = ChromaQp(c, qp);
  const int pic = usable ? c->dpb[c->ref_list[0]].buffer : -1;
  // Macroblocks [span, span + span_n) share the whole-sample vector span_mv;
  // they are predicted together when the next one differs or the run ends.
  int span = 0, span_n = 0;
  MotionVector span_mv = {0, 0}, prev = {0, 0};
  Mb m;
  for (int i = 0; i < n; ++i) {
    const int mbx = mbx0 + i;
    Setup(c, mb_addr + i, mbx, mby, &m);
    m.qp = qp;
    m.rec->type = kP16x16;
    if (!usable) return kReference;
    // The macroblock before in the run is available, of reference 0 and
    // vector prev. Its zero test reads prev as the one 32-bit value it was
    // produced as: a test of a Neighbour built from it in memory, two
    // 16-bit stores and then a 32-bit load, stalls until the store buffer
    // (full of the span copies' stores) drains: a third of this function's
    // time in the 32-bit build on a 1080p stream.
    const Neighbour a = i > 0 ? Neighbour{true, 0, prev} : GetNeighbour(&m, -1, 0);
    bool zero = i > 0 ? IsZero(prev) : !a.avail || (a.ref == 0 && IsZero(a.mv));
    if (!zero) {
      const Neighbour b = GetNeighbour(&m, 0, -1);
      zero = !b.avail || (b.ref == 0 && IsZero(b.mv));
    }
    const MotionVector mv = zero ? MotionVector{0, 0} : PredictMvFrom(&m, a, 0, 0, 4, 4, 0, 0, 0);
    prev = mv;
    // Motion of reference 0, prediction modes (DC for intra neighbours) and
    // no coefficients, through pointers held in locals: the byte stores
    // could otherwise alias the context's array pointers, which would be
    // loaded again after each.
    {
      const int s4 = m.stride4, base = m.base4;
      int8_t* const ref_idx = c->ref_idx + base;
      int8_t* const ref_pic = c->ref_pic + base;
      MotionVector* const mvp = c->mv + base;
      int8_t* const pred_mode = c->pred_mode + base;
      uint8_t* const nz = c->nz_luma + base;
      const MotionVector mvs[4] = {mv, mv, mv, mv};
      for (int y = 0; y < 4; ++y) {
        std::memset(ref_idx + y * s4, 0, 4);
        std::memset(ref_pic + y * s4, pic, 4);
        std::memcpy(mvp + y * s4, mvs, sizeof(mvs));
        std::memset(pred_mode + y * s4, 2, 4);
        std::memset(nz + y * s4, 0, 4);
      }
      const int s2 = c->mb_width * 2, cbase = mby * 2 * s2 + mbx * 2;
      uint8_t* const ncb = c->nz_chroma[0] + cbase;
      uint8_t* const ncr = c->nz_chroma[1] + cbase;
      std::memset(ncb, 0, 2);
      std::memset(ncb + s2, 0, 2);
      std::memset(ncr, 0, 2);
      std::memset(ncr + s2, 0, 2);
    }
    MbRecord* rec = m.rec;
    rec->nz_mask = 0;
    rec->inner_edges_flat = 1;
    rec->qp = static_cast<int8_t>(qp);
    rec->qpc = static_cast<int8_t>(qpc);
    rec->skipped = 1;
    const bool copy = WholeSampleInside(c, mbx, mby, mv);
    if (span_n > 0 && (!copy || mv.x != span_mv.x || mv.y != span_mv.y)) {
      CopySkipSpan(c, mbx0 + span, mby, span_n, span_mv);
      span_n = 0;
    }
    if (copy) {
      if (span_n == 0) {
        span = i;
        span_mv = mv;
      }
      ++span_n;
    } else {
      PredictPartition(&m, 0, 0, 4, 4);
    }
  }
  if (span_n > 0) CopySkipSpan(c, mbx0 + span, mby, span_n, span_mv);
  return kOk;
}

}  // namespace h264
