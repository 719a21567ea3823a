// Every kernel of every CPU level this machine supports must give the bytes
// of the plain kernel of its slot: over random and extreme samples, every
// block size, fraction and edge parameter. Source blocks end at the end of
// their buffer (plus the 16 bytes kernels may read), so that the sanitizer
// builds also see any read beyond what the kernels are allowed.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "decoders/cpu/cpu_features.h"
#include "decoders/cpu/tests/misaligned_stack.h"
#include "decoders/h264/h264_context.h"
#include "decoders/h264/h264_dsp.h"
#include "decoders/h264/h264_inter.h"

namespace {

using h264::Dsp;

constexpr int kAllowance = 16;

// Sample patterns: uniform noise, extremes only, smooth with noise, and rows
// that give the six-tap filter its largest and smallest sums, so that the
// centre samples reach the ends of their intermediate range.
enum Pattern { kNoise, kExtremes, kSmooth, kSixTapExtremes, kPatterns };

// flips: bit y complements row y of the six-tap pattern.
uint8_t Sample(std::mt19937* rng, Pattern p, int x, int y, uint32_t flips) {
  switch (p) {
    case kNoise:
      return static_cast<uint8_t>((*rng)());
    case kExtremes:
      return ((*rng)() & 1) ? 255 : 0;
    case kSixTapExtremes: {
      // Each row is 255 0 255 255 0 255 repeated, or its complement, with
      // one phase for all rows.
      static const uint8_t kTaps[6] = {255, 0, 255, 255, 0, 255};
      const uint8_t v = kTaps[x % 6];
      return ((flips >> (y & 31)) & 1) ? static_cast<uint8_t>(255 - v) : v;
    }
    default:
      return h264::Clip1(100 + 3 * x + 2 * y + static_cast<int>((*rng)() % 9) - 4);
  }
}

// A plane whose last used sample (row rows - 1, column cols - 1) is
// followed by exactly the kernels' allowance.
struct Plane {
  std::vector<uint8_t> bytes;
  int stride;
  Plane(std::mt19937* rng, Pattern p, int cols, int rows, int stride_) : stride(stride_) {
    bytes.resize(static_cast<size_t>(rows - 1) * stride + cols + kAllowance);
    const uint32_t flips = (*rng)();
    for (size_t i = 0; i < bytes.size(); ++i)
      bytes[i] = Sample(rng, p, static_cast<int>(i % stride), static_cast<int>(i / stride), flips);
  }
  uint8_t* at(int x, int y) { return bytes.data() + y * stride + x; }
};

std::vector<CpuLevel> Levels() {
  std::vector<CpuLevel> v;
  for (int l = kCpuSse2; l <= CpuLevelSupported(); ++l) v.push_back(static_cast<CpuLevel>(l));
  return v;
}

class DspLevel : public ::testing::TestWithParam<CpuLevel> {
 protected:
  void CheckLumaInterpolation();
  void CheckChromaInterpolation();
  void CheckIntraPredictors();
  void CheckDeblocking();
  void SetUp() override {
    h264::DspInit(&plain_, kCpuPlain);
    h264::DspInit(&simd_, GetParam());
    ASSERT_LE(simd_.level, GetParam());
  }
  Dsp plain_, simd_;
  std::mt19937 rng_{1234};
};

const int kWidths[3] = {16, 8, 4};

void DspLevel::CheckLumaInterpolation() {
  for (int row = 0; row < 3; ++row)
    for (int h : {4, 8, 16})
      for (int pos = 0; pos < 16; ++pos)
        for (int pat = 0; pat < kPatterns; ++pat)
          for (int rep = 0; rep < 6; ++rep) {
            const int w = kWidths[row];
            const int stride = w + 5 + static_cast<int>(rng_() % 12);
            Plane src(&rng_, static_cast<Pattern>(pat), w + 5, h + 5, stride);
            std::vector<uint8_t> a(16 * 40), b;
            for (auto& v : a) v = static_cast<uint8_t>(rng_());
            b = a;
            const int ds = 20 + static_cast<int>(rng_() % 4);
            plain_.luma_mc[row][pos](a.data() + 3, ds, src.at(2, 2), stride, h);
            simd_.luma_mc[row][pos](b.data() + 3, ds, src.at(2, 2), stride, h);
            ASSERT_EQ(a, b) << "width " << w << " height " << h << " position " << pos << " pattern " << pat;
          }
}

void DspLevel::CheckChromaInterpolation() {
  const int heights[3][3] = {{8, 4, 0}, {8, 4, 2}, {4, 2, 0}};
  const int widths[3] = {8, 4, 2};
  for (int row = 0; row < 3; ++row)
    for (int h : heights[row])
      for (int f = 0; f < 64 && h; ++f)
        for (int pat = 0; pat < kPatterns; ++pat)
          for (int rep = 0; rep < 3; ++rep) {
            const int fx = f & 7, fy = f >> 3, w = widths[row];
            // Without a fraction the neighbour column (row) is not read, so
            // the plane ends right after the block.
            const int cols = w + (fx ? 1 : 0), rows = h + (fy ? 1 : 0);
            const int stride = w + 1 + static_cast<int>(rng_() % 9);
            Plane src(&rng_, static_cast<Pattern>(pat), cols, rows, stride);
            std::vector<uint8_t> a(16 * 12), b;
            for (auto& v : a) v = static_cast<uint8_t>(rng_());
            b = a;
            plain_.chroma_mc[row](a.data() + 1, 13, src.at(0, 0), stride, h, fx, fy);
            simd_.chroma_mc[row](b.data() + 1, 13, src.at(0, 0), stride, h, fx, fy);
            ASSERT_EQ(a, b) << "width " << w << " height " << h << " fx " << fx << " fy " << fy;
          }
}

TEST_P(DspLevel, ResidualAndDc) {
  const int32_t ranges[] = {1 << 6, 1 << 12, 1 << 20, 1 << 24};
  for (int32_t range : ranges)
    for (int rep = 0; rep < 400; ++rep) {
      int32_t coef[16];
      std::uniform_int_distribution<int32_t> d(-range, range);
      for (auto& v : coef) v = d(rng_);
      if (rep % 4 == 0)
        for (int k = 4; k < 16; ++k) coef[k] = 0;
      const Pattern pat = static_cast<Pattern>(rep % kPatterns);
      Plane a(&rng_, pat, 4, 4, 4 + static_cast<int>(rng_() % 29));
      Plane b = a;
      int32_t saved[16];
      std::memcpy(saved, coef, sizeof coef);
      plain_.add_residual(a.at(0, 0), a.stride, coef);
      simd_.add_residual(b.at(0, 0), b.stride, coef);
      ASSERT_EQ(a.bytes, b.bytes) << "range " << range;
      ASSERT_EQ(0, std::memcmp(saved, coef, sizeof coef));  // the coefficients are only read
      const int32_t dc = std::uniform_int_distribution<int32_t>(-(range << 2), range << 2)(rng_);
      plain_.add_dc(a.at(0, 0), a.stride, dc);
      simd_.add_dc(b.at(0, 0), b.stride, dc);
      ASSERT_EQ(a.bytes, b.bytes) << "dc " << dc;
    }
}

void DspLevel::CheckIntraPredictors() {
  for (int pat = 0; pat < kPatterns; ++pat)
    for (int rep = 0; rep < 40; ++rep) {
      for (int slot = 0; slot < h264::kIntraSlots; ++slot) {
        const int stride = 17 + static_cast<int>(rng_() % 16);
        Plane a(&rng_, static_cast<Pattern>(pat), 17, 17, stride);
        Plane b = a;
        plain_.pred16x16[slot](a.at(1, 1), stride);
        simd_.pred16x16[slot](b.at(1, 1), stride);
        ASSERT_EQ(a.bytes, b.bytes) << "16x16 slot " << slot;
        plain_.pred_chroma[slot](a.at(1, 1), stride);
        simd_.pred_chroma[slot](b.at(1, 1), stride);
        ASSERT_EQ(a.bytes, b.bytes) << "chroma slot " << slot;
      }
      for (int slot = 0; slot < h264::kIntra4x4Slots; ++slot) {
        uint8_t edge[9], left[4];
        for (int i = 0; i < 9; ++i) edge[i] = Sample(&rng_, static_cast<Pattern>(pat), i, 0, 0);
        for (int i = 0; i < 4; ++i) left[i] = Sample(&rng_, static_cast<Pattern>(pat), 0, i, 0);
        Plane a(&rng_, kNoise, 4, 4, 4 + static_cast<int>(rng_() % 13));
        Plane b = a;
        plain_.pred4x4[slot](a.at(0, 0), a.stride, edge + 1, left);
        simd_.pred4x4[slot](b.at(0, 0), b.stride, edge + 1, left);
        ASSERT_EQ(a.bytes, b.bytes) << "4x4 slot " << slot;
      }
    }
}

// A plane of 32 x 32 samples: a ramp plus noise of the given amplitude and a
// step at x = 16, so that some lines pass the alpha and beta tests and
// others do not.
std::vector<uint8_t> EdgePlane(std::mt19937* rng, int noise) {
  std::vector<uint8_t> p(32 * 32);
  int base = static_cast<int>((*rng)() % 200) + 20;
  std::uniform_int_distribution<int> d(-noise, noise);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) p[y * 32 + x] = h264::Clip1(base + (x + y) / 4 + d(*rng) + (x >= 16 ? 6 : 0));
  return p;
}

