// A whole model grown by the mapper on a synthetic scene with known truth:
// the initial pair, then image after image with triangulation, local
// adjustment and regular global adjustment, as the reconstruction loop
// drives it.

#include <gtest/gtest.h>

#include <Eigen/Geometry>
#include <vector>

#include "estimators/pose.h"
#include "estimators/similarity_transform.h"
#include "sfm/incremental_mapper.h"
#include "testing/synthetic_reconstruction.h"
#include "testing/synthetic_scene.h"
#include "util/median.h"

namespace zephal {
namespace {

using testing::MakeSyntheticScene;
using testing::SyntheticRun;
using testing::SyntheticScene;
using testing::SyntheticSceneOptions;

// Registers the images one per round, the best ranked one that succeeds,
// until no image is left or none can be registered.
void GrowModel(const IncrementalMapper::Options& options,
               const BundleAdjuster::Options& ba_options,
               const IncrementalTriangulator::Options& tri_options,
               IncrementalMapper* mapper) {
  const Reconstruction& reconstruction = mapper->GetReconstruction();
  for (;;) {
    bool registered = false;
    for (const image_t image_id : mapper->FindNextImages(options)) {
      if (mapper->RegisterNextImage(options, image_id)) {
        mapper->TriangulateImage(tri_options, image_id);
        mapper->RunLocalBundleAdjustment(
            options, ba_options, tri_options, image_id,
            mapper->Triangulator().ModifiedPoints3D());
        mapper->Triangulator().ClearModifiedPoints3D();
        registered = true;
        break;
      }
    }
    if (!registered) {
      return;
    }
    if (reconstruction.NumRegImages() % 4 == 0) {
      mapper->RunGlobalBundleAdjustment(options, ba_options);
    }
  }
}

TEST(IncrementalMapperEndToEnd, ReachesEveryCameraCloseToTheTruth) {
  SyntheticSceneOptions scene_options;
  scene_options.num_cameras = 15;
  scene_options.num_points = 400;
  scene_options.baseline = 0.15;
  scene_options.max_rotation = 0.1;
  scene_options.pixel_noise = 0.5;
  scene_options.outlier_ratio = 0.1;
  scene_options.seed = 19;
  const SyntheticScene scene = MakeSyntheticScene(scene_options);
  std::vector<int> cameras;
  for (int c = 0; c < scene_options.num_cameras; ++c) {
    cameras.push_back(c);
  }
  // A camera sees the points that project into its image.
  SyntheticRun run(scene, cameras, {}, [&scene](int c, int k) {
    const Eigen::Vector2d& pixel = scene.exact_pixels[c][k];
    return pixel.x() >= 0 && pixel.x() < 1000 && pixel.y() >= 0 &&
           pixel.y() < 800;
  });
  run.Cameras().at(1).SetPriorFocalLength(true);

  IncrementalMapper::Options options;
  options.init_min_tri_angle = 8.0;
  // The calibration is known: with baselines this short a free focal length
  // trades against depth.
  options.abs_pose_refine_focal_length = false;
  BundleAdjuster::Options ba_options;
  ba_options.print_summary = false;
  ba_options.refine_focal_length = false;
  // Outliers that happen to triangulate must not pull the poses.
  ba_options.loss_function_type = kCauchyLoss;
  const IncrementalTriangulator::Options tri_options;

  IncrementalMapper mapper(run.Input());
  Reconstruction reconstruction;
  mapper.BeginReconstruction(&reconstruction);
  ::testing::internal::CaptureStdout();
  image_t image_id1 = kInvalidImageId;
  image_t image_id2 = kInvalidImageId;
  const bool found =
      mapper.FindInitialImagePair(options, &image_id1, &image_id2);
  const bool initialised =
      found && mapper.RegisterInitialImagePair(options, image_id1, image_id2);
  if (initialised) {
    mapper.RunGlobalBundleAdjustment(options, ba_options);
    GrowModel(options, ba_options, tri_options, &mapper);
    mapper.RunGlobalBundleAdjustment(options, ba_options);
    mapper.FilterPoints(options);
  }
  ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(initialised);
  ASSERT_EQ(reconstruction.NumRegImages(), cameras.size());
  EXPECT_EQ(mapper.TotalRegisteredImages(), cameras.size());
  testing::ExpectConsistentBookkeeping(reconstruction, run.Graph());

  // Cameras 0.15 apart look at points 4 to 8 away: a centre within 0.05 and
  // a rotation within about half a degree of the truth is close.
  // Align the model with the truth through its centres and its points (the
  // centres alone lie nearly on a line); 2D point k of every image observes
  // scene point k.
  std::vector<Eigen::Vector3d> model_xyzs;
  std::vector<Eigen::Vector3d> true_xyzs;
  for (const int c : cameras) {
    model_xyzs.push_back(reconstruction.Image(c + 1).ProjectionCenter());
    true_xyzs.push_back(scene.poses[c].Center());
  }
  for (const auto& point3D : reconstruction.Points3D()) {
    model_xyzs.push_back(point3D.second.XYZ());
    true_xyzs.push_back(
        scene.points3D[point3D.second.Track().Element(0).point2D_idx]);
  }
  SimilarityTransform to_truth;
  to_truth.Estimate(model_xyzs, true_xyzs);
  // Points the filters left far off (nearly parallel rays) would tilt a
  // least-squares alignment: estimate again without them.
  std::vector<double> distances;
  for (size_t i = 0; i < model_xyzs.size(); ++i) {
    Eigen::Vector3d xyz = model_xyzs[i];
    to_truth.TransformPoint(&xyz);
    distances.push_back((xyz - true_xyzs[i]).norm());
  }
  const double max_distance = 3 * Median(distances);
  std::vector<Eigen::Vector3d> kept_model_xyzs;
  std::vector<Eigen::Vector3d> kept_true_xyzs;
  for (size_t i = 0; i < model_xyzs.size(); ++i) {
    if (i < cameras.size() || distances[i] <= max_distance) {
      kept_model_xyzs.push_back(model_xyzs[i]);
      kept_true_xyzs.push_back(true_xyzs[i]);
    }
  }
  to_truth.Estimate(kept_model_xyzs, kept_true_xyzs);
  for (const int c : cameras) {
    SCOPED_TRACE(::testing::Message()
                 << "camera " << c << " seen by "
                 << reconstruction.Image(c + 1).NumPoints3D());
    Eigen::Vector4d qvec = reconstruction.Image(c + 1).Qvec();
    Eigen::Vector3d tvec = reconstruction.Image(c + 1).Tvec();
    to_truth.TransformPose(&qvec, &tvec);
    EXPECT_LT(
        (CameraCenterFromPose(qvec, tvec) - scene.poses[c].Center()).norm(),
        0.05);
    const Eigen::Matrix3d R = RotationMatrixFromQuaternion(qvec);
    EXPECT_LT(Eigen::AngleAxisd(R * scene.poses[c].R.transpose()).angle(),
              0.01);
  }
}

}  // namespace
}  // namespace zephal
