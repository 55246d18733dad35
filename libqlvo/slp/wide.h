// Loops built twice, for AVX2 (QLVO_WIDE) beside the plain build, the one to run picked once by
// wideCpu(); elsewhere than x86 the plain build alone runs
#pragma once

#if defined(__x86_64__) || defined(__i386__)
#define QLVO_WIDE __attribute__((target("avx2")))
namespace qlvo {
inline bool wideCpu() {
  static const bool wide = __builtin_cpu_supports("avx2");
  return wide;
}
}  // namespace qlvo
#else
#define QLVO_WIDE
namespace qlvo {
inline bool wideCpu() { return false; }
}  // namespace qlvo
#endif
