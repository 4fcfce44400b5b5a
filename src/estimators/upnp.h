#ifndef ZEPHAL_ESTIMATORS_UPNP_H_
#define ZEPHAL_ESTIMATORS_UPNP_H_

// Absolute pose [R | t] (world to camera, x ~ R·X + t) from four or more
// correspondences by UPnP (Kneip, Li and Seo, 2014), through OpenGV's
// absolute-pose module. Image points are normalised image coordinates. The
// candidates come back in the solver's order, untested; possibly none.

#include <Eigen/Core>
#include <vector>

#include "estimators/utils.h"

namespace zephal {

class UPnPEstimator : public AbsolutePoseEstimatorBase {
 public:
  static const int kSampleSize = 4;

  // Requires at least four correspondences and equally long lists.
  static std::vector<M_t> Estimate(const std::vector<X_t>& points2D,
                                   const std::vector<Y_t>& points3D);
};

}  // namespace zephal

#endif  // ZEPHAL_ESTIMATORS_UPNP_H_
