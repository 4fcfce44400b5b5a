#ifndef ZEPHAL_BASE_PAIR_ID_H_
#define ZEPHAL_BASE_PAIR_ID_H_

// One 64-bit id per unordered pair of images, under which the scene graph,
// the reconstruction and the mapper keep their per-pair data:
//
//   pair id = kMaxNumImages * min(id1, id2) + max(id1, id2)
//
// so (3, 7) and (7, 3) name the same pair, and splitting gives the smaller id
// first. Both ids must be below kMaxNumImages (2^31 - 1).

#include <cstdint>

#include "util/types.h"

namespace zephal {

const uint64_t kMaxNumImages = 2147483647;

image_pair_t ComposePairId(image_t image_id1, image_t image_id2);

// The two ids of a pair, smaller first.
void SplitPairId(image_pair_t pair_id, image_t* image_id1, image_t* image_id2);

// Whether the pair is given in descending order of ids, that is with the
// order opposite to the one SplitPairId returns.
inline bool IsImagePairReversed(image_t image_id1, image_t image_id2) {
  return image_id1 > image_id2;
}

}  // namespace zephal

#endif  // ZEPHAL_BASE_PAIR_ID_H_
