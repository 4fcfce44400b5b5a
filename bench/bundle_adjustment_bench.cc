// One global bundle adjustment of a synthetic model of 50 images, 20,000
// points and 100,000 observations (tracks of 5, half-pixel noise, every pose
// and point perturbed, one RADIAL camera), on one thread:
//   BM_BundleAdjusterSolve  the project's BundleAdjuster::Solve, from the
//                           reconstruction to the solved reconstruction;
//   BM_PlainCeresSolve      the reference: a plain Ceres problem of the same
//                           blocks, cost functions, manifolds and solver
//                           options, built from flat arrays;
//   BM_PlainCeresSolve/with_bounds:1  the same with the camera bounds that the
//                           adjuster sets from the run parameters' defaults.
// Any bound makes Ceres's trust-region minimiser follow every step with a
// projected line search (more Jacobian evaluations, other iterations), so
// the last figure tells the adjuster's own overhead from the price of the
// bounds.
// Both include building the problem; copying the model in is not timed. The
// counters show the iterations and final costs, so that both did the same
// work.

#include <benchmark/benchmark.h>
#include <ceres/ceres.h>

#include <cmath>
#include <random>
#include <unordered_map>
#include <vector>

#include "base/cost_functions.h"
#include "sfm/bundle_adjustment.h"
#include "sfm/camera_parameter_bounds.h"
#include "testing/synthetic_reconstruction.h"
#include "testing/synthetic_scene.h"

namespace zephal {
namespace {

constexpr int kRadial = 3;
constexpr int kNumImages = 50;
constexpr int kNumPoints = 20000;
constexpr size_t kTrackLength = 5;

const Reconstruction& PerturbedModel() {
  static const Reconstruction model = [] {
    testing::SyntheticSceneOptions options;
    options.num_cameras = kNumImages;
    options.num_points = kNumPoints;
    options.baseline = 0.05;
    options.pixel_noise = 0.5;
    const testing::SyntheticScene scene = testing::MakeSyntheticScene(options);
    std::vector<int> camera_indices;
    for (int c = 0; c < kNumImages; ++c) {
      camera_indices.push_back(c);
    }
    Reconstruction reconstruction = testing::MakeSyntheticReconstruction(
        scene, camera_indices, kTrackLength);
    Camera& camera = reconstruction.Camera(1);
    camera.ConfigureModel(kRadial, 1000, 1000, 800);
    camera.SetPriorFocalLength(true);
    camera.Params()[0] = 1010;

    std::mt19937 rng(3);
    std::normal_distribution<double> noise(0.0, 1.0);
    const auto jitter = [&](const double sigma) {
      return Eigen::Vector3d(sigma * noise(rng), sigma * noise(rng),
                             sigma * noise(rng));
    };
    for (const point3D_t point3D_id : reconstruction.Point3DIds()) {
      reconstruction.Point3D(point3D_id).XYZ() += jitter(0.01);
    }
    for (const auto& [image_id, image] : reconstruction.Images()) {
      reconstruction.Image(image_id).Tvec() += jitter(0.005);
      reconstruction.Image(image_id).Qvec().tail<3>() += jitter(0.002);
    }
    return reconstruction;
  }();
  return model;
}

// The adjuster's solver settings on one thread. The iterations are capped
// below the point where the solves end by their step size, which roundoff
// decides differently for the differently ordered problems: so all three do
// the same number of iterations.
ceres::Solver::Options OneThreadSolverOptions() {
  ceres::Solver::Options solver_options =
      BundleAdjuster::Options().solver_options;
  solver_options.num_threads = 1;
  solver_options.max_num_iterations = 20;
  return solver_options;
}

void SetCounters(benchmark::State& state,
                 const ceres::Solver::Summary& summary) {
  state.counters["residuals"] = summary.num_residuals;
  state.counters["iterations"] =
      summary.num_successful_steps + summary.num_unsuccessful_steps;
  state.counters["preprocessor_s"] = summary.preprocessor_time_in_seconds;
  state.counters["minimizer_s"] = summary.minimizer_time_in_seconds;
  state.counters["final_rms_px"] =
      std::sqrt(2 * summary.final_cost / summary.num_residuals);
}

void BM_BundleAdjusterSolve(benchmark::State& state) {
  BundleAdjuster::Options options;
  options.print_summary = false;
  options.solver_options = OneThreadSolverOptions();
  BundleAdjustmentConfig config;
  for (const auto& [image_id, image] : PerturbedModel().Images()) {
    config.AddImage(image_id);
  }
  ceres::Solver::Summary summary;
  for (auto _ : state) {
    state.PauseTiming();
    Reconstruction reconstruction = PerturbedModel();
    state.ResumeTiming();
    BundleAdjuster adjuster(options, config);
    adjuster.Solve(&reconstruction);
    summary = adjuster.Summary();
  }
  SetCounters(state, summary);
}

// The model as flat arrays, and a Ceres problem over them.
struct PlainModel {
  std::vector<Eigen::Vector4d> qvecs;
  std::vector<Eigen::Vector3d> tvecs;
  std::vector<Eigen::Vector3d> points;
  std::vector<double> camera_params;
  std::vector<CameraParameterInterval> camera_intervals;
  struct Observation {
    size_t image;
    size_t point;
    Eigen::Vector2d xy;
  };
  std::vector<Observation> observations;

