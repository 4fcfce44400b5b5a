#ifndef ZEPHAL_ESTIMATORS_VISIBILITY_PYRAMID_H_
#define ZEPHAL_ESTIMATORS_VISIBILITY_PYRAMID_H_

// How well a set of observations covers an image. The image is divided into
// a pyramid of ever finer square grids (level l has 2^(l+1) cells per side);
// each cell counts the points that fall into it, and the score adds the
// weight (cells per side)^2 of the level for every occupied cell. A few points
// spread over the whole image therefore score higher than many points in one
// corner. Every removal must match an earlier addition of the same position.

#include <Eigen/Core>
#include <cstdint>
#include <vector>

namespace zephal {

class VisibilityPyramid {
 public:
  // The empty pyramid: no levels, no memory; adding a point to it is a bug.
  VisibilityPyramid();
  // `num_levels` grids of zero counters over an image of width x height
  // pixels. At most 15 levels (the maximum score must fit in 64 bits).
  VisibilityPyramid(uint64_t num_levels, uint64_t width, uint64_t height);

  // Counts the pixel position (x, y) on every level.
  void AddPoint(double x, double y);
  // Takes back one earlier AddPoint of the same position.
  void RemovePoint(double x, double y);

  // The cell of (x, y) on the finest level. Positions left of or above the
  // image (or NaN) fall into the first cell, positions at or beyond its size
  // into the last.
  void CellOfPoint(double x, double y, uint64_t* column, uint64_t* row) const;

  uint64_t NumLevels() const { return pyramid_.size(); }
  uint64_t Width() const { return width_; }
  uint64_t Height() const { return height_; }

  uint64_t Score() const { return score_; }
  // The score with every cell of every level occupied.
  uint64_t MaxScore() const { return max_score_; }

 private:
  // Adds `delta` (+1 or -1) to the counters of the point's cells.
  void ChangeCount(double x, double y, int delta);

  uint64_t width_;
  uint64_t height_;
  uint64_t score_;
  uint64_t max_score_;
  // Counters of level l indexed (row, column), row along y.
  std::vector<Eigen::MatrixXi> pyramid_;
};

}  // namespace zephal

#endif  // ZEPHAL_ESTIMATORS_VISIBILITY_PYRAMID_H_
