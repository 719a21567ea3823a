// The converters' kernel tables: plain functions first, then each level's.
#include "picture_kernels.h"

void PictureKernelsInit(PictureKernels* k, CpuLevel level) {
  PictureKernelsInitPlain(k);
#if defined(__i386__) || defined(__x86_64__)
  if (level >= kCpuSse2) PictureKernelsInitSse2(k);
  if (level >= kCpuAvx2) PictureKernelsInitAvx2(k);
#endif
}

namespace {

struct InUse {
  PictureKernels k;
  InUse() { PictureKernelsInit(&k, CpuLevelInUse()); }
};

}  // namespace

const PictureKernels& PictureKernelsInUse() {
  static const InUse in_use;
  return in_use.k;
}
