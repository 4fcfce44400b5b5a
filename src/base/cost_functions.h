#ifndef ZEPHAL_BASE_COST_FUNCTIONS_H_
#define ZEPHAL_BASE_COST_FUNCTIONS_H_

// Residual functors of the bundle adjustment and the pose refinements, wrapped
// in Ceres cost functions: the reprojection functors with Jacobians by the
// chain rule (their Evaluate), the relative-pose functor in an
// automatic-differentiation cost function.
//
// Conventions: a quaternion is (w, x, y, z); a pose (q, t) maps a world point
// X to camera coordinates Xc = R(q)·X + t; the camera parameters are the
// model's parameter vector; observations are pixels. The reprojection
// residuals are projected minus observed pixel, with the projection of
// (Xc1/Xc3, Xc2/Xc3) through the model's `NormalizedToPixel`.
//
// The reprojection functors rotate with the unit-quaternion formula without
// normalising: callers keep optimised quaternions on the unit sphere (a
// quaternion manifold). Nothing tests the depth: a point at depth 0 gives
// non-finite residuals. Every evaluation returns true.
//
// `Create` returns a new cost function that owns its functor; the caller
// hands it to a ceres::Problem, which then owns it. The three reprojection
// functors are instantiated for the 13 camera models in the
// cost_functions_*.cc sources only, so this header stays light; callers that
// know a model id at run time use the Create*CostFunction factories below.

#include <Eigen/Core>

namespace ceres {
class CostFunction;
}  // namespace ceres

namespace zephal {

// Reprojection error with a free pose. Parameter blocks: rotation (4),
// translation (3), 3D point (3), camera parameters (kNumParams).
template <typename CameraModel>
class BundleAdjustmentCostFunction {
 public:
  explicit BundleAdjustmentCostFunction(const Eigen::Vector2d& point2D);

  static ceres::CostFunction* Create(const Eigen::Vector2d& point2D);

  template <typename T>
  bool operator()(const T* qvec, const T* tvec, const T* point3D,
                  const T* camera_params, T* residuals) const;

  // Residuals and, for each non-null entry of a non-null `jacobians`, the
  // row-major Jacobian of that parameter block (as ceres::CostFunction's
  // Evaluate). The Jacobians agree with automatic differentiation of the
  // call operator up to rounding.
  bool Evaluate(double const* const* parameters, double* residuals,
                double** jacobians) const;

 private:
  const double observed_x_;
  const double observed_y_;
};

// Reprojection error with the pose held in the functor, used exactly as
// given. Parameter blocks: 3D point (3), camera parameters (kNumParams).
template <typename CameraModel>
class BundleAdjustmentConstantPoseCostFunction {
 public:
  BundleAdjustmentConstantPoseCostFunction(const Eigen::Vector4d& qvec,
                                           const Eigen::Vector3d& tvec,
                                           const Eigen::Vector2d& point2D);

  static ceres::CostFunction* Create(const Eigen::Vector4d& qvec,
                                     const Eigen::Vector3d& tvec,
                                     const Eigen::Vector2d& point2D);

  template <typename T>
  bool operator()(const T* point3D, const T* camera_params, T* residuals) const;

  // As BundleAdjustmentCostFunction::Evaluate.
  bool Evaluate(double const* const* parameters, double* residuals,
                double** jacobians) const;

 private:
  const double qw_;
  const double qx_;
  const double qy_;
  const double qz_;
  const double tx_;
  const double ty_;
  const double tz_;
  const double observed_x_;
  const double observed_y_;
};

// Reprojection error of a camera in a rig: the rig pose maps world to rig
// coordinates, the camera-in-rig pose maps rig to camera coordinates, so
// Xc = R(qc)·(R(qr)·X + tr) + tc. Parameter blocks: rig rotation (4), rig
// translation (3), camera-in-rig rotation (4), camera-in-rig translation (3),
// 3D point (3), camera parameters (kNumParams).
template <typename CameraModel>
class RigBundleAdjustmentCostFunction {
 public:
  explicit RigBundleAdjustmentCostFunction(const Eigen::Vector2d& point2D);

  static ceres::CostFunction* Create(const Eigen::Vector2d& point2D);

  template <typename T>
  bool operator()(const T* rig_qvec, const T* rig_tvec, const T* rel_qvec,
                  const T* rel_tvec, const T* point3D, const T* camera_params,
                  T* residuals) const;

  // As BundleAdjustmentCostFunction::Evaluate.
  bool Evaluate(double const* const* parameters, double* residuals,
                double** jacobians) const;

 private:
  const double observed_x_;
  const double observed_y_;
};

// Squared Sampson distance of one correspondence of normalised image points
// under the relative pose (q, t) of the second camera (the first sits at the
// origin): with E = [t]x·R(q/|q|), a = (x1, 1), b = (x2, 1), the residual is
// (bᵀEa)² / ((Ea)1² + (Ea)2² + (Eᵀb)1² + (Eᵀb)2²). It does not change when q
// or t is scaled. Parameter blocks: rotation (4), translation (3).
class RelativePoseCostFunction {
 public:
  RelativePoseCostFunction(const Eigen::Vector2d& x1,
                           const Eigen::Vector2d& x2);

  static ceres::CostFunction* Create(const Eigen::Vector2d& x1,
                                     const Eigen::Vector2d& x2);

  template <typename T>
  bool operator()(const T* qvec, const T* tvec, T* residuals) const;

 private:
  const double x1_;
  const double y1_;
  const double x2_;
  const double y2_;
};

// The functors above for the camera model with id `camera_model_id`; throw
// std::domain_error "Camera model does not exist" (creating nothing) for an
// id that is not one of the 13.
ceres::CostFunction* CreateBundleAdjustmentCostFunction(
    int camera_model_id, const Eigen::Vector2d& point2D);
ceres::CostFunction* CreateBundleAdjustmentConstantPoseCostFunction(
    int camera_model_id, const Eigen::Vector4d& qvec,
    const Eigen::Vector3d& tvec, const Eigen::Vector2d& point2D);
ceres::CostFunction* CreateRigBundleAdjustmentCostFunction(
    int camera_model_id, const Eigen::Vector2d& point2D);

}  // namespace zephal

#endif  // ZEPHAL_BASE_COST_FUNCTIONS_H_
