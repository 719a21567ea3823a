// Every converter and lens kernel of every CPU level this machine supports
// must give the bytes of the plain kernel: random and extreme samples, every
// width in groups (and pairs) from 1 to past the widest vector step, one and
// two rows, lens tables of random and of clamped entries. Source rows end at
// the end of their buffers, so that the sanitizer builds see any read
// outside what a kernel converts.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "decoders/cpu/cpu_features.h"
#include "decoders/picture/picture_kernels.h"

namespace {

std::vector<CpuLevel> Levels() {
  std::vector<CpuLevel> v;
  for (int l = kCpuSse2; l <= CpuLevelSupported(); ++l) v.push_back(static_cast<CpuLevel>(l));
  return v;
}

class PictureLevel : public ::testing::TestWithParam<CpuLevel> {
 protected:
  void SetUp() override {
    PictureKernelsInit(&plain_, kCpuPlain);
    PictureKernelsInit(&simd_, GetParam());
    ASSERT_LE(simd_.level, GetParam());
  }
  // n bytes: noise, or only the values outside video range and at its ends.
  std::vector<uint8_t> Samples(size_t n, bool extremes) {
    static const uint8_t kEdges[] = {0, 1, 15, 16, 17, 127, 128, 129, 234, 235, 236, 240, 254, 255};
    std::vector<uint8_t> v(n);
    for (auto& b : v) b = extremes ? kEdges[rng_() % sizeof kEdges] : static_cast<uint8_t>(rng_());
    return v;
  }
  PictureKernels plain_, simd_;
  std::mt19937 rng_{99};
};

TEST_P(PictureLevel, RgbRows) {
  const int bpp[kRgbFormats] = {4, 3, 2, 2};
  for (int f = 0; f < kRgbFormats; ++f)
    for (int groups = 1; groups <= 11; ++groups)
      for (int two = 0; two < 2; ++two)
        for (int rep = 0; rep < 20; ++rep) {
          const size_t px = static_cast<size_t>(groups) * 8;
          const std::vector<uint8_t> y0 = Samples(px, rep & 1), y1 = Samples(px, rep & 2);
          const std::vector<uint8_t> u = Samples(px / 2, rep & 1), v = Samples(px / 2, rep & 4);
          std::vector<uint8_t> a0 = Samples(px * bpp[f] + 8, false), a1 = Samples(px * bpp[f] + 8, false);
          std::vector<uint8_t> b0 = a0, b1 = a1;
          plain_.rgb_row[f](y0.data(), two ? y1.data() : nullptr, u.data(), v.data(), a0.data(), a1.data(), groups);
          simd_.rgb_row[f](y0.data(), two ? y1.data() : nullptr, u.data(), v.data(), b0.data(), b1.data(), groups);
          ASSERT_EQ(a0, b0) << "format " << f << " groups " << groups;
          ASSERT_EQ(a1, b1) << "format " << f << " groups " << groups << " second row";
        }
}

TEST_P(PictureLevel, Yuy2Rows) {
  for (int pairs = 1; pairs <= 40; ++pairs)
    for (int rep = 0; rep < 10; ++rep) {
      const std::vector<uint8_t> y = Samples(2 * pairs, false), u = Samples(pairs, false), v = Samples(pairs, false);
      std::vector<uint8_t> a = Samples(4 * pairs + 8, false), b = a;
      plain_.yuy2_row(y.data(), u.data(), v.data(), a.data(), pairs);
      simd_.yuy2_row(y.data(), u.data(), v.data(), b.data(), pairs);
      ASSERT_EQ(a, b) << "pairs " << pairs;
    }
}

// Lens planes: random entries anywhere their four samples lie inside, and
// entries at the plane's last sample pair, with the readable end exactly at
// the plane's end (the last plane of a picture) or beyond it.
TEST_P(PictureLevel, LensPlanes) {
  for (int w : {4, 6, 18, 64})
    for (int h : {4, 5, 33})
      for (int readable_extra : {0, 3, 100})
        for (int rep = 0; rep < 6; ++rep) {
          const size_t n = static_cast<size_t>(w) * h;
          const std::vector<uint8_t> src = Samples(n + readable_extra, rep & 1);
          std::vector<LensMapEntry> t(n);
          for (size_t i = 0; i < n; ++i) {
            const uint32_t x = (rep & 2) ? w - 2 : rng_() % (w - 1), y = (rep & 4) ? h - 2 : rng_() % (h - 1);
            t[i].index = x + y * w;
            t[i].fx = static_cast<uint16_t>((rep & 1) ? 32767 * (rng_() & 1) : rng_() % 32768);
            t[i].fy = static_cast<uint16_t>((rep & 1) ? 32767 * (rng_() & 1) : rng_() % 32768);
          }
          std::vector<uint8_t> a = Samples(n, false), b = a;
          plain_.lens_plane(src.data(), a.data(), t.data(), n, w, n + readable_extra);
          simd_.lens_plane(src.data(), b.data(), t.data(), n, w, n + readable_extra);
          ASSERT_EQ(a, b) << w << "x" << h << " readable +" << readable_extra;
        }
}

std::string LevelName(const ::testing::TestParamInfo<CpuLevel>& info) {
  std::string n = CpuLevelName(info.param);
  for (char& ch : n)
    if (ch == '.') ch = '_';
  return n;
}

INSTANTIATE_TEST_SUITE_P(Supported, PictureLevel, ::testing::ValuesIn(Levels()), LevelName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(PictureLevel);

TEST(PictureKernels, EveryLevelFillsEverySlot) {
  for (int l = kCpuPlain; l < kCpuLevelCount; ++l) {
    PictureKernels k = {};
    PictureKernelsInit(&k, static_cast<CpuLevel>(l));
    for (RgbRowFn f : k.rgb_row) EXPECT_NE(nullptr, f);
    EXPECT_NE(nullptr, k.yuy2_row);
    EXPECT_NE(nullptr, k.lens_plane);
  }
}

}  // namespace
