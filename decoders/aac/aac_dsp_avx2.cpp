// AVX2 filterbank kernels: signed 32 x 32 -> 64-bit products four at a time
// (vpmuldq on the even lanes, and on the odd ones shifted down), from which
// the rounded high words are taken exactly as the plain kernels round them.
// Compiled with -mavx2; only intrinsics and this file's own functions are
// used.
#include <immintrin.h>

#include "aac_dsp.h"

namespace aac {
namespace {

inline __m256i Load(const int32_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
inline void Store(int32_t* p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
inline __m256i Odd(__m256i v) { return _mm256_srli_epi64(v, 32); }  // odd lanes to the even ones

// (a b + 2^31) >> 32 of the even lanes, in the even lanes (odd lanes 0).
inline __m256i HiR(__m256i a, __m256i b) {
  return _mm256_srli_epi64(_mm256_add_epi64(_mm256_mul_epi32(a, b), _mm256_set1_epi64x(INT64_C(1) << 31)), 32);
}
// The same of the even lanes, left in the odd lanes (the high words of the
// 64-bit sums); the even lanes hold what is below.
inline __m256i HiRHigh(__m256i a, __m256i b) {
  return _mm256_add_epi64(_mm256_mul_epi32(a, b), _mm256_set1_epi64x(INT64_C(1) << 31));
}
// (a w + 2^32) >> 33 of the even lanes: the high word, then one more shift.
inline __m256i Quart(__m256i a, __m256i w) {
  return _mm256_srai_epi32(
      _mm256_srli_epi64(_mm256_add_epi64(_mm256_mul_epi32(a, w), _mm256_set1_epi64x(INT64_C(1) << 32)), 32), 1);
}
// (a w + 2^32) >> 33 of the even lanes, left in the odd lanes (the high
// words of the 64-bit sums); the even lanes hold what is below.
inline __m256i QuartHigh(__m256i a, __m256i w) {
  return _mm256_srai_epi32(_mm256_add_epi64(_mm256_mul_epi32(a, w), _mm256_set1_epi64x(INT64_C(1) << 32)), 1);
}

// Four complex products b w (interleaved re, im), each term a MulQuarter.
inline __m256i ComplexQuarter(__m256i b, __m256i w) {
  const __m256i bo = Odd(b), wo = Odd(w);
  const __m256i re = _mm256_sub_epi32(Quart(b, w), Quart(bo, wo));
  const __m256i im = _mm256_add_epi32(QuartHigh(b, wo), QuartHigh(bo, w));
  return _mm256_blend_epi32(re, im, 0xAA);
}

// Four complex values (interleaved re, im) as two halves that may lie apart.
struct Quad {
  int32_t* lo;
  int32_t* hi;
  __m256i Get() const {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(lo))),
                                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(hi)), 1);
  }
  void Put(__m256i v) const {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lo), _mm256_castsi256_si128(v));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(hi), _mm256_extracti128_si256(v, 1));
  }
};

// One radix-4 butterfly of four complex values per quarter, in place: v[i]
// are the quarters' values, w[i] the twiddles of quarters 1 to 3.
inline void Butterfly(__m256i* v, const __m256i* w) {
  const __m256i a0 = _mm256_srai_epi32(_mm256_add_epi32(v[0], _mm256_set1_epi32(2)), 2);
  const __m256i x1 = ComplexQuarter(v[1], w[0]);
  const __m256i x2 = ComplexQuarter(v[2], w[1]);
  const __m256i x3 = ComplexQuarter(v[3], w[2]);
  const __m256i t0 = _mm256_add_epi32(a0, x1), t1 = _mm256_sub_epi32(a0, x1);
  const __m256i t2 = _mm256_add_epi32(x2, x3), t3 = _mm256_sub_epi32(x2, x3);
  v[0] = _mm256_add_epi32(t0, t2);
  v[2] = _mm256_sub_epi32(t0, t2);
  // t1 - i t3 = (t1r + t3i, t1i - t3r), t1 + i t3 = (t1r - t3i, t1i + t3r).
  const __m256i s3 = _mm256_shuffle_epi32(t3, 0xB1);  // (t3i, t3r)
  const __m256i u = _mm256_add_epi32(t1, s3), d = _mm256_sub_epi32(t1, s3);
  v[1] = _mm256_blend_epi32(u, d, 0xAA);
  v[3] = _mm256_blend_epi32(d, u, 0xAA);
}