  explicit PlainModel(const Reconstruction& reconstruction) {
    std::unordered_map<image_t, size_t> image_index;
    for (const auto& [image_id, image] : reconstruction.Images()) {
      image_index[image_id] = qvecs.size();
      qvecs.push_back(image.Qvec().normalized());
      tvecs.push_back(image.Tvec());
    }
    for (const auto& [point3D_id, point3D] : reconstruction.Points3D()) {
      for (const TrackElement& el : point3D.Track().Elements()) {
        observations.push_back(
            {image_index.at(el.image_id), points.size(),
             reconstruction.Image(el.image_id).Point2D(el.point2D_idx).XY()});
      }
      points.push_back(point3D.XYZ());
    }
    camera_params = reconstruction.Camera(1).Params();
    camera_intervals = CameraParameterIntervals(CameraParameterBoundsOptions(),
                                                reconstruction.Camera(1));
  }

  void Solve(const bool with_bounds, ceres::Solver::Summary* summary) {
    ceres::Problem problem;
    for (const Observation& obs : observations) {
      problem.AddResidualBlock(
          CreateBundleAdjustmentCostFunction(kRadial, obs.xy),
          /*loss_function=*/nullptr, qvecs[obs.image].data(),
          tvecs[obs.image].data(), points[obs.point].data(),
          camera_params.data());
    }
    for (Eigen::Vector4d& qvec : qvecs) {
      problem.SetManifold(qvec.data(), new ceres::QuaternionManifold);
    }
    // The principal point stays, as the adjuster's defaults have it.
    problem.SetManifold(camera_params.data(),
                        new ceres::SubsetManifold(5, {1, 2}));
    if (with_bounds) {
      for (const CameraParameterInterval& interval : camera_intervals) {
        const int idx = static_cast<int>(interval.idx);
        problem.SetParameterLowerBound(camera_params.data(), idx,
                                       interval.lower);
        problem.SetParameterUpperBound(camera_params.data(), idx,
                                       interval.upper);
      }
    }
    ceres::Solver::Options solver_options = OneThreadSolverOptions();
    solver_options.linear_solver_type = ceres::DENSE_SCHUR;
    ceres::Solve(solver_options, &problem, summary);
  }
};

void BM_PlainCeresSolve(benchmark::State& state) {
  const bool with_bounds = state.range(0) != 0;
  ceres::Solver::Summary summary;
  for (auto _ : state) {
    state.PauseTiming();
    PlainModel model(PerturbedModel());
    state.ResumeTiming();
    model.Solve(with_bounds, &summary);
  }
  SetCounters(state, summary);
}

BENCHMARK(BM_BundleAdjusterSolve)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PlainCeresSolve)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->ArgName("with_bounds")
    ->Arg(0)
    ->Arg(1);

}  // namespace
}  // namespace zephal
