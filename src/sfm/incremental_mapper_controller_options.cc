/*
 * Derives the option records of the mapper, the triangulator and the bundle adjuster from the
 * controller's single options record, and validates that record. Mapper() and Triangulation()
 * start from the nested base records and overlay the controller-wide camera limits and thread
 * count, so any field not overlaid keeps its base value. Check() tests the controller's own fields
 * in a fixed order and stops at the first one out of range, then checks the two derived records.
 * The local and global adjuster options share one common base and differ in loss, function
 * tolerance, iteration cap and progress printing.
 */
#include "sfm/incremental_mapper_controller.h"
#include "util/option_check.h"

namespace zephal {
namespace {

// The check lines of the controller's options carry the mapper's file name,
// whichever file they are compiled in.
const char kCheckFile[] = "incremental_mapper.cc";

// Returns from the enclosing check with CheckOptionCompare's result as soon as the comparison
// fails. It passes both values along with the texts of the operands and the operator. __LINE__
// expands at the check itself, so each failure names its own check line.
#define CHECK_CONTROLLER_OPTION(left, op, right)                              \
  do {                                                                        \
    if (!((left)op(right))) {                                                 \
      return CheckOptionCompare(kCheckFile, __LINE__, (left), (right), #left, \
                                #right, #op);                                 \
    }                                                                         \
  } while (false)

}  // namespace

IncrementalMapper::Options IncrementalMapperController::Options::Mapper()
    const {
  // Starts from a copy of the nested mapper record; fields assigned below override it. Others,
  // such as local_ba_num_images, keep the mapper's own value, not the controller's
  // ba_local_num_images.
  IncrementalMapper::Options options = mapper;
  // The pose estimator's refine flags and permissions are copied from the controller's bundle
  // adjustment flags, not from the nested mapper record.
  options.abs_pose_refine_focal_length = ba_refine_focal_length;
  options.abs_pose_refine_extra_params = ba_refine_extra_params;
  options.abs_pose_allow_refine_focal_length = allow_refine_focal_length;
  options.abs_pose_allow_refine_extra_params = allow_refine_extra_params;
  options.camera_bounds = camera_bounds;
  options.min_focal_length_ratio = min_focal_length_ratio;
  options.max_focal_length_ratio = max_focal_length_ratio;
  options.max_extra_param = max_extra_param;
  options.num_threads = num_threads;
  return options;
}

IncrementalTriangulator::Options
IncrementalMapperController::Options::Triangulation() const {
  // Copies the nested triangulation record and overrides only the three intrinsic limits, the same
  // values given to the mapper.
  IncrementalTriangulator::Options options = triangulation;
  options.min_focal_length_ratio = min_focal_length_ratio;
  options.max_focal_length_ratio = max_focal_length_ratio;
  options.max_extra_param = max_extra_param;
  return options;
}

bool IncrementalMapperController::Options::Check() const {
  // Each check returns on failure, so only the first out-of-range field in this order is reported.
  // For example, with both min_num_matches and snapshot_images_freq out of range, only
  // min_num_matches appears.
  CHECK_CONTROLLER_OPTION(min_num_matches, >, 0);
  CHECK_CONTROLLER_OPTION(max_num_models, >, 0);
  CHECK_CONTROLLER_OPTION(max_model_overlap, >, 0);
  CHECK_CONTROLLER_OPTION(min_model_size, >=, 0);
  CHECK_CONTROLLER_OPTION(init_num_trials, >, 0);
  CHECK_CONTROLLER_OPTION(min_focal_length_ratio, >, 0);
  CHECK_CONTROLLER_OPTION(max_focal_length_ratio, >, 0);
  CHECK_CONTROLLER_OPTION(max_extra_param, >=, 0);
  CHECK_CONTROLLER_OPTION(ba_local_num_images, >=, 2);
  CHECK_CONTROLLER_OPTION(ba_local_max_num_iterations, >=, 0);
  // Both global ratios must exceed 1.0 strictly; a ratio of exactly 1.0 fails.
  CHECK_CONTROLLER_OPTION(ba_global_images_ratio, >, 1.0);
  CHECK_CONTROLLER_OPTION(ba_global_points_ratio, >, 1.0);
  CHECK_CONTROLLER_OPTION(ba_global_images_freq, >, 0);
  CHECK_CONTROLLER_OPTION(ba_global_points_freq, >, 0);
  CHECK_CONTROLLER_OPTION(ba_global_max_num_iterations, >, 0);
  CHECK_CONTROLLER_OPTION(ba_local_max_refinements, >, 0);
  CHECK_CONTROLLER_OPTION(ba_local_max_refinement_change, >=, 0);
  CHECK_CONTROLLER_OPTION(ba_global_max_refinements, >, 0);
  CHECK_CONTROLLER_OPTION(ba_global_max_refinement_change, >=, 0);
  CHECK_CONTROLLER_OPTION(snapshot_images_freq, >=, 0);
  // The derived records are checked, not the nested ones, so they see the overlaid limits. The
  // nested Check() is evaluated before CheckOptionCondition records this line. The triangulation
  // check runs only when the mapper's passes.
  if (!CheckOptionCondition(kCheckFile, __LINE__, Mapper().Check(),
                            "Mapper().Check()")) {
    return false;
  }
  return CheckOptionCondition(kCheckFile, __LINE__, Triangulation().Check(),
                              "Triangulation().Check()");
}

#undef CHECK_CONTROLLER_OPTION

namespace {

BundleAdjuster::Options CommonBundleAdjustmentOptions(
    const IncrementalMapperController::Options& options) {
  BundleAdjuster::Options ba_options;
  ba_options.loss_function_scale = 1.0;
  // Each refine flag is set only when both the request and its permission are true. For example,
  // ba_refine_extra_params true with allow_refine_extra_params false gives false.
  ba_options.refine_focal_length =
      options.ba_refine_focal_length && options.allow_refine_focal_length;
  ba_options.refine_principal_point =
      options.ba_refine_principal_point && options.allow_refine_principal_point;
  ba_options.refine_extra_params =
      options.ba_refine_extra_params && options.allow_refine_extra_params;
  ba_options.camera_bounds = options.camera_bounds;
  ba_options.hold_principal_point_on_bound =
      options.hold_principal_point_on_bound;
  ba_options.print_summary = true;
  // Fixed solver settings shared by local and global adjustment; the thread count, stop_poll and
  // solver_context come from the controller record.
  ba_options.solver_options.gradient_tolerance = 1.0;
  ba_options.solver_options.parameter_tolerance = 0.0;
  ba_options.solver_options.max_linear_solver_iterations = 100;
  ba_options.solver_options.num_threads = options.num_threads;
  ba_options.stop_poll = options.stop_poll;
  ba_options.solver_context = options.solver_context;
  return ba_options;
}

}  // namespace

BundleAdjuster::Options
IncrementalMapperController::LocalBundleAdjustmentOptions(
    const Options& options) {
  BundleAdjuster::Options ba_options = CommonBundleAdjustmentOptions(options);
  // Local adjustment uses a Cauchy loss, a zero function tolerance and ba_local_max_num_iterations
  // as its cap, and prints no minimizer progress.
  ba_options.loss_function_type = kCauchyLoss;
  ba_options.solver_options.function_tolerance = 0.0;
  ba_options.solver_options.max_num_iterations =
      options.ba_local_max_num_iterations;
  ba_options.solver_options.minimizer_progress_to_stdout = false;
  return ba_options;
}

BundleAdjuster::Options
IncrementalMapperController::GlobalBundleAdjustmentOptions(
    const Options& options) {
  BundleAdjuster::Options ba_options = CommonBundleAdjustmentOptions(options);
  // Global adjustment uses the trivial loss, a 1e-6 function tolerance and
  // ba_global_max_num_iterations as its cap, and prints its minimizer progress.
  ba_options.loss_function_type = kTrivialLoss;
  ba_options.solver_options.function_tolerance = 1e-6;
  ba_options.solver_options.max_num_iterations =
      options.ba_global_max_num_iterations;
  ba_options.solver_options.minimizer_progress_to_stdout = true;
  return ba_options;
}

}  // namespace zephal
