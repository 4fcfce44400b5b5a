#include "engine/epipolar_filtered_match.h"

#include <glog/logging.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "estimators/two_view_geometric_error.h"

namespace zephal {
namespace {

// Scores rows of the matrix with the halves of the geometric error of
// image 2 prepared once.
class ScoreRows {
 public:
  ScoreRows(const double max_error, const FeatureKeypoints& keypoints1,
            const FeatureKeypoints& keypoints2,
            const FeatureDescriptors& descriptors1,
            const FeatureDescriptors& descriptors2,
            const TwoViewGeometry& geometry)
      : max_squared_error_(max_error * max_error),
        keypoints1_(keypoints1),
        descriptors1_(descriptors1),
        descriptors2_(descriptors2),
        error_(geometry) {
    CHECK_EQ(static_cast<size_t>(descriptors1.rows()), keypoints1.size());
    CHECK_EQ(static_cast<size_t>(descriptors2.rows()), keypoints2.size());
    CHECK_EQ(descriptors1.cols(), descriptors2.cols());
    if (error_.HasModel()) {
      second_points_.reserve(keypoints2.size());
      for (const FeatureKeypoint& keypoint : keypoints2) {
        second_points_.push_back(error_.PrepareSecond(keypoint));
      }
    }
  }

  bool HasModel() const { return error_.HasModel(); }

  DescriptorScoreMatrix Rows(const size_t first_row,
                             const size_t num_rows) const {
    CHECK_LE(first_row + num_rows, keypoints1_.size());
    const Eigen::Index num_cols = descriptors2_.rows();
    DescriptorScoreMatrix scores =
        DescriptorScoreMatrix::Zero(num_rows, num_cols);
    for (size_t i = 0; i < num_rows; ++i) {
      VisitRow(first_row + i,
               [&](Eigen::Index col, float score) { scores(i, col) = score; });
    }
    return scores;
  }

  // Calls visit(column, score) for every entry of the row within the
  // geometric limit, in column order; every other entry is 0.
  template <typename Visit>
  void VisitRow(const size_t row, Visit visit) const {
    if (!error_.HasModel()) return;
    const Eigen::Index num_cols = descriptors2_.rows();
    // Only the few pairs near each other's epipolar lines need their dot
    // product, so it is taken entry by entry after the geometric test.
    const TwoViewGeometricError::FirstPoint first =
        error_.PrepareFirst(keypoints1_[row]);
    for (Eigen::Index col = 0; col < num_cols; ++col) {
      const float error = error_.SquaredError(first, second_points_[col]);
      if (static_cast<double>(error) <= max_squared_error_) {
        visit(col, descriptors1_.row(row).dot(descriptors2_.row(col)));
      }
    }
  }

 private:
  const double max_squared_error_;
  const FeatureKeypoints& keypoints1_;
  const FeatureDescriptors& descriptors1_;
  const FeatureDescriptors& descriptors2_;
  const TwoViewGeometricError error_;
  std::vector<TwoViewGeometricError::SecondPoint> second_points_;
};

// The best and second-best value of a row or column, scanned in order: a
// value above the best pushes it down to second, else a value above the
// second replaces it. Equal values therefore end up as best and second.
struct BestTwo {
  void Add(const float value, const int32_t index) {
    if (value > best) {
      second = best;
      best = value;
      best_index = index;
    } else if (value > second) {
      second = value;
    }
  }

  // The index of the best value when it is a match, else -1.
  int32_t Match(const float ratio, const float max_distance) const {
    if (!(best > 0.0f) || best == second) {
      return -1;
    }
    const float best_angle = std::acos(std::min(best, 1.0f));
    if (best_angle > max_distance) {
      return -1;
    }
    const float second_angle = std::acos(std::min(second, 1.0f));
    if (best_angle >= ratio * second_angle) {
      return -1;
    }
    return best_index;
  }

  float best = 0.0f;
  float second = 0.0f;
  int32_t best_index = -1;
};

// Mutual best matches of a score matrix given in blocks of rows, top to
// bottom: rows are decided block by block, columns once all rows are seen.
class MutualBestMatches {
 public:
  MutualBestMatches(const size_t num_rows, const size_t num_cols,
                    const double ratio, const double max_distance)
      : ratio_(static_cast<float>(ratio)),
        max_distance_(static_cast<float>(max_distance)),
        row_matches_(num_rows, -1),
        columns_(num_cols) {}

