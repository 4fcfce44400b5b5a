#ifndef ZEPHAL_TESTING_RANDOM_ROTATION_H_
#define ZEPHAL_TESTING_RANDOM_ROTATION_H_

// Random rotations for the tests of the pose layer and above (library
// zephal_testing_rotation, below the synthetic scenes that use it too).

#include <Eigen/Core>
#include <Eigen/Geometry>
#include <random>

namespace zephal {
namespace testing {

// A uniformly random axis with an angle uniform in [0, max_angle].
inline Eigen::Matrix3d RandomRotation(std::mt19937* rng, double max_angle) {
  std::normal_distribution<double> normal(0.0, 1.0);
  std::uniform_real_distribution<double> uniform(0.0, max_angle);
  Eigen::Vector3d axis(normal(*rng), normal(*rng), normal(*rng));
  if (axis.norm() == 0) axis = Eigen::Vector3d::UnitZ();
  return Eigen::AngleAxisd(uniform(*rng), axis.normalized()).toRotationMatrix();
}

}  // namespace testing
}  // namespace zephal

#endif  // ZEPHAL_TESTING_RANDOM_ROTATION_H_
