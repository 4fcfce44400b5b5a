#ifndef ZEPHAL_SFM_BUNDLE_ADJUSTMENT_H_
#define ZEPHAL_SFM_BUNDLE_ADJUSTMENT_H_

// Bundle adjustment of one part of a reconstruction: Ceres minimises the
// pixel reprojection errors of the observations that a
// BundleAdjustmentConfig selects over image poses (world to camera,
// x ~ R(q)·X + t, q = (w, x, y, z) kept on the unit sphere), 3D point
// positions and camera parameters, writing the result straight into the
// reconstruction.
//
// - Every observation of a config image is a residual; an image with a
//   constant pose contributes its pose to the cost function instead of as
//   parameters.
// - A config point brings in its observations by images outside the config,
//   with their poses constant; their cameras become constant unless a config
//   image already brought them in.
// - A point that entered only through config images is held when some of
//   its observations stay outside the problem.
// - Cameras are refined as the options allow, within their bounds
//   (SetCameraParameterBounds).
// A stop request that the options' stop poll sees between iterations ends
// the solve and makes it throw VornException.

#include <ceres/ceres.h>

#include <functional>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include "base/reconstruction.h"
#include "sfm/bundle_adjustment_config.h"
#include "sfm/camera_parameter_bounds.h"
#include "sfm/principal_point_bound_holds.h"
#include "sfm/termination_checking_callback.h"
#include "util/types.h"

namespace zephal {

// Residuals per solver thread. On this project's problems
// (bench/bundle_adjustment_threads_bench.cc, 8 cores shared with other work)
// further threads slow every solve of up to 13,000 residuals down (the Sceaux
// mapping's largest have 20,000); at 40,000 a second thread is as likely to
// slow a solve as to speed it, and at 160,000 four threads take about 0.75
// and eight about 0.67 of one thread's time.
constexpr int kMinResidualsPerSolverThread = 40000;

enum LossFunctionType : int {
  kTrivialLoss = 0,
  kCauchyLoss = 1,
};

class BundleAdjuster {
 public:
  struct Options {
    Options();

    // kTrivialLoss or kCauchyLoss; any other value gives no loss function,
    // which Ceres treats as the trivial loss.
    int loss_function_type = kTrivialLoss;
    // Scale of the Cauchy loss, in pixels.
    double loss_function_scale = 1.0;

    // Which camera entries may move, and within which bounds.
    bool refine_focal_length = true;
    bool refine_principal_point = false;
    bool refine_extra_params = true;
    CameraParameterBoundsOptions camera_bounds;
    // Hold a refined principal-point entry on its bound while the cost falls
    // beyond it, and release it once the cost falls inward
    // (PrincipalPointBoundHolds); otherwise Ceres alone keeps it inside,
    // which costs many iterations when the photographs pull it outward.
    bool hold_principal_point_on_bound = false;

    // Print "Bundle adjustment report" after the solve.
    bool print_summary = true;

    // Ceres's defaults with the tolerances switched off and the iteration
    // limits of the engine; the linear solver is chosen at solve time, and
    // the thread count is the most a solve may use (below 1: the OpenMP
    // maximum).
    ceres::Solver::Options solver_options;

    // A solve runs on one thread per this many residuals and at most one per
    // config image, at least one and at most the solver options' count; 0
    // always takes that count. Below it the threads' hand-overs and locks
    // cost more than they save.
    int min_residuals_per_thread = kMinResidualsPerSolverThread;

    // The Ceres context of the run, whose thread pool every solve shares;
    // null gives each solve a context (and a pool) of its own.
    std::shared_ptr<ceres::Context> solver_context;

    // Asked between iterations for a stop request of the desktop
    // application; null never stops. Shared by the solves of a run, so that
    // the spacing of its reads holds across them.
    std::shared_ptr<StopPoll> stop_poll;

    bool Check() const;
  };

  // Fatal unless the options pass their check.
  BundleAdjuster(const Options& options, const BundleAdjustmentConfig& config);
  virtual ~BundleAdjuster() = default;

  // Builds the problem and solves it once (a second call is fatal). False
  // when the config gives no residual (only the config images' quaternions
  // are normalised then) or when Ceres fails; the values that a solve
  // reached are kept in any case. Throws VornException "User Interrupt"
  // after a stop request.
  bool Solve(Reconstruction* reconstruction);

  const ceres::Solver::Summary& Summary() const { return summary_; }

 protected:
  // The residuals of one config image's observations; the rig adjuster
  // poses some images through their rig instead.
  virtual void AddImageResiduals(image_t image_id,
                                 Reconstruction* reconstruction);

  // For each 2D point of the image that observes a 3D point: counts the
  // observation and adds the residual block that `make_block` gives for it
  // (its cost function and the point's coordinates). Returns their number.
  typedef std::function<void(const Point2D& point2D, Point3D* point3D)>
      BlockMaker;
  size_t AddObservationBlocks(const Image& image,
                              Reconstruction* reconstruction,
                              const BlockMaker& make_block);

  Options options_;
  BundleAdjustmentConfig config_;
  // Shared by every residual block; declared before the problem, which
  // refers to it.
  std::unique_ptr<ceres::LossFunction> loss_function_;
  // What the residual blocks get: the loss function, or null for the
  // trivial loss.
  ceres::LossFunction* residual_loss_function_ = nullptr;
  std::unique_ptr<ceres::Problem> problem_;
  ceres::Solver::Summary summary_;
  std::unordered_set<camera_t> camera_ids_;
  PrincipalPointBoundHolds principal_point_holds_;
  std::unordered_map<point3D_t, size_t> point3D_num_observations_;

 private:
  // Ceres's solves of the built problem: one, or with the principal point's
  // holds one per change of the holds, within the iteration limit together.
  void RunSolver(ceres::Solver::Options solver_options);
  void BuildProblem(Reconstruction* reconstruction);
  void AddPointResiduals(point3D_t point3D_id, Reconstruction* reconstruction);
  void ConfigureCameraBlocks(Reconstruction* reconstruction);
  void ConfigurePointBlocks(Reconstruction* reconstruction);
};

// A new loss function for the options' type (null for an unknown type); the
// caller owns it.
ceres::LossFunction* CreateLossFunction(const BundleAdjuster::Options& options);

// The solver settings of a solve over `num_images` config images: the
// options' settings with the linear solver by size (DENSE_SCHUR up to 50
// images, SPARSE_SCHUR up to 1000, ITERATIVE_SCHUR with SCHUR_JACOBI
// beyond) and a thread count below 1 raised to the OpenMP maximum.
ceres::Solver::Options SolverOptionsForImageCount(
    const ceres::Solver::Options& solver_options, size_t num_images);

// The threads of a solve of `num_residuals` residuals over `num_images`
// config images: one per `min_residuals_per_thread` residuals and at most one
// per image (0: no limit by size), at least 1 and at most `max_threads`. The
// Schur complement locks its blocks per pair of images, so threads beyond the
// images wait on one another there.
int SolverThreadCount(int max_threads, int num_residuals, size_t num_images,
                      int min_residuals_per_thread);

}  // namespace zephal

#endif  // ZEPHAL_SFM_BUNDLE_ADJUSTMENT_H_
