#ifndef ZEPHAL_ENGINE_EPIPOLAR_FILTERED_MATCH_H_
#define ZEPHAL_ENGINE_EPIPOLAR_FILTERED_MATCH_H_

// Epipolar-filtered matching rebuilds the matches of a weak verified pair by
// brute force: every feature pair whose geometric error under the pair's
// model (estimators/two_view_geometric_error.h) is at most max_error pixels
// is scored by the dot product of its descriptors, the cosine of their angle
// since L1-root normalised descriptors have unit length; every other pair
// scores 0. A feature's best partner must be within max_distance radians
// and clearly better than its second best (angle ratio), and the match is
// kept only when it is the best in both directions.
//
// The score matrix has one row per feature of image 1 and one column per
// feature of image 2. EpipolarFilteredMatch holds none of it: it scores row
// by row and takes only the entries within the geometric limit, as the
// zero entries never change a best or second-best value.

#include <Eigen/Core>
#include <cstddef>

#include "base/features.h"
#include "estimators/two_view_geometry.h"

namespace zephal {

typedef Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>
    DescriptorScoreMatrix;

struct EpipolarMatchingOptions {
  // Largest geometric error of a scored feature pair, in pixels.
  double max_error = 4.0;
  // A match needs best angle < ratio · second-best angle.
  double ratio = 0.8;
  // Largest descriptor angle of a match, in radians.
  double max_distance = 0.7;

  // Fatal on the first field out of range.
  void Check() const;
};

// Rows first_row .. first_row + num_rows - 1 of the score matrix: entry
// (r, c) is the dot product of descriptor r of image 1 and descriptor c of
// image 2 when the squared geometric error of keypoints r and c is at most
// max_error², else 0. All zero without a model (any configuration but
// calibrated, uncalibrated, planar or panoramic).
DescriptorScoreMatrix GuidedDistanceMatrix(
    double max_error, const FeatureKeypoints& keypoints1,
    const FeatureKeypoints& keypoints2, const FeatureDescriptors& descriptors1,
    const FeatureDescriptors& descriptors2, const TwoViewGeometry& geometry,
    size_t first_row, size_t num_rows);

// The whole score matrix. Meant for small pairs: it holds N1 x N2 floats.
DescriptorScoreMatrix GuidedDistanceMatrix(
    double max_error, const FeatureKeypoints& keypoints1,
    const FeatureKeypoints& keypoints2, const FeatureDescriptors& descriptors1,
    const FeatureDescriptors& descriptors2, const TwoViewGeometry& geometry);

// Replaces the record's matches by the mutual best matches of a score
// matrix, in ascending order of the image-1 feature, with distance 0. The
// best of a row (or column) is its first largest positive value; it matches
// when its angle acos(min(best, 1)) is at most max_distance and below ratio
// times the angle of the second largest value (π/2 when that is 0). Two
// equal largest values never match.
void MatchWithMask(const DescriptorScoreMatrix& scores, double ratio,
                   double max_distance, TwoViewGeometry* geometry);

// MatchWithMask over GuidedDistanceMatrix, without building the matrix. An
// empty match list results without a model.
void EpipolarFilteredMatch(const EpipolarMatchingOptions& options,
                           const FeatureKeypoints& keypoints1,
                           const FeatureKeypoints& keypoints2,
                           const FeatureDescriptors& descriptors1,
                           const FeatureDescriptors& descriptors2,
                           TwoViewGeometry* geometry);

}  // namespace zephal

#endif  // ZEPHAL_ENGINE_EPIPOLAR_FILTERED_MATCH_H_
