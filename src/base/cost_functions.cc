#include "base/cost_functions.h"

#include <ceres/autodiff_cost_function.h>

#include "base/camera_models.h"

namespace zephal {

////////////////////////////////////////////////////////////////////////////////
// Selection by camera model id
////////////////////////////////////////////////////////////////////////////////

ceres::CostFunction* CreateBundleAdjustmentCostFunction(
    const int camera_model_id, const Eigen::Vector2d& point2D) {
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
  return new ceres::AutoDiffCostFunction<RelativePoseCostFunction, 1, 4, 3>(
      new RelativePoseCostFunction(x1, x2));
}

template <typename T>
bool RelativePoseCostFunction::operator()(const T* qvec, const T* tvec,
                                          T* residuals) const {
  const T& w = qvec[0];
  const T& x = qvec[1];
  const T& y = qvec[2];
  const T& z = qvec[3];
  const T ww = w * w;
  const T xx = x * x;
  const T yy = y * y;
  const T zz = z * z;
  // Rotation of q / |q|: the rotation matrix formula scaled by 1 / |q|².
  const T inv_squared_norm = T(1) / (ww + xx + yy + zz);
  Eigen::Matrix<T, 3, 3> R;
  R << ww + xx - yy - zz, T(2) * (x * y - w * z), T(2) * (x * z + w * y),
      T(2) * (x * y + w * z), ww - xx + yy - zz, T(2) * (y * z - w * x),
      T(2) * (x * z - w * y), T(2) * (y * z + w * x), ww - xx - yy + zz;
  R *= inv_squared_norm;

  Eigen::Matrix<T, 3, 3> t_cross;
  t_cross << T(0), -tvec[2], tvec[1], tvec[2], T(0), -tvec[0], -tvec[1],
      tvec[0], T(0);
  const Eigen::Matrix<T, 3, 3> E = t_cross * R;

  const Eigen::Matrix<T, 3, 1> a(T(x1_), T(y1_), T(1));
  const Eigen::Matrix<T, 3, 1> b(T(x2_), T(y2_), T(1));
  const Eigen::Matrix<T, 3, 1> Ea = E * a;
  const Eigen::Matrix<T, 3, 1> Etb = E.transpose() * b;
  const T bEa = b.dot(Ea);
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
