/*
 * Times the triangulation of a synthetic scene of ten views and 2000 points, with half a pixel of
 * noise and a tenth of outliers, in two ways: the incremental triangulator over a fully registered
 * model, and robust triangulation of each track alone as a reference. Both build the scene and run
 * before timing starts. Both report "observations" averaged per iteration, so the two counts can
 * be set side by side.
 */
#include <benchmark/benchmark.h>

#include <vector>

#include "estimators/pose.h"
#include "estimators/robust_triangulation.h"
#include "sfm/incremental_triangulator.h"
#include "testing/synthetic_reconstruction.h"
#include "testing/synthetic_scene.h"

namespace zephal {
namespace {

constexpr int kNumCameras = 10;
constexpr int kNumPoints = 2000;

testing::SyntheticScene MakeScene() {
  testing::SyntheticSceneOptions options;
  options.num_cameras = kNumCameras;
  options.num_points = kNumPoints;
  options.pixel_noise = 0.5;
  options.outlier_ratio = 0.1;
  return testing::MakeSyntheticScene(options);
}

// Images are addressed by id 1 to kNumCameras below, while scene pixels use index 0 to
// kNumCameras-1.
std::vector<int> AllCameras() {
  std::vector<int> camera_indices(kNumCameras);
  for (int c = 0; c < kNumCameras; ++c) camera_indices[c] = c;
  return camera_indices;
}

// Every image of a registered model triangulated in turn: the first creates
// each point from all ten views, the others find their points made.
void BM_TriangulateEveryImage(benchmark::State& state) {
  const testing::SyntheticScene scene = MakeScene();
  testing::SyntheticRun run(scene, AllCameras());
  const IncrementalTriangulator::Options options;
  size_t num_added = 0;
  for (auto _ : state) {
    // A fresh model is built in every iteration because triangulation adds points to it. Otherwise
    // later iterations would start with every point already made. The rebuild stays outside the
    // timing.
    state.PauseTiming();
    Reconstruction model = run.LoadReconstruction();
    for (image_t image_id = 1; image_id <= kNumCameras; ++image_id) {
      model.RegisterImage(image_id);
    }
    IncrementalTriangulator triangulator(&run.Graph(), &model);
    state.ResumeTiming();
    for (image_t image_id = 1; image_id <= kNumCameras; ++image_id) {
      num_added += triangulator.TriangulateImage(options, image_id);
    }
  }
  // kAvgIterations divides the summed count by the number of iterations, giving the observations
  // added per pass.
  state.counters["observations"] = benchmark::Counter(
      static_cast<double>(num_added), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_TriangulateEveryImage)->Unit(benchmark::kMillisecond);

// The reference: the robust triangulation alone, of every point from its ten
// views under the same options, without the graph walks and the model's
// bookkeeping.
void BM_RobustTriangulateEveryTrackReference(benchmark::State& state) {
  const testing::SyntheticScene scene = MakeScene();
  testing::SyntheticRun run(scene, AllCameras());
  const Reconstruction model = run.LoadReconstruction();
  const Camera& camera = model.Camera(1);

  TriangulationOptions tri_options;
  // 0.017453292519943295 is pi/180, so the limits here are 1.5 and 2 degrees in radians.
  tri_options.min_tri_angle = 1.5 * 0.017453292519943295;
  tri_options.residual_type = TriangulationEstimator::ANGULAR_ERROR;
  tri_options.ransac_options.max_error = 2.0 * 0.017453292519943295;
  tri_options.ransac_options.min_inlier_ratio = 0.02;
  tri_options.ransac_options.confidence = 0.9999;
  tri_options.ransac_options.max_num_trials = 10000;
  // 10 * 9 / 2 = 45, the number of view pairs among ten views.
  tri_options.ransac_options.min_num_trials =
      kNumCameras * (kNumCameras - 1) / 2;

  std::vector<TriangulationEstimator::PoseData> pose_data(kNumCameras);
  for (int c = 0; c < kNumCameras; ++c) {
    const Image& image = model.Image(c + 1);
    pose_data[c].proj_matrix = image.ProjectionMatrix();
    pose_data[c].proj_center = CameraCenterFromPose(image.Qvec(), image.Tvec());
    // Every view is given camera 1, the one camera fetched above.
    pose_data[c].camera = &camera;
  }
  std::vector<TriangulationEstimator::PointData> point_data(kNumCameras);
  std::vector<char> inlier_mask;
  Eigen::Vector3d xyz;
  size_t num_inliers = 0;
  for (auto _ : state) {
    for (int k = 0; k < kNumPoints; ++k) {
      for (int c = 0; c < kNumCameras; ++c) {
        point_data[c].point = scene.pixels[c][k];
        point_data[c].point_normalized =
            camera.PixelToNormalized(scene.pixels[c][k]);
      }
      if (RobustTriangulate(tri_options, point_data, pose_data, &inlier_mask,
                            &xyz)) {
        // inlier_mask holds 0 or 1 per view and is summed only when triangulation succeeds.
        for (const char inlier : inlier_mask) num_inliers += inlier;
      }
    }
  }
  state.counters["observations"] = benchmark::Counter(
      static_cast<double>(num_inliers), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_RobustTriangulateEveryTrackReference)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zephal
