// The kernel table for a CPU level: plain functions first, then each level's
// own functions over them.
#include "h264_dsp.h"

namespace h264 {

void DspInit(Dsp* dsp, CpuLevel level) {
  DspInitPlain(dsp);
#if defined(__i386__) || defined(__x86_64__)
  if (level >= kCpuSse2) DspInitSse2(dsp);
  if (level >= kCpuSsse3) DspInitSsse3(dsp);
  if (level >= kCpuAvx2) DspInitAvx2(dsp);
#endif
}

}  // namespace h264
