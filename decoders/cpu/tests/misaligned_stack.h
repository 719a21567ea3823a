// Test helper: runs a function on a stack aligned to 8 bytes but not to 16,
// as Windows may enter a 32-bit program's threads and callbacks (it keeps
// only 4-byte alignment). The decoders' code built for SSE2 keeps vectors in
// 16-byte stack slots, so an entry point that does not realign the stack
// faults there. On other processors a plain call. Threads: any.
#pragma once

#include <functional>

namespace misaligned_stack {

inline void Run(void* fn) { (*static_cast<const std::function<void()>*>(fn))(); }

inline void Call(const std::function<void()>& fn) {
#if defined(__i386__)
#if defined(__SSE__)
#define MISALIGNED_STACK_XMM , "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7"
#else
#define MISALIGNED_STACK_XMM  // this code keeps nothing in vector registers
#endif
  void* arg = const_cast<std::function<void()>*>(&fn);
  void (*run)(void*) = Run;
  // At the call esp is 8 bytes past a 16-byte boundary; esi (callee-saved)
  // keeps the caller's esp.
  __asm__ volatile(
      "movl %%esp, %%esi\n\t"
      "andl $-16, %%esp\n\t"
      "subl $4, %%esp\n\t"
      "pushl %[arg]\n\t"
      "call *%[run]\n\t"
      "movl %%esi, %%esp\n\t"
      :
      : [arg] "r"(arg), [run] "r"(run)
      : "esi", "eax", "ecx", "edx", "memory", "cc" MISALIGNED_STACK_XMM);
#undef MISALIGNED_STACK_XMM
#else
  fn();
#endif
}

}  // namespace misaligned_stack