// Quarter length 4 and more: four consecutive k of one group at a time;
// quarter length 2: both k of two neighbouring groups, each register from
// two halves that lie apart.
void FftPass(int32_t* x, int len, int h, const int32_t (*tw)[2]) {
  if (h == 2) {
    __m256i w[3];
    for (int i = 0; i < 3; ++i)
      w[i] = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(tw[2 * i])));
    for (int j = 0; j < len; j += 16) {
      int32_t* g = x + 2 * j;
      const Quad q[4] = {{g, g + 16}, {g + 4, g + 20}, {g + 8, g + 24}, {g + 12, g + 28}};
      __m256i v[4] = {q[0].Get(), q[1].Get(), q[2].Get(), q[3].Get()};
      Butterfly(v, w);
      for (int i = 0; i < 4; ++i) q[i].Put(v[i]);
    }
    return;
  }
  for (int j = 0; j < len; j += 4 * h) {
    int32_t* p0 = x + 2 * j;
    for (int k = 0; k < h; k += 4) {
      int32_t* p[4] = {p0 + 2 * k, p0 + 2 * (h + k), p0 + 2 * (2 * h + k), p0 + 2 * (3 * h + k)};
      const __m256i w[3] = {Load(tw[k]), Load(tw[h + k]), Load(tw[2 * h + k])};
      __m256i v[4] = {Load(p[0]), Load(p[1]), Load(p[2]), Load(p[3])};
      Butterfly(v, w);
      for (int i = 0; i < 4; ++i) Store(p[i], v[i]);
    }
  }
}

// (a, b) pairs of complex values to (a + b, a - b), two pairs a register.
void Radix2(int32_t* x, int len) {
  for (int i = 0; i < 2 * len; i += 8) {
    const __m256i v = Load(x + i);
    const __m256i sw = _mm256_shuffle_epi32(v, 0x4E);  // (b, a)
    Store(x + i, _mm256_blend_epi32(_mm256_add_epi32(v, sw), _mm256_sub_epi32(sw, v), 0xCC));
  }
}

// Scales by 2^-shift as the plain kernel does (a left shift for negative).
inline __m256i Scale(__m256i v, int shift) {
  return shift >= 0 ? _mm256_sra_epi32(v, _mm_cvtsi32_si128(shift)) : _mm256_sll_epi32(v, _mm_cvtsi32_si128(-shift));
}

void PreRotate(const int32_t* in, int n, int shift, const int32_t (*pre)[2], const uint16_t* bitrev, int32_t* out) {
  const __m256i reverse = _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0);
  for (int k = 0; k < n / 2; k += 4) {
    // a_j = in[2(k+j)] in the even lanes; b_j = in[n-1-2(k+j)] reversed into them.
    const __m256i a = Scale(Load(in + 2 * k), shift);
    const __m256i b = Scale(_mm256_permutevar8x32_epi32(Load(in + n - 8 - 2 * k), reverse), shift);
    const __m256i cs = Load(pre[k]), s = Odd(cs);
    const __m256i re = _mm256_sub_epi32(HiR(a, cs), HiR(b, s));
    const __m256i im = _mm256_add_epi32(HiRHigh(a, s), HiRHigh(b, cs));
    const __m256i v = _mm256_blend_epi32(re, im, 0xAA);  // (re, im) pairs
    // 8-byte stores that need no alignment (out is an int32_t array).
    const __m128i lo = _mm256_castsi256_si128(v), hi = _mm256_extracti128_si256(v, 1);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 2 * bitrev[k]), lo);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 2 * bitrev[k + 1]), _mm_unpackhi_epi64(lo, lo));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 2 * bitrev[k + 2]), hi);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 2 * bitrev[k + 3]), _mm_unpackhi_epi64(hi, hi));
  }
}

void PostRotate(const int32_t* z, int half, const int32_t (*post)[2], int shift, int32_t* ye_out, int32_t* yo_out) {
  const __m256i zero = _mm256_setzero_si256();
  const __m128i count = _mm_cvtsi32_si128(shift > 0 ? shift : -shift);
  const __m128i count1 = _mm_cvtsi32_si128(shift < 0 ? -shift - 1 : 0);
  // Beyond +-2^(30 - shift) the scaled value clamps to +-2^30.
  const __m256i hi = _mm256_set1_epi32(shift > 0 ? (1 << (30 - shift)) : 0);
  const __m256i lo = _mm256_sub_epi32(zero, hi);
  const __m256i one = _mm256_set1_epi32(1);
  // ye in the even lanes, yo in the odd ones, scaled together, then apart.
  const __m256i apart = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
  for (int k = 0; k < half; k += 4) {
    const __m256i zz = Load(z + 2 * k), zo = Odd(zz);
    const __m256i cs = Load(post[k]), s = Odd(cs);
    const __m256i ye = _mm256_sub_epi32(HiR(zz, cs), HiR(zo, s));
    const __m256i yo = _mm256_sub_epi32(zero, _mm256_add_epi32(HiRHigh(zz, s), HiRHigh(zo, cs)));
    __m256i y = _mm256_blend_epi32(ye, yo, 0xAA);
    if (shift > 0) {
      y = _mm256_sll_epi32(_mm256_min_epi32(_mm256_max_epi32(y, lo), hi), count);
    } else if (shift < 0) {
      // (v + 2^(r-1)) >> r = (v >> r) + bit r-1 of v, with no overflow.
      y = _mm256_add_epi32(_mm256_sra_epi32(y, count), _mm256_and_si256(_mm256_sra_epi32(y, count1), one));
    }
    y = _mm256_permutevar8x32_epi32(y, apart);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(ye_out + k), _mm256_castsi256_si128(y));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(yo_out + k), _mm256_extracti128_si256(y, 1));
  }
}