  void AddRows(const size_t first_row, const DescriptorScoreMatrix& rows) {
    CHECK_EQ(static_cast<size_t>(rows.cols()), columns_.size());
    for (Eigen::Index i = 0; i < rows.rows(); ++i) {
      const int32_t row = static_cast<int32_t>(first_row + i);
      BestTwo best_of_row;
      for (Eigen::Index col = 0; col < rows.cols(); ++col) {
        const float value = rows(i, col);
        best_of_row.Add(value, static_cast<int32_t>(col));
        columns_[col].Add(value, row);
      }
      row_matches_[row] = best_of_row.Match(ratio_, max_distance_);
    }
  }

  // The same for one row given by its entries within the geometric limit:
  // the entries left out are 0, which never changes a best or second-best
  // value (both start at 0), so the result is that of the whole matrix.
  void AddRow(const size_t row, const ScoreRows& score_rows) {
    BestTwo best_of_row;
    score_rows.VisitRow(row, [&](Eigen::Index col, float value) {
      best_of_row.Add(value, static_cast<int32_t>(col));
      columns_[col].Add(value, static_cast<int32_t>(row));
    });
    row_matches_[row] = best_of_row.Match(ratio_, max_distance_);
  }

  FeatureMatches Matches() const {
    std::vector<int32_t> col_matches(columns_.size());
    size_t num_col_matches = 0;
    for (size_t col = 0; col < columns_.size(); ++col) {
      col_matches[col] = columns_[col].Match(ratio_, max_distance_);
      num_col_matches += col_matches[col] >= 0 ? 1 : 0;
    }
    const size_t num_row_matches =
        row_matches_.size() -
        std::count(row_matches_.begin(), row_matches_.end(), -1);
    FeatureMatches matches;
    matches.reserve(std::min(num_row_matches, num_col_matches));
    for (size_t row = 0; row < row_matches_.size(); ++row) {
      const int32_t col = row_matches_[row];
      if (col >= 0 && col_matches[col] == static_cast<int32_t>(row)) {
        matches.emplace_back(static_cast<point2D_t>(row),
                             static_cast<point2D_t>(col));
      }
    }
    return matches;
  }

 private:
  const float ratio_;
  const float max_distance_;
  std::vector<int32_t> row_matches_;
  std::vector<BestTwo> columns_;
};

}  // namespace

void EpipolarMatchingOptions::Check() const {
  CHECK_GE(max_error, 0);
  CHECK_GT(ratio, 0);
  CHECK_GE(max_distance, 0);
}

DescriptorScoreMatrix GuidedDistanceMatrix(
    const double max_error, const FeatureKeypoints& keypoints1,
    const FeatureKeypoints& keypoints2, const FeatureDescriptors& descriptors1,
    const FeatureDescriptors& descriptors2, const TwoViewGeometry& geometry,
    const size_t first_row, const size_t num_rows) {
  return ScoreRows(max_error, keypoints1, keypoints2, descriptors1,
                   descriptors2, geometry)
      .Rows(first_row, num_rows);
}

DescriptorScoreMatrix GuidedDistanceMatrix(
    const double max_error, const FeatureKeypoints& keypoints1,
    const FeatureKeypoints& keypoints2, const FeatureDescriptors& descriptors1,
    const FeatureDescriptors& descriptors2, const TwoViewGeometry& geometry) {
  return GuidedDistanceMatrix(max_error, keypoints1, keypoints2, descriptors1,
                              descriptors2, geometry, 0, keypoints1.size());
}

void MatchWithMask(const DescriptorScoreMatrix& scores, const double ratio,
                   const double max_distance, TwoViewGeometry* geometry) {
  CHECK_NOTNULL(geometry);
  MutualBestMatches matcher(scores.rows(), scores.cols(), ratio, max_distance);
  matcher.AddRows(0, scores);
  geometry->inlier_matches = matcher.Matches();
}

void EpipolarFilteredMatch(const EpipolarMatchingOptions& options,
                           const FeatureKeypoints& keypoints1,
                           const FeatureKeypoints& keypoints2,
                           const FeatureDescriptors& descriptors1,
                           const FeatureDescriptors& descriptors2,
                           TwoViewGeometry* geometry) {
  options.Check();
  CHECK_NOTNULL(geometry);
  geometry->inlier_matches.clear();
  const ScoreRows score_rows(options.max_error, keypoints1, keypoints2,
                             descriptors1, descriptors2, *geometry);
  const size_t num_rows = keypoints1.size();
  const size_t num_cols = keypoints2.size();
  if (!score_rows.HasModel() || num_rows == 0 || num_cols == 0) {
    return;
  }
  MutualBestMatches matcher(num_rows, num_cols, options.ratio,
                            options.max_distance);
  for (size_t row = 0; row < num_rows; ++row) {
    matcher.AddRow(row, score_rows);
  }
  geometry->inlier_matches = matcher.Matches();
}

}  // namespace zephal
