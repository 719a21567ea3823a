// Row kernels of the picture converters and the lens corrector, one table
// per CPU level.
//
// PictureKernelsInit fills every slot with the plain function and then with
// the vector functions of each level up to the one asked for; every
// function gives the bytes of its plain counterpart for any input.
// PictureKernelsInUse() is the table of the process, filled on first use
// from CpuLevelInUse() and only read afterwards (thread-safe).
//
// Kernels read exactly the samples they convert (the planes belong to the
// caller) and write exactly their output.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "decoders/cpu/cpu_features.h"
#include "decoders/picture/picture_convert.h"

// groups x 8 pixels of two rows that share one chroma row: y0[0 .. 8 groups)
// into d0 and, unless y1 is null, y1 into d1, with u and v [0 .. 4 groups),
// packed at the format's bytes per pixel.
typedef void (*RgbRowFn)(const uint8_t* y0, const uint8_t* y1, const uint8_t* u, const uint8_t* v, uint8_t* d0,
                         uint8_t* d1, int groups);
// pairs x (Y0, U, Y1, V) of one row.
typedef void (*Yuy2RowFn)(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* dst, int pairs);
// n samples of one plane through its table; row is the plane's width. Reads
// only inside s[0 .. readable).
typedef void (*LensPlaneFn)(const uint8_t* s, uint8_t* d, const LensMapEntry* t, size_t n, uint32_t row,
                            size_t readable);

enum RgbFormat { kRgb32 = 0, kRgb24, kRgb555, kRgb565, kRgbFormats };

struct PictureKernels {
  CpuLevel level;
  RgbRowFn rgb_row[kRgbFormats];
  Yuy2RowFn yuy2_row;
  LensPlaneFn lens_plane;
};

void PictureKernelsInit(PictureKernels* k, CpuLevel level);
const PictureKernels& PictureKernelsInUse();

// One level's own functions over a table filled for the levels below.
void PictureKernelsInitPlain(PictureKernels* k);
void PictureKernelsInitSse2(PictureKernels* k);
void PictureKernelsInitAvx2(PictureKernels* k);
