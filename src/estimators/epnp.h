#ifndef ZEPHAL_ESTIMATORS_EPNP_H_
#define ZEPHAL_ESTIMATORS_EPNP_H_

// Absolute pose [R | t] (world to camera, x ~ R·X + t) from four or more
// correspondences by EPnP (Lepetit, Moreno-Noguer and Fua, 2009): the world
// points are weighted sums of four control points, whose camera-frame
// positions lie in the null space of a 2n x 12 system; three closed-form
// approximations of the null-space weights are refined by Gauss-Newton and
// the one with the smallest reprojection error gives the pose. Linear in n.
//
// Image points are normalised image coordinates. One model comes back, or none
// when the world points are degenerate (coplanar control points cannot be
// built, e.g. all points with one equal coordinate) or not finite.

#include <Eigen/Core>
#include <vector>

#include "estimators/utils.h"

namespace zephal {

class EPnPEstimator : public AbsolutePoseEstimatorBase {
 public:
  static const int kSampleSize = 4;

  // Requires at least four correspondences and equally long lists.
  static std::vector<M_t> Estimate(const std::vector<X_t>& points2D,
                                   const std::vector<Y_t>& points3D);
};

}  // namespace zephal

#endif  // ZEPHAL_ESTIMATORS_EPNP_H_
