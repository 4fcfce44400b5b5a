#include "util/math.h"

#include <limits>

namespace zephal {

uint64_t BinomialCoefficient(uint64_t n, uint64_t k) {
  if (k > n) {
    return 0;
  }
  // C(n, k) = C(n, n - k); the smaller k takes fewer steps.
  if (k > n - k) {
    k = n - k;
  }
  constexpr uint64_t kLargest = std::numeric_limits<uint64_t>::max();
  // After step i the value is C(n - k + i, i), which only grows with i, so
  // once it exceeds 64 bits the final result does too. Each step multiplies
  // before it divides, which keeps every division exact; the 128-bit product
  // cannot overflow.
  unsigned __int128 value = 1;
  for (uint64_t i = 1; i <= k; ++i) {
    value = value * (n - k + i) / i;
    if (value > kLargest) {
      return kLargest;
    }
  }
  return static_cast<uint64_t>(value);
}

}  // namespace zephal
