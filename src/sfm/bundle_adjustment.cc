/*
 * Refines a chosen part of a reconstruction with one Ceres solve per adjuster. Solve builds the
 * problem first: residual blocks for every config image's observations, then for config points'
 * observations from outside images. After that it fixes the camera and point blocks, picks the
 * linear solver and thread count by size, and runs the solver. BuildProblem's steps share
 * point3D_num_observations_ and camera_ids_, and a step depends on what the earlier ones counted
 * or collected. The adjuster's own copy of the config gains constant cameras along the way.
 * RunSolver may solve several times when principal-point holds change, and it merges the summaries
 * into summary_.
 */
#include "sfm/bundle_adjustment.h"

#include <glog/logging.h>
#include <omp.h>

#include <algorithm>
#include <climits>
#include <iostream>
#include <string>
#include <vector>

#include "base/cost_functions.h"
#include "base/vorn_exception.h"
#include "estimators/pose.h"
#include "sfm/camera_parameter_bounds.h"
#include "sfm/solver_report.h"
#include "util/misc.h"
#include "util/option_check.h"

namespace zephal {
namespace {

// Above these image counts the Schur complement is factorised sparsely, and
// then solved iteratively.
constexpr size_t kMaxNumImagesDenseSchur = 50;
constexpr size_t kMaxNumImagesSparseSchur = 1000;

// Ceres's SubsetManifold takes its constant indices as ints.
void AppendIndices(const std::vector<size_t>& indices,
                   std::vector<int>* collected) {
  for (const size_t idx : indices) {
    collected->push_back(static_cast<int>(idx));
  }
}

// The solves of one adjustment as one: the first one's start, the last
// one's end, the steps and times of all. Ceres counts a solve's start,
// iteration 0, as a successful step; a later solve's start is where the one
// before ended, so it is no step of the adjustment.
void AppendSolverSummary(const ceres::Solver::Summary& later,
                         ceres::Solver::Summary* merged) {
  // The merged summary ends where the later solve ended.
  merged->final_cost = later.final_cost;
  merged->termination_type = later.termination_type;
  merged->message = later.message;
  // For example, 5 steps merged so far plus a later solve reporting 3 successful steps, its start
  // among them, give 7.
  const bool start_counted =
      !later.iterations.empty() && later.iterations.front().step_is_successful;
  merged->num_successful_steps +=
      later.num_successful_steps - (start_counted ? 1 : 0);
  merged->num_unsuccessful_steps += later.num_unsuccessful_steps;
  merged->total_time_in_seconds += later.total_time_in_seconds;
  merged->minimizer_time_in_seconds += later.minimizer_time_in_seconds;
  // The later solve's start stays in the iteration list, even though it is not counted as a step.
  merged->iterations.insert(merged->iterations.end(), later.iterations.begin(),
                            later.iterations.end());
}

}  // namespace

BundleAdjuster::Options::Options() {
  // Every solve runs its iterations: the engine stops on iteration counts,
  // not on tolerances.
  solver_options.function_tolerance = 0.0;
  solver_options.gradient_tolerance = 0.0;
  solver_options.parameter_tolerance = 0.0;
  solver_options.minimizer_progress_to_stdout = false;
  // The limit for all the solves of one RunSolver together, not for each.
  solver_options.max_num_iterations = 100;
  solver_options.max_linear_solver_iterations = 200;
  solver_options.max_num_consecutive_invalid_steps = 10;
  solver_options.max_consecutive_nonmonotonic_steps = 10;
  // Below 1 is raised to the OpenMP maximum at solve time.
  solver_options.num_threads = -1;
}

// Only these two lower bounds are checked here. The constructor CHECKs the result.
bool BundleAdjuster::Options::Check() const {
  CHECK_OPTION_GE(loss_function_scale, 0);
  CHECK_OPTION_GE(min_residuals_per_thread, 0);
  return true;
}

// Solve keeps the result in loss_function_. An unknown type gives null, and the blocks then get no
// loss.
ceres::LossFunction* CreateLossFunction(
    const BundleAdjuster::Options& options) {
  switch (options.loss_function_type) {
    case kTrivialLoss:
      return new ceres::TrivialLoss();
    case kCauchyLoss:
      return new ceres::CauchyLoss(options.loss_function_scale);
    default:
      return nullptr;
  }
}

// For example, 50 images give DENSE_SCHUR, 51 give SPARSE_SCHUR, and 1001 give ITERATIVE_SCHUR.
ceres::Solver::Options SolverOptionsForImageCount(
    const ceres::Solver::Options& solver_options, const size_t num_images) {
  ceres::Solver::Options adapted = solver_options;
  if (num_images <= kMaxNumImagesDenseSchur) {
    adapted.linear_solver_type = ceres::DENSE_SCHUR;
  } else if (num_images <= kMaxNumImagesSparseSchur) {
    adapted.linear_solver_type = ceres::SPARSE_SCHUR;
  } else {
    adapted.linear_solver_type = ceres::ITERATIVE_SCHUR;
    adapted.preconditioner_type = ceres::SCHUR_JACOBI;
  }
  if (adapted.num_threads < 1) {
    adapted.num_threads = omp_get_max_threads();
  }
  return adapted;
}

// For example, 8 threads, 100000 residuals, 40000 per thread and 10 images give min(8, 2, 10) = 2.
// With 30000 residuals the quotient is 0, and the final max raises it to 1. Image counts past
// INT_MAX are clamped before the int cast.
int SolverThreadCount(const int max_threads, const int num_residuals,
                      const size_t num_images,
                      const int min_residuals_per_thread) {
  int num_threads = std::max(1, max_threads);
  if (min_residuals_per_thread > 0) {
    num_threads =
        std::min({num_threads, num_residuals / min_residuals_per_thread,
                  static_cast<int>(std::min<size_t>(num_images, INT_MAX))});
  }
  return std::max(1, num_threads);
}

BundleAdjuster::BundleAdjuster(const Options& options,
                               const BundleAdjustmentConfig& config)
    : options_(options), config_(config) {
  CHECK(options_.Check());
}

bool BundleAdjuster::Solve(Reconstruction* reconstruction) {
  CHECK_NOTNULL(reconstruction);
  // problem_ is set only here, so it marks an adjuster that has already solved.
  CHECK(!problem_) << "Cannot use the same BundleAdjuster multiple times";

  point3D_num_observations_.clear();
  ceres::Problem::Options problem_options;
  // Every block shares the one loss function that loss_function_ owns, so the problem must not
  // delete it.
  problem_options.loss_function_ownership = ceres::DO_NOT_TAKE_OWNERSHIP;
  problem_options.context = options_.solver_context.get();
  problem_ = std::make_unique<ceres::Problem>(problem_options);
  loss_function_.reset(CreateLossFunction(options_));
  // Ceres treats a block without loss function as under the trivial loss,
  // and then skips the loss correction of every residual and Jacobian.
  residual_loss_function_ = options_.loss_function_type == kTrivialLoss
                                ? nullptr
                                : loss_function_.get();

  BuildProblem(reconstruction);
  // Nothing to solve. The config images' quaternions were still normalised while the blocks were
  // built.
  if (problem_->NumResiduals() == 0) {
    return false;
  }

  ceres::Solver::Options solver_options =
      SolverOptionsForImageCount(options_.solver_options, config_.NumImages());
  // Applied after the size-based options, so it narrows their raised thread count.
  solver_options.num_threads =
      SolverThreadCount(solver_options.num_threads, problem_->NumResiduals(),
                        config_.NumImages(), options_.min_residuals_per_thread);
  RunSolver(solver_options);

  // Ends the last progress line that Ceres printed.
  if (solver_options.minimizer_progress_to_stdout) {
    std::cout << std::endl;
  }

  if (options_.print_summary) {
    PrintSubheading("Bundle adjustment report");
    PrintSolverReport(summary_);
  }

  // A problem that Ceres refuses (or a solve it gives up on) is no
  // adjustment, whatever the iterations that ran before left behind.
  return summary_.termination_type != ceres::FAILURE;
}

void BundleAdjuster::RunSolver(ceres::Solver::Options solver_options) {
  // Ceres calls these between iterations. Each one outlives every solve of this call.
  TerminationCheckingCallback termination_checking_callback(options_.stop_poll);
  solver_options.callbacks.push_back(&termination_checking_callback);
  PrincipalPointBoundCallback bound_callback(&principal_point_holds_);
  const bool holds = !principal_point_holds_.Empty();
  if (holds) {
    // The callback reads the entries' values between iterations.
    solver_options.update_state_every_iteration = true;
    solver_options.callbacks.push_back(&bound_callback);
    // Entries already held before the first solve get their manifolds now.
    if (principal_point_holds_.HoldEntriesOnBound()) {
      principal_point_holds_.ApplyManifolds(problem_.get());
    }
  }
  const int max_num_iterations = solver_options.max_num_iterations;
  int num_iterations = 0;
  for (int solve = 0;; ++solve) {
    // Each solve gets only the iterations left. For example, with a limit of 100, a first solve
    // with 41 iteration entries ran 40, so the next one gets 60.
    solver_options.max_num_iterations = max_num_iterations - num_iterations;
    std::string error;
    CHECK(solver_options.IsValid(&error)) << error;
    ceres::Solver::Summary summary;
    ceres::Solve(solver_options, problem_.get(), &summary);
    // Thrown after the solve returns, before this solve's summary is merged.
    if (termination_checking_callback.StopSeen()) {
      throw VornException("User Interrupt");
    }
    // The first entry is the start, not a step.
    num_iterations += static_cast<int>(summary.iterations.size()) - 1;
    // Read before the reset, so that the next solve starts without the flag.
    const bool bound_reached = bound_callback.BoundReached();
    bound_callback.Reset();
    if (solve == 0) {
      summary_ = summary;
    } else {
      AppendSolverSummary(summary, &summary_);
    }
    if (!holds || summary.termination_type == ceres::FAILURE) {
      return;
    }
    // A reached bound may hold more entries. Otherwise entries that the cost pulls inward may be
    // released. Either way, the holds report whether they changed.
    const bool changed =
        bound_reached
            ? principal_point_holds_.HoldEntriesOnBound()
            : principal_point_holds_.ReleaseEntriesPulledInward(problem_.get());
    if (!changed) {
      return;
    }
    // NO_CONVERGENCE is not FAILURE, so Solve still returns true.
    if (num_iterations >= max_num_iterations) {
      // A solve ended at the bound without the iterations left to go on.
      summary_.termination_type = ceres::NO_CONVERGENCE;
      return;
    }
    // The changed holds take effect as new manifolds before the next solve.
    principal_point_holds_.ApplyManifolds(problem_.get());
  }
}

// Images come first so that the observation counts and camera_ids_ are complete before points and
// blocks are configured. The configure steps come last because they need every block to exist.
void BundleAdjuster::BuildProblem(Reconstruction* reconstruction) {
  for (const image_t image_id : config_.Images()) {
    AddImageResiduals(image_id, reconstruction);
  }
  for (const point3D_t point3D_id : config_.VariablePoints()) {
    AddPointResiduals(point3D_id, reconstruction);
  }
  for (const point3D_t point3D_id : config_.ConstantPoints()) {
    AddPointResiduals(point3D_id, reconstruction);
  }
  ConfigureCameraBlocks(reconstruction);
  ConfigurePointBlocks(reconstruction);
}

size_t BundleAdjuster::AddObservationBlocks(const Image& image,
                                            Reconstruction* reconstruction,
                                            const BlockMaker& make_block) {
  size_t num_observations = 0;
  for (const class Point2D& point2D : image.Points2D()) {
    if (!point2D.HasPoint3D()) {
      continue;
    }
    // Counts each 3D point's observations across all config images. AddPointResiduals and
    // ConfigurePointBlocks read these counts.
    ++point3D_num_observations_[point2D.Point3DId()];
    ++num_observations;
    make_block(point2D, &reconstruction->Point3D(point2D.Point3DId()));
  }
  return num_observations;
}

void BundleAdjuster::AddImageResiduals(const image_t image_id,
                                       Reconstruction* reconstruction) {
  Image& image = reconstruction->Image(image_id);
  // Normalised before its data becomes a parameter block.
  image.SetQvec(NormalizeQuaternion(image.Qvec()));
  CHECK(image.HasCamera());
  Camera& camera = reconstruction->Camera(image.CameraId());

  const bool constant_pose = config_.HasConstantPose(image_id);
  // The blocks are the reconstruction's own storage, so the solve writes its results into it.
  double* qvec_data = image.Qvec().data();
  double* tvec_data = image.Tvec().data();
  double* camera_params_data = camera.Params().data();

  const size_t num_observations = AddObservationBlocks(
      image, reconstruction,
      [&](const class Point2D& point2D, class Point3D* point3D) {
        // A constant pose enters through the cost function, so q and t are no parameter blocks of
        // the problem.
        if (constant_pose) {
          problem_->AddResidualBlock(
              CreateBundleAdjustmentConstantPoseCostFunction(
                  camera.ModelId(), image.Qvec(), image.Tvec(), point2D.XY()),
              residual_loss_function_, point3D->XYZ().data(),
              camera_params_data);
        } else {
          problem_->AddResidualBlock(CreateBundleAdjustmentCostFunction(
                                         camera.ModelId(), point2D.XY()),
                                     residual_loss_function_, qvec_data,
                                     tvec_data, point3D->XYZ().data(),
                                     camera_params_data);
        }
      });

  // An image without any triangulated 2D point adds no block at all.
  if (num_observations == 0) {
    return;
  }
  // camera_ids_ holds only cameras with at least one block, and ConfigureCameraBlocks configures
  // exactly these.
  camera_ids_.insert(image.CameraId());
  if (!constant_pose) {
    // The quaternion manifold keeps q at unit norm between steps.
    problem_->SetManifold(qvec_data, new ceres::QuaternionManifold);
    if (config_.HasConstantTvec(image_id)) {
      // Holds the listed coordinates of t while the others move.
      problem_->SetManifold(tvec_data, new ceres::SubsetManifold(
                                           3, config_.ConstantTvec(image_id)));
    }
  }
}

void BundleAdjuster::AddPointResiduals(const point3D_t point3D_id,
                                       Reconstruction* reconstruction) {
  class Point3D& point3D = reconstruction->Point3D(point3D_id);
  // The reference creates a zero count for a point that no config image observed. The increments
  // below update the map.
  size_t& num_observations = point3D_num_observations_[point3D_id];
  // Every observation is a residual already.
  if (point3D.Track().Length() == num_observations) {
    return;
  }

  for (const TrackElement& track_el : point3D.Track().Elements()) {
    // Observations by config images are residuals already.
    if (config_.HasImage(track_el.image_id)) {
      continue;
    }
    ++num_observations;

    const Image& image = reconstruction->Image(track_el.image_id);
    Camera& camera = reconstruction->Camera(image.CameraId());
    const class Point2D& point2D = image.Point2D(track_el.point2D_idx);

    // A camera that only outside images bring in stays as it is; one that a
    // config image brought in keeps its status.
    if (camera_ids_.insert(image.CameraId()).second) {
      config_.SetConstantCamera(image.CameraId());
    }

    // The quaternion is normalised for the cost function without writing it back to the image.
    problem_->AddResidualBlock(
        CreateBundleAdjustmentConstantPoseCostFunction(
            camera.ModelId(), NormalizeQuaternion(image.Qvec()), image.Tvec(),
            point2D.XY()),
        residual_loss_function_, point3D.XYZ().data(), camera.Params().data());
  }
}

void BundleAdjuster::ConfigureCameraBlocks(Reconstruction* reconstruction) {
  const bool none_refined = !options_.refine_focal_length &&
                            !options_.refine_principal_point &&
                            !options_.refine_extra_params;
  for (const camera_t camera_id : camera_ids_) {
    Camera& camera = reconstruction->Camera(camera_id);
    double* camera_params_data = camera.Params().data();
    if (none_refined || config_.IsConstantCamera(camera_id)) {
      problem_->SetParameterBlockConstant(camera_params_data);
      continue;
    }

    std::vector<int> constant_params;
    if (!options_.refine_focal_length) {
      AppendIndices(camera.FocalParamIndices(), &constant_params);
    }
    if (!options_.refine_principal_point) {
      AppendIndices(camera.PrincipalPointParamIndices(), &constant_params);
    }
    if (!options_.refine_extra_params) {
      AppendIndices(camera.ExtraParamIndices(), &constant_params);
    }
    // An entry whose bound interval is a single value cannot move either.
    AppendIndices(PinnedCameraParameterIndices(options_.camera_bounds, camera),
                  &constant_params);
    // Sorting and deduplicating merge the overlapping index groups, so that the comparison with
    // NumParams counts each entry once.
    std::sort(constant_params.begin(), constant_params.end());
    constant_params.erase(
        std::unique(constant_params.begin(), constant_params.end()),
        constant_params.end());

    if (constant_params.size() == camera.NumParams()) {
      problem_->SetParameterBlockConstant(camera_params_data);
      continue;
    }
    if (!constant_params.empty()) {
      problem_->SetManifold(
          camera_params_data,
          new ceres::SubsetManifold(static_cast<int>(camera.NumParams()),
                                    constant_params));
    }
    SetCameraParameterBounds(options_.camera_bounds, problem_.get(), &camera,
                             false);
    // Holds apply only to a principal point that may move.
    if (options_.refine_principal_point &&
        options_.hold_principal_point_on_bound) {
      principal_point_holds_.AddCamera(options_.camera_bounds, &camera,
                                       constant_params);
    }
  }
}

void BundleAdjuster::ConfigurePointBlocks(Reconstruction* reconstruction) {
  // Points missing from the config entered only through config images.
  for (const auto& [point3D_id, num_observations] : point3D_num_observations_) {
    if (config_.HasPoint(point3D_id)) {
      continue;
    }
    // A point that entered through the config images is held while some of
    // its observations stay outside the problem.
    class Point3D& point3D = reconstruction->Point3D(point3D_id);
    // For example, a track of 5 with 3 observations in config images is held.
    if (num_observations < point3D.Track().Length()) {
      problem_->SetParameterBlockConstant(point3D.XYZ().data());
    }
  }

  // Runs after the loop above, so a constant config point is held however it entered.
  for (const point3D_t point3D_id : config_.ConstantPoints()) {
    double* xyz_data = reconstruction->Point3D(point3D_id).XYZ().data();
    // A point without any observation never became a block.
    if (problem_->HasParameterBlock(xyz_data)) {
      problem_->SetParameterBlockConstant(xyz_data);
    }
  }
}

}  // namespace zephal
