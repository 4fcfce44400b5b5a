// Where solver threads start to pay: the project's BundleAdjuster on one
// thread (the reference) and on 2, 4 and 8, every solve sharing one Ceres
// context as the engine's runs do, over
//   BM_SyntheticSolve/images/points/threads   global adjustments of synthetic
//       models (tracks of up to 4 images, half-pixel noise, poses and points
//       perturbed, one RADIAL camera);
//   BM_SceauxSolve/images/threads   global adjustments of the first `images`
//       images of the model of a finished Sceaux run with their points
//       (ZEPHAL_SCEAUX_RUN names its folder; default
//       build/mapping-bench/source, which bench/mapping.sh makes), perturbed
//       the same way; skipped without the files.
// Each solve does 10 iterations with the tolerances off, so every thread
// count does the same work. The counters give the residuals, the variable
// images and the iterations; compare the times of one row against its
// threads:1 row.

#include <benchmark/benchmark.h>
#include <ceres/ceres.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/reconstruction_io.h"
#include "sfm/bundle_adjustment.h"
#include "testing/synthetic_reconstruction.h"
#include "testing/synthetic_scene.h"
#include "util/misc.h"

namespace zephal {
namespace {

constexpr int kRadial = 3;

ceres::Context* SharedContext() {
  static ceres::Context* const context = ceres::Context::Create();
  return context;
}

void Perturb(Reconstruction* reconstruction) {
  std::mt19937 rng(3);
  std::normal_distribution<double> noise(0.0, 1.0);
  const auto jitter = [&](const double sigma) {
    return Eigen::Vector3d(sigma * noise(rng), sigma * noise(rng),
                           sigma * noise(rng));
  };
  for (const point3D_t point3D_id : reconstruction->Point3DIds()) {
    reconstruction->Point3D(point3D_id).XYZ() += jitter(0.01);
  }
  for (const auto& [image_id, image] : reconstruction->Images()) {
    reconstruction->Image(image_id).Tvec() += jitter(0.005);
    reconstruction->Image(image_id).Qvec().tail<3>() += jitter(0.002);
  }
}

// Solves a copy of `model` over all its registered images, the first one
// held, on `num_threads` threads, as long as the state asks.
void SolveRepeatedly(benchmark::State& state, const Reconstruction& model,
                     const int num_threads) {
  BundleAdjuster::Options options;
  options.print_summary = false;
  options.solver_options.max_num_iterations = 10;
  options.solver_options.num_threads = num_threads;
  options.min_residuals_per_thread = 0;
  options.solver_context =
      std::shared_ptr<ceres::Context>(SharedContext(), [](ceres::Context*) {});
  BundleAdjustmentConfig config;
  for (const image_t image_id : model.RegImageIds()) {
    config.AddImage(image_id);
  }
  config.SetConstantPose(model.RegImageIds().front());
  ceres::Solver::Summary summary;
  for (auto _ : state) {
    state.PauseTiming();
    Reconstruction reconstruction = model;
    state.ResumeTiming();
    BundleAdjuster adjuster(options, config);
    adjuster.Solve(&reconstruction);
    summary = adjuster.Summary();
  }
  state.counters["residuals"] = summary.num_residuals;
  state.counters["images"] = static_cast<double>(config.NumImages());
  state.counters["iterations"] =
      summary.num_successful_steps + summary.num_unsuccessful_steps;
  state.counters["threads"] = summary.num_threads_used;
}

void BM_SyntheticSolve(benchmark::State& state) {
  const int num_images = static_cast<int>(state.range(0));
  testing::SyntheticSceneOptions scene_options;
  scene_options.num_cameras = num_images;
  scene_options.num_points = static_cast<int>(state.range(1));
  scene_options.baseline = 0.1;
  scene_options.pixel_noise = 0.5;
  scene_options.seed = 7;
  const testing::SyntheticScene scene =
      testing::MakeSyntheticScene(scene_options);
  Reconstruction model = testing::MakeSyntheticReconstruction(
      scene, testing::AllCameraIndices(scene),
      std::min<size_t>(4, static_cast<size_t>(num_images)));
  Camera& camera = model.Camera(1);
  camera.ConfigureModel(kRadial, 1000, 1000, 800);
  camera.SetPriorFocalLength(true);
  Perturb(&model);
  SolveRepeatedly(state, model, static_cast<int>(state.range(2)));
}

void SyntheticSizes(benchmark::internal::Benchmark* benchmark) {
  for (const auto& [images, points] :
       std::vector<std::pair<int, int>>{{2, 8000},
                                        {4, 8000},
                                        {8, 8000},
                                        {3, 300},
                                        {6, 600},
                                        {6, 2000},
                                        {11, 1700},
                                        {11, 5000},
                                        {30, 5000},
                                        {50, 20000}}) {
    for (const int threads : {1, 2, 4, 8}) {
      benchmark->Args({images, points, threads});
    }
  }
  benchmark->ArgNames({"images", "points", "threads"});
}
BENCHMARK(BM_SyntheticSolve)
    ->Apply(SyntheticSizes)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.5);

// The Sceaux model, or an empty one when its files are missing.
const Reconstruction& SceauxModel() {
  static const Reconstruction model = [] {
    const char* folder_variable = std::getenv("ZEPHAL_SCEAUX_RUN");
    const std::string folder = folder_variable != nullptr
                                   ? folder_variable
                                   : "build/mapping-bench/source";
    Reconstruction reconstruction;
    const std::string cameras = folder + "/Cameras1_0.txt";
    if (!FileExists(cameras)) return reconstruction;
    ReadText(cameras, folder + "/Images1_0.txt", folder + "/Points3D1_0.txt",
             &reconstruction);
    return reconstruction;
  }();
  return model;
}

// The model's first `num_images` images (in id order) with the points that
// at least two of them see, each seen only by them (the other images are
// unregistered).
Reconstruction FirstImagesOf(const Reconstruction& model,
                             const size_t num_images) {
  Reconstruction part = model;
  std::vector<image_t> image_ids = part.RegImageIds();
  std::sort(image_ids.begin(), image_ids.end());
  for (size_t k = num_images; k < image_ids.size(); ++k) {
    part.UnregisterImage(image_ids[k]);
  }
  return part;
}

void BM_SceauxSolve(benchmark::State& state) {
  const Reconstruction& model = SceauxModel();
  if (model.NumRegImages() < static_cast<size_t>(state.range(0))) {
    state.SkipWithError("no Sceaux model: run bench/mapping.sh first");
    return;
  }
  Reconstruction part =
      FirstImagesOf(model, static_cast<size_t>(state.range(0)));
  Perturb(&part);
  SolveRepeatedly(state, part, static_cast<int>(state.range(1)));
}
BENCHMARK(BM_SceauxSolve)
    ->ArgsProduct({{3, 5, 7, 9, 11}, {1, 2, 3, 4, 6, 8}})
    ->ArgNames({"images", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.5);

}  // namespace
}  // namespace zephal
