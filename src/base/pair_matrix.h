#ifndef ZEPHAL_BASE_PAIR_MATRIX_H_
#define ZEPHAL_BASE_PAIR_MATRIX_H_

// The pair table of a run: an n x n table of the verified image pairs, the
// record of the pair of image indices (row, column) with row < column sitting
// in cell (row, column); every other cell is empty. The table owns its
// records from the moment they are stored until a caller takes them out.
//
// Entries are kept in walk order, column by column (ascending) and within a
// column row by row (ascending): the order of the match files and of the
// pairs handed to the mapping stage.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>

#include "estimators/two_view_geometry.h"

namespace zephal {

// A cell of the pair table; ordered column first, then row.
struct PairCell {
  uint32_t column = 0;
  uint32_t row = 0;
};

inline bool operator<(const PairCell& a, const PairCell& b) {
  return a.column != b.column ? a.column < b.column : a.row < b.row;
}
inline bool operator==(const PairCell& a, const PairCell& b) {
  return a.column == b.column && a.row == b.row;
}

class PairMatrix {
 public:
  typedef std::map<PairCell, std::unique_ptr<TwoViewGeometry>> Entries;

  PairMatrix() = default;
  PairMatrix(const PairMatrix&) = delete;
  PairMatrix& operator=(const PairMatrix&) = delete;

  // Removes every entry and makes the table n x n.
  void Reset(size_t n);
  // Removes every entry; the size stays.
  void Clear() { entries_.clear(); }

  // n, the number of rows and of columns.
  size_t size() const { return size_; }
  // The number of stored records.
  size_t NumEntries() const { return entries_.size(); }
  bool Empty() const { return entries_.empty(); }

  // Stores the record of cell (row, column), replacing a record stored
  // there. Needs row < column < size() and a record.
  void Put(uint32_t row, uint32_t column,
           std::unique_ptr<TwoViewGeometry> geometry);

  // The record of a cell, or null for an empty one.
  const TwoViewGeometry* Find(uint32_t row, uint32_t column) const;
  TwoViewGeometry* Find(uint32_t row, uint32_t column);

  // Takes the record of a cell out (null for an empty cell); the cell is
  // empty afterwards.
  std::unique_ptr<TwoViewGeometry> Take(uint32_t row, uint32_t column);

  // The records in walk order.
  const Entries& entries() const { return entries_; }
  Entries::const_iterator begin() const { return entries_.begin(); }
  Entries::const_iterator end() const { return entries_.end(); }

 private:
  size_t size_ = 0;
  Entries entries_;
};

// The run's pair table: filled by the pair-matching stage or the loader of an
// earlier run, written by the match export and emptied by the mapping stage.
extern PairMatrix pair_matrix;

}  // namespace zephal

#endif  // ZEPHAL_BASE_PAIR_MATRIX_H_
