// Verification of one image pair, as the matching stage runs it for every
// matched pair.

#include <benchmark/benchmark.h>

#include "estimators/two_view_geometry.h"
#include "testing/synthetic_scene.h"

namespace zephal {
namespace {

void BM_EstimateCalibrated(benchmark::State& state) {
  testing::SyntheticSceneOptions scene_options;
  scene_options.num_points = state.range(0);
  scene_options.pixel_noise = 0.5;
  scene_options.outlier_ratio = 0.5;
  const testing::SyntheticScene scene =
      testing::MakeSyntheticScene(scene_options);
  Camera camera;
  camera.ConfigureModel(/*SIMPLE_PINHOLE*/ 0, scene_options.focal_length,
                        scene_options.width, scene_options.height);
  camera.SetPriorFocalLength(true);
  FeatureMatches matches;
  for (point2D_t i = 0; i < scene.points3D.size(); ++i) {
    matches.emplace_back(i, i);
  }
  // Arg 1 = 0: the default options; 1: the pair-matching stage's, whose
  // trial budget is capped at 10000 with an assumed inlier ratio of 0.25.
  TwoViewGeometry::Options options;
  options.ransac_options.max_error = 4.0;
  if (state.range(1) == 1) {
    options.ransac_options.min_inlier_ratio = 0.25;
    options.ransac_options.max_num_trials = 10000;
  }

  for (auto _ : state) {
    TwoViewGeometry geometry;
    geometry.EstimateCalibrated(camera, scene.pixels[0], camera,
                                scene.pixels[1], matches, options);
    benchmark::DoNotOptimize(geometry.config);
  }
}

BENCHMARK(BM_EstimateCalibrated)
    ->Args({2000, 0})
    ->Args({2000, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zephal
