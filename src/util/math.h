#ifndef ZEPHAL_UTIL_MATH_H_
#define ZEPHAL_UTIL_MATH_H_

// Small integer maths shared by the samplers and the mapper.

#include <cstdint>

namespace zephal {

// The number of k-element subsets of an n-element set: 1 for k = 0, 0 for
// k > n. Exact whenever the result fits in 64 bits; larger results saturate
// at the largest 64-bit value instead of wrapping, so that counts of
// combinations used as trial limits stay meaningful.
uint64_t BinomialCoefficient(uint64_t n, uint64_t k);

}  // namespace zephal

#endif  // ZEPHAL_UTIL_MATH_H_
