#ifndef ZEPHAL_UTIL_VECTOR_UTILS_H_
#define ZEPHAL_UTIL_VECTOR_UTILS_H_

#include <algorithm>
#include <vector>

namespace zephal {

// Whether two neighbouring entries of the list are equal. The list is not
// sorted first: equal entries that are not neighbours are not detected.
template <typename T>
bool VectorContainsDuplicateValues(const std::vector<T>& vector) {
  return std::adjacent_find(vector.begin(), vector.end()) != vector.end();
}

}  // namespace zephal

#endif  // ZEPHAL_UTIL_VECTOR_UTILS_H_
