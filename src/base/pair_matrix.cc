/*
 * Keeps verified two-view records in a map keyed by (column, row), so iteration runs column by
 * column. Put checks the upper-triangle bounds and takes ownership, Find lends a pointer or null,
 * and Take hands ownership back and leaves the cell empty.
 */
#include "base/pair_matrix.h"

#include <glog/logging.h>

#include <utility>

namespace zephal {

PairMatrix pair_matrix;

void PairMatrix::Reset(size_t n) {
  entries_.clear();
  size_ = n;
}

void PairMatrix::Put(uint32_t row, uint32_t column,
                     std::unique_ptr<TwoViewGeometry> geometry) {
  CHECK_LT(row, column);
  CHECK_LT(column, size_);
  CHECK(geometry != nullptr);
  // Putting the column first in the key is what gives the walk order. Assigning over an existing
  // record destroys the old one.
  entries_[PairCell{column, row}] = std::move(geometry);
}

const TwoViewGeometry* PairMatrix::Find(uint32_t row, uint32_t column) const {
  const auto it = entries_.find(PairCell{column, row});
  return it == entries_.end() ? nullptr : it->second.get();
}

TwoViewGeometry* PairMatrix::Find(uint32_t row, uint32_t column) {
  const auto it = entries_.find(PairCell{column, row});
  return it == entries_.end() ? nullptr : it->second.get();
}

std::unique_ptr<TwoViewGeometry> PairMatrix::Take(uint32_t row,
                                                  uint32_t column) {
  const auto it = entries_.find(PairCell{column, row});
  if (it == entries_.end()) return nullptr;
  std::unique_ptr<TwoViewGeometry> geometry = std::move(it->second);
  entries_.erase(it);
  return geometry;
}

}  // namespace zephal
