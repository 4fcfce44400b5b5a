#ifndef ZEPHAL_ENGINE_SIFT_SIMD_H_
#define ZEPHAL_ENGINE_SIFT_SIMD_H_

// Four floats at once through the compiler's generic vectors: SSE2 on any
// x86-64 (the default build's baseline), NEON on ARM, plain scalar code
// where the target has no vectors. Every lane is computed by the same
// operations in the same order as a scalar loop over the lanes would, so
// results do not depend on the target.

#include <cmath>
#include <cstring>

namespace zephal {
namespace simd {

constexpr int kLanes = 4;
typedef float Floats __attribute__((vector_size(kLanes * sizeof(float))));
typedef int Ints __attribute__((vector_size(kLanes * sizeof(int))));

inline Floats Load(const float* p) {
  Floats v;
  std::memcpy(&v, p, sizeof(v));
  return v;
}

inline void Store(float* p, Floats v) { std::memcpy(p, &v, sizeof(v)); }

inline Floats Splat(float x) { return Floats{x, x, x, x}; }

// Lanes of `yes` where `mask` is set, of `no` elsewhere.
inline Floats Select(Ints mask, Floats yes, Floats no) {
  return reinterpret_cast<Floats>((reinterpret_cast<Ints>(yes) & mask) |
                                  (reinterpret_cast<Ints>(no) & ~mask));
}

inline Floats Abs(Floats v) {
  return reinterpret_cast<Floats>(
      reinterpret_cast<Ints>(v) &
      Ints{0x7fffffff, 0x7fffffff, 0x7fffffff, 0x7fffffff});
}

inline Floats Sqrt(Floats v) {
#ifdef __SSE__
  return __builtin_ia32_sqrtps(v);
#else
  return Floats{std::sqrt(v[0]), std::sqrt(v[1]), std::sqrt(v[2]),
                std::sqrt(v[3])};
#endif
}

// The largest whole numbers not above the lanes (|v| < 2^31).
inline Floats Floor(Floats v) {
  const Floats truncated =
      __builtin_convertvector(__builtin_convertvector(v, Ints), Floats);
  return Select(truncated > v, truncated - Splat(1.0f), truncated);
}

// e^v for v in [-80, 0], within 2e-7 relative: 2^n times a polynomial of
// the rest, |rest| <= ln 2 / 2.
inline Floats ExpNonPositive(Floats v) {
  const Floats x = Select(v < Splat(-80.0f), Splat(-80.0f), v);
  const Floats n = Floor(x * Splat(1.44269504f) + Splat(0.5f));
  // ln 2 in two parts, so that x - n ln 2 keeps its low bits.
  const Floats r = x - n * Splat(0.693145752f) - n * Splat(1.42860677e-6f);
  Floats p = Splat(1.0f / 720);
  p = p * r + Splat(1.0f / 120);
  p = p * r + Splat(1.0f / 24);
  p = p * r + Splat(1.0f / 6);
  p = p * r + Splat(0.5f);
  p = p * r + Splat(1.0f);
  p = p * r + Splat(1.0f);
  const Ints exponent =
      (__builtin_convertvector(n, Ints) + Ints{127, 127, 127, 127}) << 23;
  return p * reinterpret_cast<Floats>(exponent);
}

// True when any lane of a comparison's mask is set.
inline bool Any(Ints mask) {
  return (mask[0] | mask[1] | mask[2] | mask[3]) != 0;
}

}  // namespace simd
}  // namespace zephal

#endif  // ZEPHAL_ENGINE_SIFT_SIMD_H_