// Boundary strengths per segment; 4 only on whole edges.
const int kBs[][4] = {{4, 4, 4, 4}, {3, 3, 3, 3}, {2, 2, 2, 2}, {1, 1, 1, 1}, {0, 1, 2, 0},
                      {2, 0, 1, 2}, {0, 0, 0, 1}, {1, 2, 0, 2}, {3, 0, 3, 1}};

void DspLevel::CheckDeblocking() {
  int changed = 0, total = 0;
  for (const auto& bs : kBs)
    for (int index_a = 16; index_a <= 51; index_a += 5)
      for (int index_b = 16; index_b <= 51; index_b += 7)
        for (int noise : {1, 4, 12, 40, 255})
          for (int dir = 0; dir < 2; ++dir) {
            const int alpha = h264::kAlpha[index_a], beta = h264::kBeta[index_b];
            int8_t tc0[4];
            for (int k = 0; k < 4; ++k)
              tc0[k] = static_cast<int8_t>(bs[k] && bs[k] < 4 ? h264::kTc0[index_a][bs[k] - 1] : -1);
            ++total;
            // Luma edge at x = 16 (vertical) or y = 16 (horizontal).
            std::vector<uint8_t> a = EdgePlane(&rng_, noise), b = a, orig = a;
            uint8_t* pa = dir == 0 ? a.data() + 8 * 32 + 16 : a.data() + 16 * 32 + 8;
            uint8_t* pb = dir == 0 ? b.data() + 8 * 32 + 16 : b.data() + 16 * 32 + 8;
            if (bs[0] == 4) {
              plain_.luma_edge_strong[dir](pa, 32, alpha, beta);
              simd_.luma_edge_strong[dir](pb, 32, alpha, beta);
            } else {
              plain_.luma_edge[dir](pa, 32, alpha, beta, tc0);
              simd_.luma_edge[dir](pb, 32, alpha, beta, tc0);
            }
            ASSERT_EQ(a, b) << "luma dir " << dir << " indexA " << index_a << " indexB " << index_b;
            if (a != orig) ++changed;
            // Chroma: Cb and Cr side by side in one plane.
            std::vector<uint8_t> ca = EdgePlane(&rng_, noise), cb = ca;
            uint8_t* ua = dir == 0 ? ca.data() + 8 * 32 + 4 : ca.data() + 16 * 32 + 2;
            uint8_t* ub = dir == 0 ? cb.data() + 8 * 32 + 4 : cb.data() + 16 * 32 + 2;
            if (bs[0] == 4) {
              plain_.chroma_edge_strong[dir](ua, ua + 16, 32, alpha, beta);
              simd_.chroma_edge_strong[dir](ub, ub + 16, 32, alpha, beta);
            } else {
              plain_.chroma_edge[dir](ua, ua + 16, 32, alpha, beta, tc0);
              simd_.chroma_edge[dir](ub, ub + 16, 32, alpha, beta, tc0);
            }
            ASSERT_EQ(ca, cb) << "chroma dir " << dir << " indexA " << index_a << " indexB " << index_b;
          }
  // Enough edges were really filtered for the comparison to mean something.
  EXPECT_GT(changed, total / 4);
}

