/*
 * Encodes an unordered image pair as kMaxNumImages·smaller + larger and decodes it by remainder
 * and quotient: (7, 3) gives 2147483647·3 + 7, and splitting returns 3 and then 7.
 */
#include "base/pair_id.h"

#include <glog/logging.h>

#include <algorithm>

namespace zephal {

image_pair_t ComposePairId(const image_t image_id1, const image_t image_id2) {
  CHECK_LT(image_id1, kMaxNumImages);
  CHECK_LT(image_id2, kMaxNumImages);
  const uint64_t smaller = std::min(image_id1, image_id2);
  const uint64_t larger = std::max(image_id1, image_id2);
  return kMaxNumImages * smaller + larger;
}

void SplitPairId(const image_pair_t pair_id, image_t* image_id1,
                 image_t* image_id2) {
  // Because the larger id is below kMaxNumImages, the remainder is exactly that id.
  const uint64_t larger = pair_id % kMaxNumImages;
  *image_id1 = static_cast<image_t>((pair_id - larger) / kMaxNumImages);
  *image_id2 = static_cast<image_t>(larger);
  CHECK_LT(*image_id1, kMaxNumImages);
  CHECK_LT(*image_id2, kMaxNumImages);
}

}  // namespace zephal
