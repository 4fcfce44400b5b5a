/*
 * Picks the instruction set for the SIMD loops, asking the processor only once per program on x86.
 */
#include "engine/sift_simd_variant.h"

namespace zephal {

SimdVariant ProcessorSimdVariant() {
#if defined(__x86_64__) || defined(__i386__)
  static const SimdVariant variant = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") ? SimdVariant::kAvx2
                                          : SimdVariant::kBaseline;
  }();
  return variant;
#else
  return SimdVariant::kBaseline;
#endif
}

}  // namespace zephal
