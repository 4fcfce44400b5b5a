/*
 * Tests of the refinement steps on small synthetic scenes. Each test builds a model with
 * MappedModel, runs one step, and then checks what that step kept, moved or removed. Local
 * adjustments print their bundle, so standard output is captured around each of them. TestOptions
 * sets a tight initial-pair error so that the initial pair is found in a bounded number of draws.
 */
#include <glog/logging.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "sfm/incremental_mapper.h"
#include "sfm/mapper_test_model.h"
#include "testing/synthetic_reconstruction.h"
#include "testing/synthetic_scene.h"

namespace zephal {
namespace {

using testing::MakeSyntheticScene;
using testing::SyntheticRun;
using testing::SyntheticScene;
using testing::SyntheticSceneOptions;

// Raises the inlier and angle limits of the initial pair; the scene has 100 points.
IncrementalMapper::Options TestOptions() {
  IncrementalMapper::Options options;
  options.init_min_num_inliers = 40;
  options.init_min_tri_angle = 1.0;
  // Near the pixel noise, so that the initial pair's support tells the true
  // pose from one far off: at the default 4 px a pose far off may take every
  // match of these short baselines, and the tests would hang on the draws.
  options.init_max_error = 1.0;
  return options;
}

// No summary output and a single solver thread.
BundleAdjuster::Options QuietAdjusterOptions() {
  BundleAdjuster::Options options;
  options.print_summary = false;
  options.solver_options.num_threads = 1;
  return options;
}

// Cameras `baseline` apart along x, all looking at the same points.
SyntheticScene MakeScene(const int num_cameras, const double baseline = 0.1) {
  SyntheticSceneOptions options;
  options.num_cameras = num_cameras;
  options.num_points = 100;
  options.baseline = baseline;
  options.max_rotation = 0.05;
  options.pixel_noise = 0.3;
  // A fixed seed gives every test the same scene and the same noise.
  options.seed = 5;
  return MakeSyntheticScene(options);
}

// A model of the scene begun on a mapper: the initial pair of the first and
// the last camera, then the images in between registered in order.
class MappedModel : public testing::SyntheticMapping {
 public:
  // Image ids run from 1 to the number of cameras, so the initial pair is image 1 and the last
  // image. num_registered counts the pair too: with 5 cameras and 5, every image ends registered;
  // with 2, only the pair is registered.
  MappedModel(const SyntheticScene& scene, const int num_registered,
              const SyntheticRun::Visibility& sees = nullptr)
      : SyntheticMapping(scene, TestOptions(), 1,
                         static_cast<image_t>(scene.poses.size()), sees) {
    RegisterInOrder(TestOptions(), 2, static_cast<size_t>(num_registered));
  }
};

// Image 2 is registered by hand with no points, so its bundle is empty: nothing is adjusted,
// merged or completed, and only "local ba" is printed. The reprojection filter still removes the
// moved point, which has two observations.
TEST(IncrementalMapperRefinement,
     IsolatedImageHasAnEmptyBundleAndIsStillFiltered) {
  // The initial pair 0.6 apart: at 0.2 a pose far off still wins a draw in
  // a few thousand.
  const SyntheticScene scene = MakeScene(3, 0.3);
  MappedModel model(scene, 2);
  Reconstruction& reconstruction = model.Model();
  // Image 2 registered without a single observation.
  reconstruction.RegisterImage(2);
  const point3D_t moved_id = *reconstruction.Point3DIds().begin();
  // A shift of 1.0 in x is far enough for the point to fail the reprojection filter.
  reconstruction.Point3D(moved_id).XYZ() += Eigen::Vector3d(1.0, 0.0, 0.0);

  ::testing::internal::CaptureStdout();
  const IncrementalMapper::LocalRefinementReport report =
      model.Mapper().RunLocalBundleAdjustment(
          TestOptions(), QuietAdjusterOptions(),
          IncrementalTriangulator::Options(), 2, {moved_id});
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "local ba\n");
  EXPECT_EQ(report.merged_observations, 0);
  EXPECT_EQ(report.completed_observations, 0);
  EXPECT_EQ(report.adjusted_observations, 0);
  EXPECT_EQ(report.filtered_observations, 2);
  EXPECT_FALSE(reconstruction.ExistsPoint3D(moved_id));
}

// The pose of `held_pose_id` stays exactly, and the x translation of
// `held_x_id`, while the rest of that image's pose moves.
TEST(IncrementalMapperRefinement, LocalAdjustmentHoldsItsGauge) {
  const SyntheticScene scene = MakeScene(5);
  // With 2 images the one-image gauge branch is used; with 5 the bundle's last two images carry
  // the gauge.
  for (const int num_registered : {2, 5}) {
    SCOPED_TRACE(num_registered);
    MappedModel model(scene, num_registered);
    Reconstruction& reconstruction = model.Model();
    const image_t image_id = reconstruction.RegImageIds().back();
    const std::vector<image_t> bundle =
        model.Mapper().SelectLocalBundleImages(TestOptions(), image_id);
    // Every other registered image shares points with the newest one, so the bundle holds all of
    // them.
    ASSERT_EQ(bundle.size(), num_registered - 1);
    const image_t held_pose_id = bundle.back();
    const image_t held_x_id =
        bundle.size() == 1 ? image_id : bundle[bundle.size() - 2];

    // Moving the held-x image in both x and y gives the solver a reason to move it. Only y should
    // change, which makes the x check meaningful.
    reconstruction.Image(held_x_id).Tvec() += Eigen::Vector3d(0.01, 0.01, 0);
    const Image held_pose_before = reconstruction.Image(held_pose_id);
    const Eigen::Vector3d held_x_tvec = reconstruction.Image(held_x_id).Tvec();

    ::testing::internal::CaptureStdout();
    const IncrementalMapper::LocalRefinementReport report =
        model.Mapper().RunLocalBundleAdjustment(
            TestOptions(), QuietAdjusterOptions(),
            IncrementalTriangulator::Options(), image_id,
            reconstruction.Point3DIds());
    const std::string output = ::testing::internal::GetCapturedStdout();
    // The bundle prints in rank order, so the held-pose image is the last id printed before "local
    // ba".
    EXPECT_NE(output.find(std::to_string(held_pose_id) + " local ba\n"),
              std::string::npos);
    EXPECT_GT(report.adjusted_observations, 0);

    // The adjuster keeps quaternions of unit length, to the last bit.
    EXPECT_LT(
        (reconstruction.Image(held_pose_id).Qvec() - held_pose_before.Qvec())
            .norm(),
        1e-12);
    // Exact equality: a held translation is not touched at all.
    EXPECT_EQ(reconstruction.Image(held_pose_id).Tvec(),
              held_pose_before.Tvec());
    EXPECT_EQ(reconstruction.Image(held_x_id).Tvec(0), held_x_tvec(0));
    EXPECT_NE(reconstruction.Image(held_x_id).Tvec(1), held_x_tvec(1));
  }
}

// Both points get a known error and the same shift. Only the one seen by 15 images is variable, so
// it moves, while the one seen by 16 stays bit for bit.
TEST(IncrementalMapperRefinement, LongTracksWithAKnownErrorStayInPlace) {
  const SyntheticScene scene = MakeScene(17);
  // Point 0 is seen by 15 images, point 1 by 16, the others by all 17.
  MappedModel model(scene, 17, [](int c, int k) {
    // Counting cameras c from 0, point 0 is missed by cameras 14 and 15 and point 1 by camera 15
    // only. Camera 16, the second image of the initial pair, sees both.
    return (k != 0 || c < 14 || c == 16) && (k != 1 || c < 15 || c == 16);
  });
  Reconstruction& reconstruction = model.Model();
  const point3D_t id15 = reconstruction.Image(1).Point2D(0).Point3DId();
  const point3D_t id16 = reconstruction.Image(1).Point2D(1).Point3DId();
  ASSERT_EQ(reconstruction.Point3D(id15).Track().Length(), 15);
  ASSERT_EQ(reconstruction.Point3D(id16).Track().Length(), 16);
  for (const point3D_t point3D_id : {id15, id16}) {
    reconstruction.Point3D(point3D_id).SetError(0.5);
    reconstruction.Point3D(point3D_id).XYZ() += Eigen::Vector3d(0.01, 0, 0);
  }
  const Eigen::Vector3d xyz15 = reconstruction.Point3D(id15).XYZ();
  const Eigen::Vector3d xyz16 = reconstruction.Point3D(id16).XYZ();

  IncrementalMapper::Options options = TestOptions();
  // A wide error limit keeps the filters from deleting the shifted points, so their positions can
  // still be compared.
  options.filter_max_reproj_error = 100.0;
  ::testing::internal::CaptureStdout();
  model.Mapper().RunLocalBundleAdjustment(options, QuietAdjusterOptions(),
                                          IncrementalTriangulator::Options(), 1,
                                          {id15, id16});
  ::testing::internal::GetCapturedStdout();
  EXPECT_GT((reconstruction.Point3D(id15).XYZ() - xyz15).norm(), 1e-3);
  EXPECT_EQ(reconstruction.Point3D(id16).XYZ(), xyz16);
}

TEST(IncrementalMapperRefinement,
     ImagesAreFilteredFromTwentyRegisteredImagesOn) {
  const SyntheticScene scene = MakeScene(20);
  // Every observation of the newest image is deleted. At 19 registered images the early-model
  // guard keeps it; at 20 it is filtered, deregistered and dropped from camera 1's ids.
  for (const int num_registered : {19, 20}) {
    SCOPED_TRACE(num_registered);
    MappedModel model(scene, num_registered);
    Reconstruction& reconstruction = model.Model();
    const image_t image_id = reconstruction.RegImageIds().back();
    for (point2D_t idx = 0; idx < reconstruction.Image(image_id).NumPoints2D();
         ++idx) {
      if (reconstruction.Image(image_id).Point2D(idx).HasPoint3D()) {
        reconstruction.DeleteObservation(image_id, idx);
      }
    }
    const bool filtered = num_registered == 20;
    EXPECT_EQ(model.Mapper().FilterImages(TestOptions()), filtered ? 1 : 0);
    EXPECT_EQ(reconstruction.IsImageRegistered(image_id), !filtered);
    EXPECT_EQ(model.Mapper().TotalRegisteredImages(),
              static_cast<size_t>(filtered ? 19 : num_registered));
    EXPECT_EQ(reconstruction.Camera(1).RegisteredImageIds().count(image_id),
              filtered ? 0 : 1);
  }
}

TEST(IncrementalMapperRefinement, GlobalAdjustmentNormalisesOnlyToAnExtent) {
  const SyntheticScene scene = MakeScene(4);
  // With extent 9 the model is normalised and the first image's centre moves. With 0,
  // normalisation is skipped and the gauge holds that centre to 1e-12.
  for (const double extent : {9.0, 0.0}) {
    SCOPED_TRACE(extent);
    IncrementalMapper::Options options = TestOptions();
    options.global_ba_normalize_extent = extent;
    MappedModel model(scene, 4);
    Reconstruction& reconstruction = model.Model();
    const Eigen::Vector3d first_centre =
        reconstruction.Image(1).ProjectionCenter();
    ASSERT_TRUE(model.Mapper().RunGlobalBundleAdjustment(
        options, QuietAdjusterOptions()));
    // The gauge holds the first image unless the model is normalised.
    const double moved =
        (reconstruction.Image(1).ProjectionCenter() - first_centre).norm();
    if (extent > 0) {
      EXPECT_GT(moved, 1e-3);
    } else {
      EXPECT_LT(moved, 1e-12);
    }
  }
}

TEST(IncrementalMapperRefinement, PointsRemovedBeforeTheRoundAreSkipped) {
  const SyntheticScene scene = MakeScene(3);
  MappedModel model(scene, 3);
  Reconstruction& reconstruction = model.Model();
  // The set is copied before one of its points is deleted, so a stale id reaches the adjustment.
  // The rest must still be adjusted.
  const std::unordered_set<point3D_t> point3D_ids = reconstruction.Point3DIds();
  reconstruction.DeletePoint3D(*point3D_ids.begin());
  ::testing::internal::CaptureStdout();
  const IncrementalMapper::LocalRefinementReport report =
      model.Mapper().RunLocalBundleAdjustment(
          TestOptions(), QuietAdjusterOptions(),
          IncrementalTriangulator::Options(), 3, point3D_ids);
  ::testing::internal::GetCapturedStdout();
  EXPECT_GT(report.adjusted_observations, 0);
}

TEST(IncrementalMapperRefinement, PointFilterRemovesBadObservations) {
  // Wide enough for every point to pass the angle limit.
  const SyntheticScene scene = MakeScene(5);
  MappedModel model(scene, 5);
  Reconstruction& reconstruction = model.Model();
  const point3D_t moved_id = *reconstruction.Point3DIds().begin();
  const size_t track_length = reconstruction.Point3D(moved_id).Track().Length();
  reconstruction.Point3D(moved_id).XYZ() += Eigen::Vector3d(1.0, 0.0, 0.0);
  // FilterPoints returns removed observations, here the whole track of the one moved point.
  EXPECT_EQ(model.Mapper().FilterPoints(TestOptions()), track_length);
  EXPECT_FALSE(reconstruction.ExistsPoint3D(moved_id));
}

TEST(IncrementalMapperRefinementDeathTest, GlobalAdjustmentNeedsTwoImages) {
  const SyntheticScene scene = MakeScene(2);
  SyntheticRun run(scene, {0, 1});
  IncrementalMapper mapper(run.Input());
  Reconstruction reconstruction;
  mapper.BeginReconstruction(&reconstruction);
  // Only image 1 is registered. The global adjustment fails its count check, and image 2 fails the
  // registration check in SelectLocalBundleImages.
  reconstruction.RegisterImage(1);
  EXPECT_DEATH(
      mapper.RunGlobalBundleAdjustment(TestOptions(), QuietAdjusterOptions()),
      "At least two images must be registered for global "
      "bundle-adjustment");
  EXPECT_DEATH(mapper.SelectLocalBundleImages(TestOptions(), 2),
               "Check failed: image.IsRegistered\\(\\)");
}

}  // namespace
}  // namespace zephal