// Random sample blocks through the inter prediction entry points at and
// beyond the picture edges: both tables agree wherever the window is clamped.
TEST_P(DspLevel, PredictionAtPictureEdges) {
  const int w = 48, h = 32;
  std::vector<uint8_t> luma(w * h + h264::kPicturePadding);
  for (auto& v : luma) v = static_cast<uint8_t>(rng_());
  const int sizes[][2] = {{16, 16}, {16, 8}, {8, 16}, {8, 8}, {8, 4}, {4, 8}, {4, 4}};
  for (int rep = 0; rep < 3000; ++rep) {
    const auto& s = sizes[rep % 7];
    const int qx = static_cast<int>(rng_() % ((w + 40) * 4)) - 80, qy = static_cast<int>(rng_() % ((h + 40) * 4)) - 80;
    uint8_t a[16 * 16], b[16 * 16];
    h264::PredictLuma(plain_, a, 16, luma.data(), w, h, qx, qy, s[0], s[1]);
    h264::PredictLuma(simd_, b, 16, luma.data(), w, h, qx, qy, s[0], s[1]);
    for (int y = 0; y < s[1]; ++y) ASSERT_EQ(0, std::memcmp(a + y * 16, b + y * 16, s[0])) << qx << "," << qy;
    h264::PredictChroma(plain_, a, 16, luma.data(), w, h, qx, qy, s[0] / 2, s[1] / 2);
    h264::PredictChroma(simd_, b, 16, luma.data(), w, h, qx, qy, s[0] / 2, s[1] / 2);
    for (int y = 0; y < s[1] / 2; ++y) ASSERT_EQ(0, std::memcmp(a + y * 16, b + y * 16, s[0] / 2)) << qx << "," << qy;
  }
}

