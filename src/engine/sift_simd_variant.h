#ifndef ZEPHAL_ENGINE_SIFT_SIMD_VARIANT_H_
#define ZEPHAL_ENGINE_SIFT_SIMD_VARIANT_H_

// The instruction sets the SIFT kit's hot loops (the blur, the gradient
// window, the descriptor) are compiled for, and the choice between them.
// Each loop is compiled twice: for the build's baseline (SSE2 on x86-64)
// and for AVX2, where the same vector operations in the wider encoding (no
// fused multiply-add) give the same bits sooner.
//
// The processor is asked once, at the first use, not by the loader: a
// load-time resolver (target_clones) runs before a sanitizer's runtime is
// ready, and crashed the ThreadSanitizer build of every program holding one
// before its main.
//
// A loop is written once, as a lambda marked ZEPHAL_SIMD_BODY and run by
// RunSimdVariant:
//
//   RunSimdVariant(variant, [&]() ZEPHAL_SIMD_BODY { ... });
//
// The mark makes the compiler inline the lambda into each variant's caller,
// so that each copy is compiled in that caller's instruction set.

#include <glog/logging.h>

#include <cstdint>

#define ZEPHAL_SIMD_BODY __attribute__((always_inline))

namespace zephal {

enum class SimdVariant { kBaseline, kAvx2 };

// AVX2 where the processor has it, the baseline elsewhere (asked once).
SimdVariant ProcessorSimdVariant();

// How many bodies RunSimdVariant has run as compiled for each variant on
// the calling thread, so that a test sees which variant ran. Counted per
// thread, so that the threads of a pool never share the counter's cache
// line.
struct SimdVariantRuns {
  int64_t baseline = 0;
  int64_t avx2 = 0;
};

namespace simd_variant_internal {

inline thread_local SimdVariantRuns runs_of_thread;

// Each counts its own runs: a dispatch that picked the wrong one shows.
#if defined(__x86_64__) || defined(__i386__)
template <typename Body>
__attribute__((target("avx2"))) void RunAvx2(const Body& body) {
  ++runs_of_thread.avx2;
  body();
}
#endif

template <typename Body>
void RunBaseline(const Body& body) {
  ++runs_of_thread.baseline;
  body();
}

}  // namespace simd_variant_internal

inline SimdVariantRuns SimdVariantRunsOfThisThread() {
  return simd_variant_internal::runs_of_thread;
}

// Runs `body` as compiled for `variant`, which the processor must have.
template <typename Body>
void RunSimdVariant(const SimdVariant variant, const Body& body) {
  if (variant == SimdVariant::kBaseline) {
    simd_variant_internal::RunBaseline(body);
    return;
  }
  CHECK(ProcessorSimdVariant() == SimdVariant::kAvx2)
      << "the AVX2 variant on a processor without AVX2";
#if defined(__x86_64__) || defined(__i386__)
  simd_variant_internal::RunAvx2(body);
#endif
}

}  // namespace zephal

#endif  // ZEPHAL_ENGINE_SIFT_SIMD_VARIANT_H_
