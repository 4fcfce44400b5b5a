#ifndef ZEPHAL_UTIL_MEDIAN_H_
#define ZEPHAL_UTIL_MEDIAN_H_

#include <vector>

namespace zephal {

// The median of a non-empty list: the middle value, or the mean of the two
// middle values for an even length. Selection instead of a full sort; the
// list itself is left unchanged.
double Median(const std::vector<double>& elems);

}  // namespace zephal

#endif  // ZEPHAL_UTIL_MEDIAN_H_