std::string LevelName(const ::testing::TestParamInfo<CpuLevel>& info) {
  std::string n = CpuLevelName(info.param);
  for (char& ch : n)
    if (ch == '.') ch = '_';
  return n;
}

TEST_P(DspLevel, LumaInterpolation) { CheckLumaInterpolation(); }
TEST_P(DspLevel, ChromaInterpolation) { CheckChromaInterpolation(); }
TEST_P(DspLevel, IntraPredictors) { CheckIntraPredictors(); }
TEST_P(DspLevel, Deblocking) { CheckDeblocking(); }

// Windows keeps a thread's stack aligned to 4 bytes only; kernels that keep
// vectors in 16- or 32-byte stack slots must realign it themselves.
TEST_P(DspLevel, LumaInterpolationOnAStackAlignedTo8Bytes) {
  misaligned_stack::Call([this] { CheckLumaInterpolation(); });
}
TEST_P(DspLevel, ChromaInterpolationOnAStackAlignedTo8Bytes) {
  misaligned_stack::Call([this] { CheckChromaInterpolation(); });
}
TEST_P(DspLevel, IntraPredictorsOnAStackAlignedTo8Bytes) {
  misaligned_stack::Call([this] { CheckIntraPredictors(); });
}
TEST_P(DspLevel, DeblockingOnAStackAlignedTo8Bytes) {
  misaligned_stack::Call([this] { CheckDeblocking(); });
}

INSTANTIATE_TEST_SUITE_P(Supported, DspLevel, ::testing::ValuesIn(Levels()), LevelName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(DspLevel);

// The plain table is complete: the slots a level leaves alone keep it.
TEST(Dsp, EveryLevelFillsEverySlot) {
  for (int l = kCpuPlain; l < kCpuLevelCount; ++l) {
    Dsp d;
    std::memset(&d, 0, sizeof d);
    h264::DspInit(&d, static_cast<CpuLevel>(l));
    const void* const* slot = reinterpret_cast<const void* const*>(&d.luma_mc[0][0]);
    const void* const* end = reinterpret_cast<const void* const*>(&d + 1);
    for (; slot < end; ++slot) EXPECT_NE(nullptr, *slot) << "level " << l;
  }
}

}  // namespace
