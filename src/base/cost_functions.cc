/*
 * Picks the reprojection cost function for a camera model id known only at run time, and defines
 * the relative-pose functor that Ceres differentiates automatically. Each factory hands
 * CameraModelSwitch a generic lambda, and the tag's Model type chooses which template
 * instantiation's Create builds the cost function.
 */
#include "base/cost_functions.h"

#include <ceres/autodiff_cost_function.h>
#include <ceres/rotation.h>

#include "base/camera_models.h"

namespace zephal {

////////////////////////////////////////////////////////////////////////////////
// Selection by camera model id
////////////////////////////////////////////////////////////////////////////////

ceres::CostFunction* CreateBundleAdjustmentCostFunction(
    const int camera_model_id, const Eigen::Vector2d& point2D) {
  // Every branch of the switch must yield the same return type, which each model's Create gives as
  // ceres::CostFunction*.
  return CameraModelSwitch(camera_model_id, [&](auto tag) {
    using CameraModel = typename decltype(tag)::Model;
    return BundleAdjustmentCostFunction<CameraModel>::Create(point2D);
  });
}

ceres::CostFunction* CreateBundleAdjustmentConstantPoseCostFunction(
    const int camera_model_id, const Eigen::Vector4d& qvec,
    const Eigen::Vector3d& tvec, const Eigen::Vector2d& point2D) {
  return CameraModelSwitch(camera_model_id, [&](auto tag) {
    using CameraModel = typename decltype(tag)::Model;
    return BundleAdjustmentConstantPoseCostFunction<CameraModel>::Create(
        qvec, tvec, point2D);
  });
}

ceres::CostFunction* CreateRigBundleAdjustmentCostFunction(
    const int camera_model_id, const Eigen::Vector2d& point2D) {
  return CameraModelSwitch(camera_model_id, [&](auto tag) {
    using CameraModel = typename decltype(tag)::Model;
    return RigBundleAdjustmentCostFunction<CameraModel>::Create(point2D);
  });
}

////////////////////////////////////////////////////////////////////////////////
// RelativePoseCostFunction
////////////////////////////////////////////////////////////////////////////////

RelativePoseCostFunction::RelativePoseCostFunction(const Eigen::Vector2d& x1,
                                                   const Eigen::Vector2d& x2)
    : x1_(x1.x()), y1_(x1.y()), x2_(x2.x()), y2_(x2.y()) {}

ceres::CostFunction* RelativePoseCostFunction::Create(
    const Eigen::Vector2d& x1, const Eigen::Vector2d& x2) {
  // One residual and the blocks quaternion (4) and translation (3); the returned cost function
  // owns the new functor.
  return new ceres::AutoDiffCostFunction<RelativePoseCostFunction, 1, 4, 3>(
      new RelativePoseCostFunction(x1, x2));
}

template <typename T>
bool RelativePoseCostFunction::operator()(const T* qvec, const T* tvec,
                                          T* residuals) const {
  // Rotation of q / |q|, so that scaling q leaves the residual unchanged.
  Eigen::Matrix<T, 3, 3, Eigen::RowMajor> R;
  ceres::QuaternionToRotation(qvec, R.data());

  Eigen::Matrix<T, 3, 3> t_cross;
  // The skew-symmetric matrix of t, so t_cross·v equals t × v.
  t_cross << T(0), -tvec[2], tvec[1], tvec[2], T(0), -tvec[0], -tvec[1],
      tvec[0], T(0);
  const Eigen::Matrix<T, 3, 3> E = t_cross * R;

  const Eigen::Matrix<T, 3, 1> a(T(x1_), T(y1_), T(1));
  const Eigen::Matrix<T, 3, 1> b(T(x2_), T(y2_), T(1));
  const Eigen::Matrix<T, 3, 1> Ea = E * a;
  const Eigen::Matrix<T, 3, 1> Etb = E.transpose() * b;
  const T bEa = b.dot(Ea);
  // Example: q = (1, 0, 0, 0), t = (1, 0, 0), x1 = (0, 0), x2 = (0, 1) give Ea = (0, -1, 0), Eᵀb =
  // (0, 1, -1), bᵀEa = -1, so the residual is 1 / 2. With t = 0, E is zero and the ratio is 0 / 0.
  residuals[0] =
      bEa * bEa /
      (Ea(0) * Ea(0) + Ea(1) * Ea(1) + Etb(0) * Etb(0) + Etb(1) * Etb(1));
  return true;
}

// Also usable on doubles from other sources.
template bool RelativePoseCostFunction::operator()<double>(const double*,
                                                           const double*,
                                                           double*) const;

}  // namespace zephal
