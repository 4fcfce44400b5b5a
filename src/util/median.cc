#include "util/median.h"

#include <glog/logging.h>

#include <algorithm>

namespace zephal {

double Median(const std::vector<double>& elems) {
  CHECK(!elems.empty());
  std::vector<double> ordered = elems;
  const size_t mid = ordered.size() / 2;
  std::nth_element(ordered.begin(), ordered.begin() + mid, ordered.end());
  const double upper = ordered[mid];
  if (ordered.size() % 2 == 1) {
    return upper;
  }
  // nth_element leaves no larger value before mid, so the lower middle value
  // is the largest of them.
  const double lower =
      *std::max_element(ordered.begin(), ordered.begin() + mid);
  return (upper + lower) * 0.5;
}

}  // namespace zephal