// Rounded high words of 8 products.
inline __m256i HiR8(__m256i x, __m256i w) { return _mm256_blend_epi32(HiR(x, w), HiRHigh(Odd(x), Odd(w)), 0xAA); }

void MulHiRArray(int32_t* out, const int32_t* x, const int32_t* w, int n) {
  for (int i = 0; i < n; i += 8) Store(out + i, HiR8(Load(x + i), Load(w + i)));
}
void MulHiRAddArray(int32_t* acc, const int32_t* x, const int32_t* w, int n) {
  for (int i = 0; i < n; i += 8) Store(acc + i, _mm256_add_epi32(Load(acc + i), HiR8(Load(x + i), Load(w + i))));
}

// (o + v + 4) >> 3 without a 33-bit sum: with a = o >> 1, b = v >> 1 and
// m = a + b it is (m + 2 + (o & v & 1)) >> 2, taken as (m >> 2) plus the
// carry of the low two bits.
inline __m256i PcmSum(__m256i o, __m256i v) {
  const __m256i m = _mm256_add_epi32(_mm256_srai_epi32(o, 1), _mm256_srai_epi32(v, 1));
  const __m256i c =
      _mm256_add_epi32(_mm256_and_si256(_mm256_and_si256(o, v), _mm256_set1_epi32(1)), _mm256_set1_epi32(2));
  return _mm256_add_epi32(_mm256_srai_epi32(m, 2),
                          _mm256_srai_epi32(_mm256_add_epi32(_mm256_and_si256(m, _mm256_set1_epi32(3)), c), 2));
}

// 16 samples a step, saturated to 16 bits; stereo output goes into the even
// 16-bit lanes of what is there.
void PcmOut(int16_t* pcm, int step, const int32_t* overlap, const int32_t* v, int n) {
  int i = 0;
  for (; i + 16 <= n; i += 16) {
    // packs works per 128-bit half: (0-3, 8-11 | 4-7, 12-15), put back in order.
    const __m256i packed =
        _mm256_packs_epi32(PcmSum(Load(overlap + i), Load(v + i)), PcmSum(Load(overlap + i + 8), Load(v + i + 8)));
    const __m256i out = _mm256_permute4x64_epi64(packed, 0xD8);
    if (step == 1) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(pcm + i), out);
    } else if (step == 2 && i + 16 < n) {
      // The 32 samples from pcm + 2i; the last 16 values go one by one, the
      // last lane lying past the end.
      const __m256i lo = _mm256_permute4x64_epi64(out, 0x50), hi = _mm256_permute4x64_epi64(out, 0xFA);
      __m256i* p = reinterpret_cast<__m256i*>(pcm + 2 * i);
      _mm256_storeu_si256(p, _mm256_blend_epi16(_mm256_loadu_si256(p), _mm256_unpacklo_epi16(lo, lo), 0x55));
      _mm256_storeu_si256(p + 1, _mm256_blend_epi16(_mm256_loadu_si256(p + 1), _mm256_unpacklo_epi16(hi, hi), 0x55));
    } else {
      alignas(32) int16_t t[16];
      _mm256_store_si256(reinterpret_cast<__m256i*>(t), out);
      for (int k = 0; k < 16; ++k) pcm[(i + k) * step] = t[k];
    }
  }
  for (; i < n; i += 8) {
    const __m256i sum = PcmSum(Load(overlap + i), Load(v + i));
    alignas(16) int16_t t[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(t),
                    _mm_packs_epi32(_mm256_castsi256_si128(sum), _mm256_extracti128_si256(sum, 1)));
    for (int k = 0; k < 8; ++k) pcm[(i + k) * step] = t[k];
  }
}

int Headroom(const int32_t* v, int n) {
  __m256i acc = _mm256_setzero_si256();
  for (int i = 0; i < n; i += 8) {
    const __m256i x = Load(v + i);
    acc = _mm256_or_si256(acc, _mm256_xor_si256(x, _mm256_srai_epi32(x, 31)));
  }
  __m128i a = _mm_or_si128(_mm256_castsi256_si128(acc), _mm256_extracti128_si256(acc, 1));
  a = _mm_or_si128(a, _mm_shuffle_epi32(a, 0x4E));
  a = _mm_or_si128(a, _mm_shuffle_epi32(a, 0xB1));
  const uint32_t bits = static_cast<uint32_t>(_mm_cvtsi128_si32(a));
  // The top bit is clear (each value was made non-negative).
  return bits == 0 ? 31 : __builtin_clz(bits) - 1;
}

}  // namespace

void DspInitAvx2(Dsp* d) {
  d->level = kCpuAvx2;
  d->fft_radix2 = Radix2;
  d->fft_pass = FftPass;
  d->pre_rotate = PreRotate;
  d->post_rotate = PostRotate;
  d->mul_hi_r = MulHiRArray;
  d->mul_hi_r_add = MulHiRAddArray;
  d->pcm_out = PcmOut;
  d->headroom = Headroom;
}

}  // namespace aac
