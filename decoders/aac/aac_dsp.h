// Fixed-point kernels of the AAC filterbank, one table per decoder.
//
// DspInit fills every slot with the plain function, then with the vector
// functions of each level up to the one asked for; every function gives the
// values of its plain counterpart for any input. The decoder fills its table
// when it is created and only reads it afterwards.
#pragma once

#include <cstdint>

#include "decoders/cpu/cpu_features.h"

namespace aac {

// The first, unscaled radix-2 pass of the 512-point FFT (interleaved re, im).
typedef void (*Radix2Fn)(int32_t* x, int len);
// One radix-4 pass over len complex points of quarter length h (2 or more);
// tw holds the pass's twiddles in pass order (see Tables::pass512).
typedef void (*FftPassFn)(int32_t* x, int len, int h, const int32_t (*tw)[2]);
// DCT-IV pre-rotation of n coefficients: for k < n/2, the pair
// (in[2k], in[n-1-2k]) scaled by 2^-shift, rotated by pre[k], written to
// out[2 bitrev[k]] and out[2 bitrev[k] + 1].
typedef void (*PreRotateFn)(const int32_t* in, int n, int shift, const int32_t (*pre)[2], const uint16_t* bitrev,
                            int32_t* out);
// Post-rotation of half complex values z by post[k] into the even outputs
// ye[k] and the odd outputs yo[k], scaled back by 2^shift.
typedef void (*PostRotateFn)(const int32_t* z, int half, const int32_t (*post)[2], int shift, int32_t* ye, int32_t* yo);
// out[i] = high word of x[i] w[i], rounded, for n (a multiple of 8) values;
// MulHiRAdd adds it to acc[i] instead.
typedef void (*MulHiRFn)(int32_t* out, const int32_t* x, const int32_t* w, int n);
// Headroom of n (a multiple of 8) values: the largest h (0 to 30) such that
// every v[i] lies within [-2^(31-h), 2^(31-h)), or 31 when every value is 0
// or -1.
typedef int (*HeadroomFn)(const int32_t* v, int n);
// n (a multiple of 8) output samples: pcm[i step] = the 16-bit saturation of
// (overlap[i] + v[i] + 4) >> 3, the sum taken without overflow.
typedef void (*PcmOutFn)(int16_t* pcm, int step, const int32_t* overlap, const int32_t* v, int n);

struct Dsp {
  CpuLevel level;
  Radix2Fn fft_radix2;
  FftPassFn fft_pass;
  PreRotateFn pre_rotate;
  PostRotateFn post_rotate;
  MulHiRFn mul_hi_r;
  MulHiRFn mul_hi_r_add;
  PcmOutFn pcm_out;
  HeadroomFn headroom;
};

void DspInit(Dsp* dsp, CpuLevel level);
void DspInitPlain(Dsp* dsp);
void DspInitSse41(Dsp* dsp);
void DspInitAvx2(Dsp* dsp);

}  // namespace aac
