#ifndef ZEPHAL_BASE_COST_FUNCTIONS_IMPL_H_
#define ZEPHAL_BASE_COST_FUNCTIONS_IMPL_H_

// Definitions of the reprojection functors of "base/cost_functions.h" and
// the macro that instantiates them for one camera model. Include this only
// from the cost_functions_*.cc sources (and from tests that differentiate
// the call operators automatically, on Jets with 13 to 29 slots).

#include <ceres/rotation.h>
#include <ceres/sized_cost_function.h>

#include <algorithm>

#include "base/camera_models_impl.h"
#include "base/cost_functions.h"
#include "base/cost_functions_jacobians.h"

namespace zephal {
namespace cost_functions_internal {

// R(q)·p = p + 2·m for a unit quaternion q = (w, x, y, z). The quaternion is
// not normalised: (2, 0, 0, 0) acts as the identity, (1, 1, 0, 0) is no
// rotation at all. A quaternion of doubles (a held pose) keeps its products
// out of the derivative arithmetic.
template <typename Q, typename T>
inline void UnitQuaternionRotatePoint(const Q* q, const T* p, T* result) {
  const Q& w = q[0];
  const Q& x = q[1];
  const Q& y = q[2];
  const Q& z = q[3];
  // The nine distinct products, each formed once (on Jets they dominate).
  const Q xx = x * x;
  const Q yy = y * y;
  const Q zz = z * z;
  const Q xy = x * y;
  const Q xz = x * z;
  const Q yz = y * z;
  const Q wx = w * x;
  const Q wy = w * y;
  const Q wz = w * z;
  const Q a11 = -(yy + zz);
  const Q a12 = xy - wz;
  const Q a13 = wy + xz;
  const Q a21 = wz + xy;
  const Q a22 = -(xx + zz);
  const Q a23 = yz - wx;
  const Q a31 = xz - wy;
  const Q a32 = wx + yz;
  const Q a33 = -(xx + yy);
  result[0] = p[0] + 2.0 * (a11 * p[0] + a12 * p[1] + a13 * p[2]);
  result[1] = p[1] + 2.0 * (a21 * p[0] + a22 * p[1] + a23 * p[2]);
  result[2] = p[2] + 2.0 * (a31 * p[0] + a32 * p[1] + a33 * p[2]);
}

// Xc = R(q)·X + t.
template <typename Q, typename T>
inline void WorldToCamera(const Q* qvec, const Q* tvec, const T* point3D,
                          T* camera_point) {
  UnitQuaternionRotatePoint(qvec, point3D, camera_point);
  camera_point[0] += tvec[0];
  camera_point[1] += tvec[1];
  camera_point[2] += tvec[2];
}

// Projected minus observed pixel of a camera-frame point.
template <typename CameraModel, typename T>
inline void ReprojectionResiduals(const T* camera_point, const T* camera_params,
                                  const double observed_x,
                                  const double observed_y, T* residuals) {
  const T u = camera_point[0] / camera_point[2];
  const T v = camera_point[1] / camera_point[2];
  T x;
  T y;
  CameraModel::NormalizedToPixel(camera_params, u, v, &x, &y);
  residuals[0] = x - observed_x;
  residuals[1] = y - observed_y;
}

// Projected minus observed pixel of a world point seen from the pose
// (qvec, tvec).
template <typename CameraModel, typename Q, typename T>
inline void WorldPointResiduals(const Q* qvec, const Q* tvec, const T* point3D,
                                const T* camera_params, const double observed_x,
                                const double observed_y, T* residuals) {
  T camera_point[3];
  WorldToCamera(qvec, tvec, point3D, camera_point);
  ReprojectionResiduals<CameraModel>(camera_point, camera_params, observed_x,
                                     observed_y, residuals);
}

// The residuals of a world point seen from the pose (qvec, tvec), with
// dr/dXc (2 x 3) and, unless `d_params` is null, dr/d params.
template <typename CameraModel>
inline void WorldPointResidualsAndJacobians(
    const double* qvec, const double* tvec, const double* point3D,
    const double* camera_params, const double observed_x,
    const double observed_y, double* residuals, double* d_camera_point,
    double* d_params) {
  double camera_point[3];
  WorldToCamera(qvec, tvec, point3D, camera_point);
  CameraPointResidualsAndJacobians<CameraModel>(
      camera_point, camera_params, observed_x, observed_y, residuals,
      d_camera_point, d_params);
}

// With Jacobians: the free-pose residuals of BundleAdjustmentCostFunction.
// `parameters` and `jacobians` as in ceres::CostFunction::Evaluate.
template <typename CameraModel>
inline void FreePoseResidualsAndJacobians(double const* const* parameters,
                                          const double observed_x,
                                          const double observed_y,
                                          double* residuals,
                                          double** jacobians) {
  const double* qvec = parameters[0];
  const double* tvec = parameters[1];
  const double* point3D = parameters[2];
  double d_camera_point[6];
  WorldPointResidualsAndJacobians<CameraModel>(
      qvec, tvec, point3D, parameters[3], observed_x, observed_y, residuals,
      d_camera_point, jacobians[3]);
  if (jacobians[0] != nullptr) {
    double d_qvec[12];
    RotationFormulaQuaternionJacobian(qvec, point3D, d_qvec);
    MultiplyMatrices<2, 3, 4>(d_camera_point, d_qvec, jacobians[0]);
  }
  ChainThroughTranslation(d_camera_point, jacobians[1]);
  ChainThroughRotation(d_camera_point, qvec, jacobians[2]);
}

// With Jacobians: the residuals of a point and camera seen from the held
// pose (qvec, tvec).
template <typename CameraModel>
inline void ConstantPoseResidualsAndJacobians(
    const double* qvec, const double* tvec, double const* const* parameters,
    const double observed_x, const double observed_y, double* residuals,
    double** jacobians) {
  double d_camera_point[6];
  WorldPointResidualsAndJacobians<CameraModel>(
      qvec, tvec, parameters[0], parameters[1], observed_x, observed_y,
      residuals, d_camera_point, jacobians[1]);
  ChainThroughRotation(d_camera_point, qvec, jacobians[0]);
}

// With Jacobians: the residuals of RigBundleAdjustmentCostFunction, through
// the composed pose as its call operator forms it.
template <typename CameraModel>
inline void RigResidualsAndJacobians(double const* const* parameters,
                                     const double observed_x,
                                     const double observed_y, double* residuals,
                                     double** jacobians) {
  const double* rig_qvec = parameters[0];
  const double* rig_tvec = parameters[1];
  const double* rel_qvec = parameters[2];
  const double* rel_tvec = parameters[3];
  const double* point3D = parameters[4];
  double qvec[4];
  ceres::QuaternionProduct(rel_qvec, rig_qvec, qvec);
  double tvec[3];
  WorldToCamera(rel_qvec, rel_tvec, rig_tvec, tvec);
  double d_camera_point[6];
  WorldPointResidualsAndJacobians<CameraModel>(
      qvec, tvec, point3D, parameters[5], observed_x, observed_y, residuals,
      d_camera_point, jacobians[5]);

  if (jacobians[0] != nullptr || jacobians[2] != nullptr) {
    // Through the composed quaternion q = qc ⊗ qr.
    double d_composed[12];
    RotationFormulaQuaternionJacobian(qvec, point3D, d_composed);
    double d_qvec[8];
    MultiplyMatrices<2, 3, 4>(d_camera_point, d_composed, d_qvec);
    double d_rel[16];
    double d_rig[16];
    QuaternionProductJacobians(rel_qvec, rig_qvec, d_rel, d_rig);
    if (jacobians[0] != nullptr) {
      MultiplyMatrices<2, 4, 4>(d_qvec, d_rig, jacobians[0]);
    }
    if (jacobians[2] != nullptr) {
      // qc also rotates the rig translation into t.
      MultiplyMatrices<2, 4, 4>(d_qvec, d_rel, jacobians[2]);
      double d_tvec[12];
      RotationFormulaQuaternionJacobian(rel_qvec, rig_tvec, d_tvec);
      double d_through_tvec[8];
      MultiplyMatrices<2, 3, 4>(d_camera_point, d_tvec, d_through_tvec);
      for (int i = 0; i < 8; ++i) {
        jacobians[2][i] += d_through_tvec[i];
      }
    }
  }
  // qc rotates the rig translation into t.
  ChainThroughRotation(d_camera_point, rel_qvec, jacobians[1]);
  ChainThroughTranslation(d_camera_point, jacobians[3]);
  ChainThroughRotation(d_camera_point, qvec, jacobians[4]);
}

}  // namespace cost_functions_internal

// A reprojection functor as a Ceres cost function with two residuals and
// the given parameter-block sizes; the functor's Evaluate gives the
// residuals and Jacobians.
template <typename Functor, int... kBlockSizes>
class ReprojectionCostFunction final
    : public ceres::SizedCostFunction<2, kBlockSizes...> {
 public:
  explicit ReprojectionCostFunction(const Functor& functor)
      : functor_(functor) {}

  bool Evaluate(double const* const* parameters, double* residuals,
                double** jacobians) const override {
    return functor_.Evaluate(parameters, residuals, jacobians);
  }

 private:
  const Functor functor_;
};

// The residual bodies are flattened: at -O2 the compiler otherwise leaves the
// Jet operators (still used for the camera models' forward derivatives) as
// calls. When the Jacobians came from Jets through the call operators alone,
// flattening made a residual block about 1.5 times faster (BM_FreePose,
// RADIAL: 515 ns before, 325 ns after).
// Sanitizer builds leave them as they are: instrumenting the flattened bodies
// takes the compiler a quarter of an hour per family of models.
#if defined(__SANITIZE_ADDRESS__)
#define ZEPHAL_FLATTEN
#else
#define ZEPHAL_FLATTEN __attribute__((flatten))
#endif

////////////////////////////////////////////////////////////////////////////////
// BundleAdjustmentCostFunction
////////////////////////////////////////////////////////////////////////////////

template <typename CameraModel>
BundleAdjustmentCostFunction<CameraModel>::BundleAdjustmentCostFunction(
    const Eigen::Vector2d& point2D)
    : observed_x_(point2D.x()), observed_y_(point2D.y()) {}

template <typename CameraModel>
ceres::CostFunction* BundleAdjustmentCostFunction<CameraModel>::Create(
    const Eigen::Vector2d& point2D) {
  return new ReprojectionCostFunction<BundleAdjustmentCostFunction, 4, 3, 3,
                                      CameraModel::kNumParams>(
      BundleAdjustmentCostFunction(point2D));
}

template <typename CameraModel>
template <typename T>
ZEPHAL_FLATTEN bool BundleAdjustmentCostFunction<CameraModel>::operator()(
    const T* qvec, const T* tvec, const T* point3D, const T* camera_params,
    T* residuals) const {
  cost_functions_internal::WorldPointResiduals<CameraModel>(
      qvec, tvec, point3D, camera_params, observed_x_, observed_y_, residuals);
  return true;
}

template <typename CameraModel>
ZEPHAL_FLATTEN bool BundleAdjustmentCostFunction<CameraModel>::Evaluate(
    double const* const* parameters, double* residuals,
    double** jacobians) const {
  if (jacobians == nullptr) {
    return (*this)(parameters[0], parameters[1], parameters[2], parameters[3],
                   residuals);
  }
  cost_functions_internal::FreePoseResidualsAndJacobians<CameraModel>(
      parameters, observed_x_, observed_y_, residuals, jacobians);
  return true;
}

////////////////////////////////////////////////////////////////////////////////
// BundleAdjustmentConstantPoseCostFunction
////////////////////////////////////////////////////////////////////////////////

template <typename CameraModel>
BundleAdjustmentConstantPoseCostFunction<CameraModel>::
    BundleAdjustmentConstantPoseCostFunction(const Eigen::Vector4d& qvec,
                                             const Eigen::Vector3d& tvec,
                                             const Eigen::Vector2d& point2D)
    : qw_(qvec(0)),
      qx_(qvec(1)),
      qy_(qvec(2)),
      qz_(qvec(3)),
      tx_(tvec(0)),
      ty_(tvec(1)),
      tz_(tvec(2)),
      observed_x_(point2D.x()),
      observed_y_(point2D.y()) {}

template <typename CameraModel>
ceres::CostFunction*
BundleAdjustmentConstantPoseCostFunction<CameraModel>::Create(
    const Eigen::Vector4d& qvec, const Eigen::Vector3d& tvec,
    const Eigen::Vector2d& point2D) {
  return new ReprojectionCostFunction<BundleAdjustmentConstantPoseCostFunction,
                                      3, CameraModel::kNumParams>(
      BundleAdjustmentConstantPoseCostFunction(qvec, tvec, point2D));
}

template <typename CameraModel>
template <typename T>
ZEPHAL_FLATTEN bool
BundleAdjustmentConstantPoseCostFunction<CameraModel>::operator()(
    const T* point3D, const T* camera_params, T* residuals) const {
  const double qvec[4] = {qw_, qx_, qy_, qz_};
  const double tvec[3] = {tx_, ty_, tz_};
  cost_functions_internal::WorldPointResiduals<CameraModel>(
      qvec, tvec, point3D, camera_params, observed_x_, observed_y_, residuals);
  return true;
}

template <typename CameraModel>
ZEPHAL_FLATTEN bool
BundleAdjustmentConstantPoseCostFunction<CameraModel>::Evaluate(
    double const* const* parameters, double* residuals,
    double** jacobians) const {
  if (jacobians == nullptr) {
    return (*this)(parameters[0], parameters[1], residuals);
  }
  const double qvec[4] = {qw_, qx_, qy_, qz_};
  const double tvec[3] = {tx_, ty_, tz_};
  cost_functions_internal::ConstantPoseResidualsAndJacobians<CameraModel>(
      qvec, tvec, parameters, observed_x_, observed_y_, residuals, jacobians);
  return true;
}

////////////////////////////////////////////////////////////////////////////////
// RigBundleAdjustmentCostFunction
////////////////////////////////////////////////////////////////////////////////

template <typename CameraModel>
RigBundleAdjustmentCostFunction<CameraModel>::RigBundleAdjustmentCostFunction(
    const Eigen::Vector2d& point2D)
    : observed_x_(point2D.x()), observed_y_(point2D.y()) {}

template <typename CameraModel>
ceres::CostFunction* RigBundleAdjustmentCostFunction<CameraModel>::Create(
    const Eigen::Vector2d& point2D) {
  return new ReprojectionCostFunction<RigBundleAdjustmentCostFunction, 4, 3, 4,
                                      3, 3, CameraModel::kNumParams>(
      RigBundleAdjustmentCostFunction(point2D));
}

template <typename CameraModel>
template <typename T>
ZEPHAL_FLATTEN bool RigBundleAdjustmentCostFunction<CameraModel>::operator()(
    const T* rig_qvec, const T* rig_tvec, const T* rel_qvec, const T* rel_tvec,
    const T* point3D, const T* camera_params, T* residuals) const {
  // Compose the pose of the camera: q = qc ⊗ qr (Hamilton product) and
  // t = R(qc)·tr + tc.
  T qvec[4];
  ceres::QuaternionProduct(rel_qvec, rig_qvec, qvec);
  T tvec[3];
  cost_functions_internal::WorldToCamera(rel_qvec, rel_tvec, rig_tvec, tvec);

  cost_functions_internal::WorldPointResiduals<CameraModel>(
      qvec, tvec, point3D, camera_params, observed_x_, observed_y_, residuals);
  return true;
}

template <typename CameraModel>
ZEPHAL_FLATTEN bool RigBundleAdjustmentCostFunction<CameraModel>::Evaluate(
    double const* const* parameters, double* residuals,
    double** jacobians) const {
  if (jacobians == nullptr) {
    return (*this)(parameters[0], parameters[1], parameters[2], parameters[3],
                   parameters[4], parameters[5], residuals);
  }
  cost_functions_internal::RigResidualsAndJacobians<CameraModel>(
      parameters, observed_x_, observed_y_, residuals, jacobians);
  return true;
}

}  // namespace zephal

// Compiles the three reprojection functors of one camera model; used once per
// model in the cost_functions_*.cc sources.
#define ZEPHAL_INSTANTIATE_COST_FUNCTIONS(CameraModel)                  \
  template class BundleAdjustmentCostFunction<CameraModel>;             \
  template class BundleAdjustmentConstantPoseCostFunction<CameraModel>; \
  template class RigBundleAdjustmentCostFunction<CameraModel>;

#endif  // ZEPHAL_BASE_COST_FUNCTIONS_IMPL_H_
