#include "estimators/visibility_pyramid.h"

#include <glog/logging.h>

#include <cmath>

namespace zephal {
namespace {

// The cell of a coordinate along one side of `num_cells` cells. Clamped in
// floating point, before the conversion, so that positions outside the image
// or NaN never reach an out-of-range (undefined) integer conversion.
uint64_t CellIndex(const double coordinate, const uint64_t size,
                   const uint64_t num_cells) {
  const double scaled =
      static_cast<double>(num_cells) * coordinate / static_cast<double>(size);
  if (!(scaled >= 0)) {
    return 0;
  }
  if (scaled >= static_cast<double>(num_cells - 1)) {
    return num_cells - 1;
  }
  return static_cast<uint64_t>(scaled);
}

uint64_t CellsPerSide(const uint64_t level) { return uint64_t{2} << level; }

}  // namespace

VisibilityPyramid::VisibilityPyramid() : VisibilityPyramid(0, 0, 0) {}

VisibilityPyramid::VisibilityPyramid(const uint64_t num_levels,
                                     const uint64_t width,
                                     const uint64_t height)
    : width_(width), height_(height), score_(0), max_score_(0) {
  CHECK_LE(num_levels, 15);
  pyramid_.resize(num_levels);
  for (uint64_t level = 0; level < num_levels; ++level) {
    const uint64_t dim = CellsPerSide(level);
    pyramid_[level].setZero(dim, dim);
    max_score_ += dim * dim * dim * dim;
  }
}

void VisibilityPyramid::AddPoint(const double x, const double y) {
  ChangeCount(x, y, +1);
}

void VisibilityPyramid::RemovePoint(const double x, const double y) {
  ChangeCount(x, y, -1);
}

void VisibilityPyramid::ChangeCount(const double x, const double y,
                                    const int delta) {
  CHECK_GT(pyramid_.size(), 0);
  uint64_t column, row;
  CellOfPoint(x, y, &column, &row);
  // A cell counts towards the score when its counter moves from 0 to 1 and
  // stops counting when it moves from 1 back to 0.
  const int occupied_count = delta > 0 ? 1 : 0;
  for (uint64_t level = pyramid_.size(); level-- > 0;) {
    int& count = pyramid_[level](row, column);
    count += delta;
    if (count == occupied_count) {
      const uint64_t dim = CellsPerSide(level);
      if (delta > 0) {
        score_ += dim * dim;
      } else {
        score_ -= dim * dim;
      }
    }
    column >>= 1;
    row >>= 1;
  }
  CHECK_LE(score_, max_score_);
}

void VisibilityPyramid::CellOfPoint(const double x, const double y,
                                    uint64_t* column, uint64_t* row) const {
  CHECK_GT(width_, 0);
  CHECK_GT(height_, 0);
  const uint64_t num_cells = uint64_t{1} << pyramid_.size();
  *column = CellIndex(x, width_, num_cells);
  *row = CellIndex(y, height_, num_cells);
}

}  // namespace zephal
