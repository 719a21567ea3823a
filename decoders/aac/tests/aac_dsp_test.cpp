// Every filterbank kernel of every CPU level this machine supports must give
// the values of the plain kernel, over random values of every magnitude and
// every shift the transform uses; and the whole filterbank (every window
// sequence and shape pair) must give the same samples with either table.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "decoders/aac/aac_decoder.h"
#include "decoders/aac/aac_dsp.h"
#include "decoders/aac/aac_internal.h"
#include "decoders/aac/aac_tables.h"
#include "decoders/cpu/tests/misaligned_stack.h"

namespace {

std::vector<CpuLevel> Levels() {
  std::vector<CpuLevel> v;
  for (int l = kCpuSse2; l <= CpuLevelSupported(); ++l) v.push_back(static_cast<CpuLevel>(l));
  return v;
}

class AacLevel : public ::testing::TestWithParam<CpuLevel> {
 protected:
  void CheckFftPasses();
  void CheckRotations();
  void CheckWindowProducts();
  void SetUp() override {
    aac::DspInit(&plain_, kCpuPlain);
    aac::DspInit(&simd_, GetParam());
  }
  // Values below 2^bits in magnitude, with the extremes among them.
  std::vector<int32_t> Values(size_t n, int bits) {
    std::vector<int32_t> v(n);
    const int64_t top = (INT64_C(1) << bits) - 1;
    std::uniform_int_distribution<int64_t> d(-top - 1, top);
    for (auto& x : v) {
      const uint32_t r = rng_() % 16;
      x = static_cast<int32_t>(r == 0 ? top : (r == 1 ? -top - 1 : d(rng_)));
    }
    return v;
  }
  aac::Dsp plain_, simd_;
  std::mt19937 rng_{7};
};

void AacLevel::CheckFftPasses() {
  const aac::Tables& t = aac::GetTables();
  struct Pass {
    int len, h;
    const int32_t (*tw)[2];
  } passes[] = {{512, 2, t.pass512},
                {512, 8, t.pass512 + 3 * 2},
                {512, 32, t.pass512 + 3 * (2 + 8)},
                {512, 128, t.pass512 + 3 * (2 + 8 + 32)},
                {64, 4, t.pass64},
                {64, 16, t.pass64 + 3 * 4}};
  // The transform's input has 4 bits of headroom: FFT values stay below 2^28.
  for (const Pass& p : passes)
    for (int bits : {8, 20, 27, 28})
      for (int rep = 0; rep < 8; ++rep) {
        std::vector<int32_t> a = Values(2 * p.len, bits), b = a;
        plain_.fft_pass(a.data(), p.len, p.h, p.tw);
        simd_.fft_pass(b.data(), p.len, p.h, p.tw);
        ASSERT_EQ(a, b) << "len " << p.len << " h " << p.h << " bits " << bits;
      }
}

TEST_P(AacLevel, Radix2Pass) {
  for (int bits : {8, 28})
    for (int rep = 0; rep < 8; ++rep) {
      std::vector<int32_t> a = Values(1024, bits), b = a;
      plain_.fft_radix2(a.data(), 512);
      simd_.fft_radix2(b.data(), 512);
      ASSERT_EQ(a, b) << bits;
    }
}

// Sums beyond 32 bits and beyond the 16-bit range, every step.
TEST_P(AacLevel, PcmOutput) {
  for (int bits : {12, 19, 30, 31})
    for (int step : {1, 2})
      for (int rep = 0; rep < 8; ++rep) {
        const std::vector<int32_t> overlap = Values(1024, bits), v = Values(1024, bits);
        std::vector<int16_t> a(2048, 5), b(2048, 5);
        plain_.pcm_out(a.data() + rep % 2, step, overlap.data(), v.data(), 1024);
        simd_.pcm_out(b.data() + rep % 2, step, overlap.data(), v.data(), 1024);
        ASSERT_EQ(a, b) << "bits " << bits << " step " << step;
      }
}

// Every magnitude from 0 to full scale, set by one outlier (at either end or
// inside) over quieter values; the outlier also at the negative extreme.
TEST_P(AacLevel, Headroom) {
  for (int bits = 1; bits <= 31; ++bits)
    for (int pos : {0, 5, 511, 1023})
      for (int sign : {1, -1}) {
        std::vector<int32_t> v = Values(1024, bits / 2);
        v[pos] = sign > 0 ? static_cast<int32_t>((INT64_C(1) << (bits - 1)) - 1) : -(INT32_C(1) << (bits - 1));
        const int h = plain_.headroom(v.data(), 1024);
        ASSERT_EQ(h, simd_.headroom(v.data(), 1024)) << bits << " " << pos << " " << sign;
      }
  const std::vector<int32_t> quiet(1024, -1);
  EXPECT_EQ(simd_.headroom(quiet.data(), 1024), 31);
}

void AacLevel::CheckRotations() {
  const aac::Tables& t = aac::GetTables();
  for (int n : {1024, 128})
    for (int shift = -27; shift <= 4; ++shift)
      for (int rep = 0; rep < 3; ++rep) {
        // The input has as many bits as the shift leaves headroom for.
        const int bits = shift >= 0 ? 31 : 27 + shift;
        const std::vector<int32_t> in = Values(n, bits);
        std::vector<int32_t> a(n, 7), b(n, 7);
        const bool is_long = n == 1024;
        plain_.pre_rotate(in.data(), n, shift, is_long ? t.pre_long : t.pre_short, is_long ? t.bitrev512 : t.bitrev64,
                          a.data());
        simd_.pre_rotate(in.data(), n, shift, is_long ? t.pre_long : t.pre_short, is_long ? t.bitrev512 : t.bitrev64,
                         b.data());
        ASSERT_EQ(a, b) << "pre n " << n << " shift " << shift;
        const std::vector<int32_t> z = Values(n, 28);
        std::vector<int32_t> ea(n / 2), oa(n / 2), eb(n / 2), ob(n / 2);
        plain_.post_rotate(z.data(), n / 2, is_long ? t.post_long : t.post_short, shift, ea.data(), oa.data());
        simd_.post_rotate(z.data(), n / 2, is_long ? t.post_long : t.post_short, shift, eb.data(), ob.data());
        ASSERT_EQ(ea, eb) << "post even n " << n << " shift " << shift;
        ASSERT_EQ(oa, ob) << "post odd n " << n << " shift " << shift;
      }
}

void AacLevel::CheckWindowProducts() {
  for (int n : {8, 128, 1024})
    for (int bits : {10, 30, 31}) {
      const std::vector<int32_t> x = Values(n, bits), w = Values(n, 31), acc = Values(n, 29);
      std::vector<int32_t> a(n), b(n);
      plain_.mul_hi_r(a.data(), x.data(), w.data(), n);
      simd_.mul_hi_r(b.data(), x.data(), w.data(), n);
      ASSERT_EQ(a, b) << n;
      a = acc, b = acc;
      plain_.mul_hi_r_add(a.data(), x.data(), w.data(), n);
      simd_.mul_hi_r_add(b.data(), x.data(), w.data(), n);
      ASSERT_EQ(a, b) << n;
    }
}

// The filterbank of two decoders, one per table, over frames of every window
// sequence and shape, with spectra from silent to loud.
TEST_P(AacLevel, FilterbankOutputs) {
  AacDecoder* a = AacDecCreate();
  AacDecoder* b = AacDecCreate();
  ASSERT_TRUE(a && b);
  a->work->dsp = plain_;
  b->work->dsp = simd_;
  const int sequences[] = {aac::kOnlyLong, aac::kLongStart, aac::kEightShort, aac::kLongStop, aac::kOnlyLong};
  for (int frame = 0; frame < 40; ++frame) {
    const int seq = sequences[frame % 5];
    const int bits = (frame * 7) % 32;
    const std::vector<int32_t> spec = bits ? Values(1024, bits) : std::vector<int32_t>(1024, 0);
    std::vector<int16_t> pa(1024), pb(1024);
    for (AacDecoder* d : {a, b}) {
      aac::Channel& ch = d->work->ch[0];
      ch.ics.window_sequence = static_cast<uint8_t>(seq);
      ch.ics.window_shape = static_cast<uint8_t>((frame / 3) & 1);
      std::memcpy(ch.spec, spec.data(), sizeof(int32_t) * 1024);
      aac::FilterbankOutput(*d->work, ch, 0, d == a ? pa.data() : pb.data(), 1);
    }
    ASSERT_EQ(pa, pb) << "frame " << frame << " sequence " << seq << " bits " << bits;
    ASSERT_EQ(0, std::memcmp(a->work->overlap[0], b->work->overlap[0], sizeof(int32_t) * 1024)) << frame;
  }
  AacDecDestroy(a);
  AacDecDestroy(b);
}

std::string LevelName(const ::testing::TestParamInfo<CpuLevel>& info) {
  std::string n = CpuLevelName(info.param);
  for (char& ch : n)
    if (ch == '.') ch = '_';
  return n;
}

TEST_P(AacLevel, FftPasses) { CheckFftPasses(); }
TEST_P(AacLevel, Rotations) { CheckRotations(); }
TEST_P(AacLevel, WindowProducts) { CheckWindowProducts(); }

// Windows keeps a thread's stack aligned to 4 bytes only; kernels that keep
// vectors in 16- or 32-byte stack slots must realign it themselves.
TEST_P(AacLevel, FftPassesOnAStackAlignedTo8Bytes) {
  misaligned_stack::Call([this] { CheckFftPasses(); });
}
TEST_P(AacLevel, RotationsOnAStackAlignedTo8Bytes) {
  misaligned_stack::Call([this] { CheckRotations(); });
}
TEST_P(AacLevel, WindowProductsOnAStackAlignedTo8Bytes) {
  misaligned_stack::Call([this] { CheckWindowProducts(); });
}

INSTANTIATE_TEST_SUITE_P(Supported, AacLevel, ::testing::ValuesIn(Levels()), LevelName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(AacLevel);

}  // namespace
