// Which vector instruction sets the decoders and converters may use.
//
// Each decoder fills its kernel tables once, when it is created, from
// CpuLevelInUse(); the plain functions are always built and take over every
// slot no faster function fills. Levels are cumulative: a level includes the
// ones below it. Thread-safe: detection has no shared state but its result.
#pragma once

enum CpuLevel : int {
  kCpuPlain = 0,  // plain C++ only
  kCpuSse2 = 1,   // the floor of the 32-bit program
  kCpuSsse3 = 2,
  kCpuSse41 = 3,
  kCpuAvx2 = 4,  // AVX2 with the operating system saving the 256-bit registers
  kCpuLevelCount = 5,
};

// The highest level this processor (and its operating system) supports.
CpuLevel CpuLevelSupported();

// CpuLevelSupported(), lowered by the environment variable LUMIVEX_CPU_LEVEL
// when it names a lower level ("plain", "sse2", "ssse3", "sse4.1", "avx2"),
// so that tests and benchmarks can run a program on the plain or an
// intermediate set of kernels. A higher or unknown name changes nothing.
CpuLevel CpuLevelInUse();

// "plain", "sse2", "ssse3", "sse4.1" or "avx2".
const char* CpuLevelName(CpuLevel level);
