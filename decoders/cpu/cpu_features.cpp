// CPU feature detection by cpuid (and xgetbv for the AVX register state).
#include "cpu_features.h"

#include <stdlib.h>
#include <string.h>

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#define LUMIVEX_CPU_X86 1
#endif

namespace {

#if LUMIVEX_CPU_X86
// The register state the operating system saves on a switch (XCR0).
unsigned long long Xcr0() {
  unsigned lo, hi;
  __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
  return (static_cast<unsigned long long>(hi) << 32) | lo;
}
#endif

CpuLevel Detect() {
#if LUMIVEX_CPU_X86
  unsigned a, b, c, d;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return kCpuPlain;
  const bool sse2 = d & (1u << 26), ssse3 = c & (1u << 9), sse41 = c & (1u << 19);
  const bool osxsave = c & (1u << 27), avx = c & (1u << 28);
  if (!sse2) return kCpuPlain;
  if (!ssse3) return kCpuSse2;
  if (!sse41) return kCpuSsse3;
  // AVX2 needs the XMM and YMM state saved by the system (XCR0 bits 1, 2).
  if (osxsave && avx && (Xcr0() & 6) == 6 && __get_cpuid_max(0, nullptr) >= 7) {
    __cpuid_count(7, 0, a, b, c, d);
    if (b & (1u << 5)) return kCpuAvx2;
  }
  return kCpuSse41;
#else
  return kCpuPlain;
#endif
}

}  // namespace

CpuLevel CpuLevelSupported() {
  static const CpuLevel level = Detect();
  return level;
}

CpuLevel CpuLevelInUse() {
  CpuLevel level = CpuLevelSupported();
  const char* cap = getenv("LUMIVEX_CPU_LEVEL");
  if (!cap) return level;
  for (int l = 0; l < kCpuLevelCount; ++l)
    if (strcmp(cap, CpuLevelName(static_cast<CpuLevel>(l))) == 0 && l < level) return static_cast<CpuLevel>(l);
  return level;
}

const char* CpuLevelName(CpuLevel level) {
  switch (level) {
    case kCpuPlain:
      return "plain";
    case kCpuSse2:
      return "sse2";
    case kCpuSsse3:
      return "ssse3";
    case kCpuSse41:
      return "sse4.1";
    case kCpuAvx2:
      return "avx2";
    default:
      return "?";
  }
}
