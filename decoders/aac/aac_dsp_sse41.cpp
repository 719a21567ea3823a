// SSE4.1 filterbank kernels: signed 32 x 32 -> 64-bit products two at a time
// (pmuldq), rounded as the plain kernels round them; for processors without
// AVX2. Compiled with -msse4.1; only intrinsics and this file's own
// functions are used.
#include <smmintrin.h>

#include <cstring>

#include "aac_dsp.h"

namespace aac {
namespace {

inline __m128i Load(const int32_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void Store(int32_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
inline __m128i Odd(__m128i v) { return _mm_srli_epi64(v, 32); }  // odd lanes to the even ones

// (a b + 2^31) >> 32 of the even lanes, in the even lanes (odd lanes 0).
inline __m128i HiR(__m128i a, __m128i b) {
  return _mm_srli_epi64(_mm_add_epi64(_mm_mul_epi32(a, b), _mm_set1_epi64x(INT64_C(1) << 31)), 32);
}
// (a w + 2^32) >> 33 of the even lanes.
inline __m128i Quart(__m128i a, __m128i w) {
  return _mm_srai_epi32(_mm_srli_epi64(_mm_add_epi64(_mm_mul_epi32(a, w), _mm_set1_epi64x(INT64_C(1) << 32)), 32), 1);
}
inline __m128i Pairs(__m128i a, __m128i b) { return _mm_or_si128(a, _mm_slli_epi64(b, 32)); }
// Odd 32-bit lanes from b, even ones from a.
inline __m128i BlendOdd(__m128i a, __m128i b) { return _mm_blend_epi16(a, b, 0xCC); }

// Two complex products b w, each term a MulQuarter.
inline __m128i ComplexQuarter(__m128i b, __m128i w) {
  const __m128i bo = Odd(b), wo = Odd(w);
  return Pairs(_mm_sub_epi32(Quart(b, w), Quart(bo, wo)), _mm_add_epi32(Quart(b, wo), Quart(bo, w)));
}

void FftPass(int32_t* x, int len, int h, const int32_t (*tw)[2]) {
  const __m128i two = _mm_set1_epi32(2);
  for (int j = 0; j < len; j += 4 * h) {
    int32_t* p0 = x + 2 * j;
    int32_t* p1 = p0 + 2 * h;
    int32_t* p2 = p1 + 2 * h;
    int32_t* p3 = p2 + 2 * h;
    for (int k = 0; k < h; k += 2) {
      const __m128i a0 = _mm_srai_epi32(_mm_add_epi32(Load(p0 + 2 * k), two), 2);
      const __m128i x1 = ComplexQuarter(Load(p1 + 2 * k), Load(tw[k]));
      const __m128i x2 = ComplexQuarter(Load(p2 + 2 * k), Load(tw[h + k]));
      const __m128i x3 = ComplexQuarter(Load(p3 + 2 * k), Load(tw[2 * h + k]));
      const __m128i t0 = _mm_add_epi32(a0, x1), t1 = _mm_sub_epi32(a0, x1);
      const __m128i t2 = _mm_add_epi32(x2, x3), t3 = _mm_sub_epi32(x2, x3);
      Store(p0 + 2 * k, _mm_add_epi32(t0, t2));
      Store(p2 + 2 * k, _mm_sub_epi32(t0, t2));
      // t1 - i t3 = (t1r + t3i, t1i - t3r), t1 + i t3 = (t1r - t3i, t1i + t3r).
      const __m128i s3 = _mm_shuffle_epi32(t3, 0xB1);
      const __m128i u = _mm_add_epi32(t1, s3), v = _mm_sub_epi32(t1, s3);
      Store(p1 + 2 * k, BlendOdd(u, v));
      Store(p3 + 2 * k, BlendOdd(v, u));
    }
  }
}

void Radix2(int32_t* x, int len) {
  for (int i = 0; i < 2 * len; i += 4) {
    const __m128i v = Load(x + i);
    const __m128i sw = _mm_shuffle_epi32(v, 0x4E);  // (b, a)
    Store(x + i, _mm_blend_epi16(_mm_add_epi32(v, sw), _mm_sub_epi32(sw, v), 0xF0));
  }
}

inline __m128i Scale(__m128i v, int shift) {
  return shift >= 0 ? _mm_sra_epi32(v, _mm_cvtsi32_si128(shift)) : _mm_sll_epi32(v, _mm_cvtsi32_si128(-shift));
}

void PreRotate(const int32_t* in, int n, int shift, const int32_t (*pre)[2], const uint16_t* bitrev, int32_t* out) {
  for (int k = 0; k < n / 2; k += 2) {
    const __m128i a = Scale(Load(in + 2 * k), shift);
    const __m128i b = Scale(_mm_shuffle_epi32(Load(in + n - 4 - 2 * k), 0x1B), shift);
    const __m128i cs = Load(pre[k]), s = Odd(cs);
    alignas(16) int32_t v[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(v),
                    Pairs(_mm_sub_epi32(HiR(a, cs), HiR(b, s)), _mm_add_epi32(HiR(a, s), HiR(b, cs))));
    std::memcpy(out + 2 * bitrev[k], v, 8);
    std::memcpy(out + 2 * bitrev[k + 1], v + 2, 8);
  }
}

void PostRotate(const int32_t* z, int half, const int32_t (*post)[2], int shift, int32_t* ye_out, int32_t* yo_out) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i count = _mm_cvtsi32_si128(shift > 0 ? shift : -shift);
  const __m128i count1 = _mm_cvtsi32_si128(shift < 0 ? -shift - 1 : 0);
  const __m128i hi = _mm_set1_epi32(shift > 0 ? (1 << (30 - shift)) : 0);
  const __m128i lo = _mm_sub_epi32(zero, hi);
  const __m128i one = _mm_set1_epi32(1);
  for (int k = 0; k < half; k += 2) {
    const __m128i zz = Load(z + 2 * k), zo = Odd(zz);
    const __m128i cs = Load(post[k]), s = Odd(cs);
    __m128i ye = _mm_sub_epi32(HiR(zz, cs), HiR(zo, s));
    __m128i yo = _mm_sub_epi32(zero, _mm_add_epi32(HiR(zz, s), HiR(zo, cs)));
    if (shift > 0) {
      ye = _mm_sll_epi32(_mm_min_epi32(_mm_max_epi32(ye, lo), hi), count);
      yo = _mm_sll_epi32(_mm_min_epi32(_mm_max_epi32(yo, lo), hi), count);
    } else if (shift < 0) {
      ye = _mm_add_epi32(_mm_sra_epi32(ye, count), _mm_and_si128(_mm_sra_epi32(ye, count1), one));
      yo = _mm_add_epi32(_mm_sra_epi32(yo, count), _mm_and_si128(_mm_sra_epi32(yo, count1), one));
    }
    // The even lanes hold the two results.
    _mm_storel_epi64(reinterpret_cast<__m128i*>(ye_out + k), _mm_shuffle_epi32(ye, 0x08));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(yo_out + k), _mm_shuffle_epi32(yo, 0x08));
  }
}

inline __m128i HiR4(__m128i x, __m128i w) { return BlendOdd(HiR(x, w), _mm_slli_epi64(HiR(Odd(x), Odd(w)), 32)); }

void MulHiRArray(int32_t* out, const int32_t* x, const int32_t* w, int n) {
  for (int i = 0; i < n; i += 4) Store(out + i, HiR4(Load(x + i), Load(w + i)));
}
void MulHiRAddArray(int32_t* acc, const int32_t* x, const int32_t* w, int n) {
  for (int i = 0; i < n; i += 4) Store(acc + i, _mm_add_epi32(Load(acc + i), HiR4(Load(x + i), Load(w + i))));
}

// (o + v + 4) >> 3 without a 33-bit sum: with a = o >> 1, b = v >> 1 and
// m = a + b it is (m + 2 + (o & v & 1)) >> 2, taken as (m >> 2) plus the
// carry of the low two bits.
inline __m128i PcmSum(__m128i o, __m128i v) {
  const __m128i m = _mm_add_epi32(_mm_srai_epi32(o, 1), _mm_srai_epi32(v, 1));
  const __m128i c = _mm_add_epi32(_mm_and_si128(_mm_and_si128(o, v), _mm_set1_epi32(1)), _mm_set1_epi32(2));
  return _mm_add_epi32(_mm_srai_epi32(m, 2), _mm_srai_epi32(_mm_add_epi32(_mm_and_si128(m, _mm_set1_epi32(3)), c), 2));
}

void PcmOut(int16_t* pcm, int step, const int32_t* overlap, const int32_t* v, int n) {
  for (int i = 0; i < n; i += 8) {
    const __m128i out =
        _mm_packs_epi32(PcmSum(Load(overlap + i), Load(v + i)), PcmSum(Load(overlap + i + 4), Load(v + i + 4)));
    if (step == 1) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(pcm + i), out);
    } else if (step == 2 && i + 8 < n) {
      // Into the even 16-bit lanes of the 16 samples from pcm + 2i; the
      // last 8 values go one by one, the last lane lying past the end.
      __m128i* p = reinterpret_cast<__m128i*>(pcm + 2 * i);
      _mm_storeu_si128(p, _mm_blend_epi16(_mm_loadu_si128(p), _mm_unpacklo_epi16(out, out), 0x55));
      _mm_storeu_si128(p + 1, _mm_blend_epi16(_mm_loadu_si128(p + 1), _mm_unpackhi_epi16(out, out), 0x55));
    } else {
      alignas(16) int16_t t[8];
      _mm_store_si128(reinterpret_cast<__m128i*>(t), out);
      for (int k = 0; k < 8; ++k) pcm[(i + k) * step] = t[k];
    }
  }
}

}  // namespace

void DspInitSse41(Dsp* d) {
  d->level = kCpuSse41;
  d->fft_radix2 = Radix2;
  d->fft_pass = FftPass;
  d->pre_rotate = PreRotate;
  d->post_rotate = PostRotate;
  d->mul_hi_r = MulHiRArray;
  d->mul_hi_r_add = MulHiRAddArray;
  d->pcm_out = PcmOut;
}

}  // namespace aac
