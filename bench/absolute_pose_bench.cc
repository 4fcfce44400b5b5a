// Registration of a new image: robust absolute pose from 1000 2D-3D
// correspondences, half of them outliers, with and without the focal-length
// search over 31 hypotheses on the thread pool.

#include <benchmark/benchmark.h>

#include <vector>

#include "base/camera_models.h"
#include "estimators/absolute_pose.h"
#include "testing/synthetic_scene.h"

namespace zephal {
namespace {

void BM_EstimateAbsolutePose(benchmark::State& state) {
  testing::SyntheticSceneOptions scene_options;
  scene_options.num_points = 1000;
  scene_options.outlier_ratio = 0.5;
  scene_options.pixel_noise = 0.5;
  const testing::SyntheticScene scene =
      testing::MakeSyntheticScene(scene_options);
  Camera camera;
  camera.ConfigureModel(SimplePinholeCameraModel::kModelId,
                        scene_options.focal_length, scene_options.width,
                        scene_options.height);

  // The mapper's settings.
  AbsolutePoseOptions options;
  options.estimate_focal_length = state.range(0) != 0;
  options.num_threads = static_cast<int>(state.range(1));
  options.ransac_options.max_error = 12;
  options.ransac_options.min_inlier_ratio = 0.25;
  options.ransac_options.confidence = 0.9999;
  options.ransac_options.min_num_trials = 30;

  for (auto _ : state) {
    Camera estimated_camera = camera;
    Eigen::Vector4d qvec;
    Eigen::Vector3d tvec;
    size_t num_inliers = 0;
    std::vector<char> inlier_mask;
    benchmark::DoNotOptimize(EstimateAbsolutePose(
        options, scene.pixels[1], scene.points3D, &qvec, &tvec,
        &estimated_camera, &num_inliers, &inlier_mask));
  }
}
// Arguments: focal search on/off, worker limit (-1 = one per processor).
BENCHMARK(BM_EstimateAbsolutePose)
    ->Args({0, 1})
    ->Args({1, -1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace zephal
