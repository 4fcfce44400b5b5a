#ifndef ZEPHAL_ESTIMATORS_UPNP_H_
#define ZEPHAL_ESTIMATORS_UPNP_H_

// Absolute pose [R | t] (world to camera, x ~ R·X + t) from four or more
// correspondences by UPnP (Kneip, Li and Seo, 2014), through OpenGV's
// absolute-pose module. Image points are normalised image coordinates. The
// candidates come back in the solver's order, untested; possibly none.

#include <Eigen/Core>
#include <vector>

#include "util/types.h"

namespace zephal {

class UPnPEstimator {
 public:
  typedef Eigen::Vector2d X_t;
  typedef Eigen::Vector3d Y_t;
  typedef Eigen::Matrix3x4d M_t;

  static const int kSampleSize = 4;

  // Requires at least four correspondences and equally long lists.
  static std::vector<M_t> Estimate(const std::vector<X_t>& points2D,
                                   const std::vector<Y_t>& points3D);

  // Squared reprojection error in normalised coordinates; DBL_MAX for a point
  // on or behind the camera plane.
  static void Residuals(const std::vector<X_t>& points2D,
                        const std::vector<Y_t>& points3D,
                        const M_t& proj_matrix, std::vector<double>* residuals);
};

}  // namespace zephal

#endif  // ZEPHAL_ESTIMATORS_UPNP_H_
