/*
 * Refines one camera's absolute pose against fixed 3D points with Ceres. RefineAbsolutePose adds
 * one reprojection residual per inlier correspondence, and all of them share a single Cauchy loss;
 * the parameter blocks are qvec, tvec, a private copy of the 3D point and the camera's parameter
 * vector. Only when at least one residual exists does it apply the optional bounds, normalise qvec
 * onto a quaternion manifold and let ParameterizeCamera choose which camera entries stay fixed.
 * ParameterizeCamera gathers the indices to hold and removes duplicates, then fixes either the
 * whole block or a subset of it. The solve runs on one thread with dense QR, and the result is
 * whether Ceres calls its solution usable.
 */
#include "estimators/pose_refinement.h"

#include <ceres/ceres.h>
#include <glog/logging.h>

#include <algorithm>
#include <memory>

#include "base/cost_functions.h"
#include "estimators/pose.h"
#include "sfm/camera_parameter_bounds.h"
#include "sfm/solver_report.h"
#include "util/misc.h"

namespace zephal {
namespace {

// Holds the camera fixed, or lets only the entries that may move vary.
void ParameterizeCamera(const PoseRefinementOptions& options,
                        ceres::Problem* problem, Camera* camera) {
  double* camera_params = camera->Params().data();
  const bool refine_focal_length = options.refine_focal_length;
  const bool refine_extra_params = options.refine_extra_params;
  // With neither option set, the whole block is fixed and no index list is built, whatever the
  // bounds say.
  if (!refine_focal_length && !refine_extra_params) {
    problem->SetParameterBlockConstant(camera_params);
    return;
  }

  std::vector<int> constant_params;
  const auto hold = [&constant_params](const std::vector<size_t>& indices) {
    constant_params.insert(constant_params.end(), indices.begin(),
                           indices.end());
  };
  // The principal point is held in every other case, so it never moves.
  hold(camera->PrincipalPointParamIndices());
  if (!refine_focal_length) {
    hold(camera->FocalParamIndices());
  }
  if (!refine_extra_params) {
    hold(camera->ExtraParamIndices());
  }
  if (options.bound_camera_parameters) {
    // An entry whose bound interval is a single value stays where it is.
    hold(PinnedCameraParameterIndices(options.bounds, *camera));
  }
  // Duplicates must go, because the focal index can appear both as unrefined and as pinned by a
  // bound. A repeated index would inflate the count compared with NumParams below and would reach
  // SubsetManifold twice.
  std::sort(constant_params.begin(), constant_params.end());
  constant_params.erase(
      std::unique(constant_params.begin(), constant_params.end()),
      constant_params.end());

  const int num_params = static_cast<int>(camera->NumParams());
  // If every entry ends up held, the block is made constant rather than given a manifold. For
  // example, a model with only a focal length and a principal point, refining extras only, holds
  // principal point plus focal, which is all of its entries.
  if (static_cast<int>(constant_params.size()) == num_params) {
    problem->SetParameterBlockConstant(camera_params);
  } else {
    // Example: with four entries, principal point {1, 2} held and focal {0} held, the sorted list
    // {0, 1, 2} covers three of four, so only entry 3 varies.
    problem->SetManifold(
        camera_params, new ceres::SubsetManifold(num_params, constant_params));
  }
}

}  // namespace

void PoseRefinementOptions::Check() const {
  CHECK_GE(gradient_tolerance, 0.0);
  CHECK_GE(max_num_iterations, 0);
  // A zero scale makes the Cauchy loss divide by zero, and the solver then
  // reports a NaN solution as usable.
  CHECK_GT(loss_function_scale, 0.0);
}

bool RefineAbsolutePose(const PoseRefinementOptions& options,
                        const std::vector<char>& inlier_mask,
                        const std::vector<Eigen::Vector2d>& points2D,
                        const std::vector<Eigen::Vector3d>& points3D,
                        Eigen::Vector4d* qvec, Eigen::Vector3d* tvec,
                        Camera* camera) {
  options.Check();
  // Only the first points2D.size() entries of the mask and of points3D are read, so both must
  // reach that length.
  CHECK_GE(inlier_mask.size(), points2D.size());
  CHECK_GE(points3D.size(), points2D.size());

  // One loss for every residual block; kept here since a problem without
  // residuals would never take it over.
  const std::unique_ptr<ceres::LossFunction> loss_function =
      std::make_unique<ceres::CauchyLoss>(options.loss_function_scale);
  ceres::Problem::Options problem_options;
  problem_options.loss_function_ownership = ceres::DO_NOT_TAKE_OWNERSHIP;
  ceres::Problem problem(problem_options);

  // The 3D points are parameter blocks held constant; the caller's stay
  // untouched.
  std::vector<Eigen::Vector3d> points3D_copy(
      points3D.begin(), points3D.begin() + points2D.size());
  double* camera_params = camera->Params().data();
  // Outliers add no residual. A correspondence whose mask entry is zero leaves its copied point
  // out of the problem entirely.
  for (size_t i = 0; i < points2D.size(); ++i) {
    if (!inlier_mask[i]) {
      continue;
    }
    ceres::CostFunction* cost_function =
        CreateBundleAdjustmentCostFunction(camera->ModelId(), points2D[i]);
    problem.AddResidualBlock(cost_function, loss_function.get(), qvec->data(),
                             tvec->data(), points3D_copy[i].data(),
                             camera_params);
    // The block must already exist in the problem, through AddResidualBlock, before it can be made
    // constant.
    problem.SetParameterBlockConstant(points3D_copy[i].data());
  }

  // With no inlier, qvec, tvec and the camera are not blocks of the problem, so no manifold or
  // constancy may be set on them. qvec is then left exactly as given, and the empty solve still
  // reports a usable solution.
  if (problem.NumResiduals() > 0) {
    if (options.bound_camera_parameters) {
      SetCameraParameterBounds(options.bounds, &problem, camera,
                               options.hold_camera_parameters);
    }
    *qvec = NormalizeQuaternion(*qvec);
    // Starting from a unit quaternion, the manifold's update keeps it unit.
    problem.SetManifold(qvec->data(), new ceres::QuaternionManifold);
    ParameterizeCamera(options, &problem, camera);
  }

  ceres::Solver::Options solver_options;
  solver_options.gradient_tolerance = options.gradient_tolerance;
  solver_options.max_num_iterations = options.max_num_iterations;
  // The variables are only the 4 quaternion entries, the 3 translation entries and the camera
  // entries, so the Jacobian has few columns.
  solver_options.linear_solver_type = ceres::DENSE_QR;
  solver_options.num_threads = 1;

  ceres::Solver::Summary summary;
  ceres::Solve(solver_options, &problem, &summary);

  if (options.print_summary) {
    PrintSubheading("Pose refinement report");
    PrintSolverReport(summary);
  }

  return summary.IsSolutionUsable();
}

}  // namespace zephal
