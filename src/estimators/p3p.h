#ifndef ZEPHAL_ESTIMATORS_P3P_H_
#define ZEPHAL_ESTIMATORS_P3P_H_

// Minimal absolute pose: the poses [R | t] (world to camera, x ~ R·X + t) that
// map three world points onto three viewing rays, by the perspective-three-
// point solution of Gao, Hou, Tang and Chang (2003). The distance ratios along
// the rays are the roots of a quartic; each real, non-negative root gives one
// candidate, aligned to the world points by Umeyama's rigid fit, so up to four
// candidates come back in the order of the roots, neither sorted nor merged.
//
// Image points are normalised image coordinates (unit focal length, principal
// point at the origin). Degenerate triples (coincident points, rays that do
// not determine a pose) give candidates full of NaN, which no residual counts
// as an inlier.

#include <Eigen/Core>
#include <vector>

#include "estimators/utils.h"

namespace zephal {

class P3PEstimator : public AbsolutePoseEstimatorBase {
 public:
  static const int kSampleSize = 3;

  // Requires exactly three correspondences.
  static std::vector<M_t> Estimate(const std::vector<X_t>& points2D,
                                   const std::vector<Y_t>& points3D);
};

}  // namespace zephal

#endif  // ZEPHAL_ESTIMATORS_P3P_H_
