/*
 * Tests IncrementalMapper's option validation, its fatal checks on misuse, and the search for and
 * registration of the initial image pair on synthetic scenes. TestMapper re-exports the two
 * protected search steps so tests can read the ranked first images and their partners directly.
 * Each test builds a SyntheticRun from a seeded scene, begins a Reconstruction on a mapper and
 * drives FindInitialImagePair, RegisterInitialImagePair and EndReconstruction, checking what the
 * mapper remembers of tried pairs and failed first images across calls and across models. The free
 * predicates IsAcceptableInitialGeometry and IsAcceptableInitialPoint are tested at their exact
 * boundaries.
 */
#include "sfm/incremental_mapper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/pair_id.h"
#include "estimators/pose.h"
#include "optim/random.h"
#include "testing/synthetic_reconstruction.h"
#include "testing/synthetic_scene.h"

namespace zephal {
namespace {

using testing::MakeSyntheticScene;
using testing::SyntheticRun;
using testing::SyntheticScene;
using testing::SyntheticSceneOptions;

// Reaches the internal steps of the initial-pair search.
class TestMapper : public IncrementalMapper {
 public:
  using IncrementalMapper::FindFirstInitialImage;
  using IncrementalMapper::FindSecondInitialImage;
  using IncrementalMapper::IncrementalMapper;
};

// A seeded 200-point scene; only the outlier ratio and pixel noise vary between tests, so counts
// repeat.
SyntheticScene MakeScene(const int num_cameras, const double outlier_ratio,
                         const double pixel_noise = 0.5) {
  SyntheticSceneOptions options;
  options.num_cameras = num_cameras;
  options.num_points = 200;
  options.pixel_noise = pixel_noise;
  options.outlier_ratio = outlier_ratio;
  // Five times the initial pair's error threshold, so that no outlier passes
  // for an inlier and bends the pair's pose.
  options.min_outlier_distance = 20;
  options.seed = 7;
  return MakeSyntheticScene(options);
}

// The scene's baseline gives angles of about 7 to 14 degrees.
IncrementalMapper::Options TestOptions() {
  IncrementalMapper::Options options;
  options.init_min_num_inliers = 50;
  options.init_min_tri_angle = 4.0;
  return options;
}

bool Contains(const std::vector<image_t>& image_ids, const image_t image_id) {
  return std::find(image_ids.begin(), image_ids.end(), image_id) !=
         image_ids.end();
}

// Each case spoils one field just past its limit; Check must then return false and name that field
// on stderr.
TEST(IncrementalMapperOptions, CheckRejectsEachFieldOutOfRange) {
  // Default options pass, so any failure below comes from the spoiled field alone.
  EXPECT_TRUE(IncrementalMapper::Options().Check());
  struct Case {
    const char* field;
    // A plain function pointer, which the captureless lambdas below convert to.
    void (*spoil)(IncrementalMapper::Options*);
  };
  // Each value lies just outside the accepted range: zero counts and trials, a zero error,
  // negative angles and parameters, ratios above 1, a local bundle adjustment of a single image
  // and a small focal-length ratio.
  const Case kCases[] = {
      {"init_min_num_inliers", [](auto* o) { o->init_min_num_inliers = 0; }},
      {"init_max_error", [](auto* o) { o->init_max_error = 0.0; }},
      {"init_max_forward_motion",
       [](auto* o) { o->init_max_forward_motion = 1.01; }},
      {"init_min_tri_angle", [](auto* o) { o->init_min_tri_angle = -1.0; }},
      {"init_max_reg_trials", [](auto* o) { o->init_max_reg_trials = 0; }},
      {"abs_pose_min_inlier_ratio",
       [](auto* o) { o->abs_pose_min_inlier_ratio = 1.5; }},
      {"local_ba_num_images", [](auto* o) { o->local_ba_num_images = 1; }},
      {"max_focal_length_ratio",
       [](auto* o) { o->max_focal_length_ratio = 0.05; }},
      {"max_extra_param", [](auto* o) { o->max_extra_param = -0.1; }},
      {"filter_min_tri_angle", [](auto* o) { o->filter_min_tri_angle = -0.5; }},
      {"max_reg_trials", [](auto* o) { o->max_reg_trials = 0; }},
  };
  for (const Case& c : kCases) {
    IncrementalMapper::Options options;
    c.spoil(&options);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(options.Check()) << c.field;
    EXPECT_NE(::testing::internal::GetCapturedStderr().find(c.field),
              std::string::npos)
        << c.field;
  }
}

TEST(IncrementalMapperDeathTest, MisuseIsFatal) {
  const SyntheticScene scene = MakeScene(2, 0.0);
  SyntheticRun run(scene, {0, 1});
  MappingInput without_graph = run.Input();
  // A mapper without a scene graph aborts in its constructor.
  without_graph.scene_graph = nullptr;
  EXPECT_DEATH(IncrementalMapper{without_graph},
               "'input_.scene_graph' Must be non NULL");
  TestMapper mapper(run.Input());
  // Before BeginReconstruction, reading or ending the model aborts.
  EXPECT_DEATH(mapper.GetReconstruction(),
               "'reconstruction_' Must be non NULL");
  EXPECT_DEATH(mapper.EndReconstruction(false),
               "'reconstruction_' Must be non NULL");
  Reconstruction reconstruction;
  mapper.BeginReconstruction(&reconstruction);
  Reconstruction other;
  // Beginning a second model while one is open aborts.
  EXPECT_DEATH(mapper.BeginReconstruction(&other),
               "Check failed: reconstruction_ == nullptr");
  IncrementalMapper::Options options = TestOptions();
  options.max_reg_trials = 0;
  // The options are checked before any other work.
  EXPECT_DEATH(mapper.RegisterInitialImagePair(options, 1, 2),
               "Check failed: options.Check\\(\\)");
  ASSERT_TRUE(mapper.RegisterInitialImagePair(TestOptions(), 1, 2));
  // A second initial pair is refused once any image is registered.
  EXPECT_DEATH(mapper.RegisterInitialImagePair(TestOptions(), 1, 2),
               "reconstruction_->NumRegImages\\(\\) == 0");
}

// A prior focal length ranks an image first, among first images and among partners, even with few
// correspondences.
TEST(IncrementalMapperInitialPair, PriorFocalImageRanksFirst) {
  const SyntheticScene scene = MakeScene(4, 0.0);
  // Camera index 3 sees only a quarter of the points, through a camera with
  // a prior focal length.
  SyntheticRun run(scene, {0, 1, 2, 3}, {},
                   [](int c, int k) { return c != 3 || k < 50; });
  // Camera 1 is copied into a new camera 2 with a prior focal length, and image 4, whose scene
  // camera sees only points 0 to 49, is moved onto it.
  Camera prior_camera = run.Cameras().at(1);
  prior_camera.SetCameraId(2);
  prior_camera.SetPriorFocalLength(true);
  run.Cameras().emplace(2, prior_camera);
  run.Images().at(4).SetCameraId(2);

  TestMapper mapper(run.Input());
  Reconstruction reconstruction;
  mapper.BeginReconstruction(&reconstruction);
  const std::vector<image_t> first =
      mapper.FindFirstInitialImage(TestOptions());
  ASSERT_EQ(first.size(), 4);
  // Image 4 has fewer than half the correspondences of the next candidate yet ranks first, so the
  // prior outweighs the count.
  EXPECT_EQ(first[0], 4);
  EXPECT_LT(reconstruction.Image(4).NumCorrespondences(),
            reconstruction.Image(first[1]).NumCorrespondences() / 2);
  // Among partners as well.
  IncrementalMapper::Options options = TestOptions();
  options.init_min_num_inliers = 50;
  // Partners of image 1 are the other three images, with image 4 again first.
  const std::vector<image_t> second = mapper.FindSecondInitialImage(options, 1);
  ASSERT_EQ(second.size(), 3);
  EXPECT_EQ(second[0], 4);
}

// The partner limit on shared correspondences is inclusive: 120 shared with init_min_num_inliers
// at 120 keeps image 2, at 121 drops it.
TEST(IncrementalMapperInitialPair, PartnerNeedsTheMinimumOfCorrespondences) {
  const SyntheticScene scene = MakeScene(3, 0.0);
  // Image 2 shares 120 points with image 1, image 3 all 200.
  SyntheticRun run(scene, {0, 1, 2}, {},
                   [](int c, int k) { return c != 1 || k < 120; });
  TestMapper mapper(run.Input());
  Reconstruction reconstruction;
  mapper.BeginReconstruction(&reconstruction);
  struct Case {
    int init_min_num_inliers;
    bool image2_is_partner;
  };
  for (const Case& c : {Case{120, true}, Case{121, false}}) {
    IncrementalMapper::Options options = TestOptions();
    options.init_min_num_inliers = c.init_min_num_inliers;
    const std::vector<image_t> partners =
        mapper.FindSecondInitialImage(options, 1);
    EXPECT_EQ(Contains(partners, 2), c.image2_is_partner)
        << c.init_min_num_inliers;
    ASSERT_FALSE(partners.empty());
    // Image 3, sharing all 200 points, stays the first partner in both cases.
    EXPECT_EQ(partners[0], 3);
  }
}

// Exactly 100 inliers pass and 99 fail; a forward motion of 0.95 fails for either sign of tz while
// 0.9499 passes; an angle of exactly 16 degrees fails and the next double above passes, so both of
// these limits are strict.
TEST(IncrementalMapperInitialPair, AcceptanceLimitsAreStrictForThePair) {
  const IncrementalMapper::Options options;  // 100 inliers, 0.95, 16 degrees
  const double k16Degrees = 16.0 * kDegreesToRadians;
  struct Case {
    size_t num_inliers;
    double tz;
    double angle;
    bool accepted;
  };
  const Case kCases[] = {
      {100, 0.5, 0.5, true},
      {99, 0.5, 0.5, false},
      {100, 0.95, 0.5, false},
      {100, -0.95, 0.5, false},
      {100, 0.9499, 0.5, true},
      {100, 0.5, k16Degrees, false},
      {100, 0.5, std::nextafter(k16Degrees, 1.0), true},
  };
  for (const Case& c : kCases) {
    TwoViewGeometry geometry;
    // Only the number of inlier matches is read here; the matches themselves stay
    // default-constructed.
    geometry.inlier_matches.resize(c.num_inliers);
    geometry.tvec = Eigen::Vector3d(0.3, 0.0, c.tz);
    geometry.triangulation_angle = c.angle;
    EXPECT_EQ(IsAcceptableInitialGeometry(options, geometry), c.accepted)
        << c.num_inliers << " " << c.tz << " " << c.angle;
  }
}

// Unlike the pair's angle limit, a point at exactly 16 degrees is kept and one a single step below
// is not; either depth must exceed machine epsilon, so zero, negative and epsilon depths fail
// while 2 * epsilon passes.
TEST(IncrementalMapperInitialPair, PointAtTheMinimumAngleIsKept) {
  const IncrementalMapper::Options options;
  const double k16Degrees = 16.0 * kDegreesToRadians;
  const double kEpsilon = std::numeric_limits<double>::epsilon();
  struct Case {
    double angle;
    double depth1;
    double depth2;
    bool kept;
  };
  const Case kCases[] = {
      {k16Degrees, 1.0, 1.0, true},
      {std::nextafter(k16Degrees, 0.0), 1.0, 1.0, false},
      {k16Degrees, 0.0, 1.0, false},
      {k16Degrees, 1.0, -2.0, false},
      {k16Degrees, kEpsilon, 1.0, false},
      {k16Degrees, 1.0, 2 * kEpsilon, true},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(IsAcceptableInitialPoint(options, c.angle, c.depth1, c.depth2),
              c.kept)
        << c.angle << " " << c.depth1 << " " << c.depth2;
  }
}

TEST(IncrementalMapperInitialPair, RegistersThePairAtItsRelativePose) {
  // The pair's pose is the best minimal sample's (a refit on the inliers
  // replaces it only when it gains support), so its error follows the
  // noise: at 0.1 px it stays well below the tolerance whatever is drawn.
  const SyntheticScene scene = MakeScene(3, 0.1, 0.1);
  // Seeds the random engine so the minimal samples drawn in this thread repeat.
  SeedThreadRandomEngine(1);
  SyntheticRun run(scene, {0, 1, 2});
  IncrementalMapper mapper(run.Input());
  Reconstruction reconstruction;
  mapper.BeginReconstruction(&reconstruction);

  const IncrementalMapper::Options options = TestOptions();
  image_t image_id1 = kInvalidImageId;
  image_t image_id2 = kInvalidImageId;
  ASSERT_TRUE(mapper.FindInitialImagePair(options, &image_id1, &image_id2));
  ASSERT_TRUE(mapper.RegisterInitialImagePair(options, image_id1, image_id2));

  EXPECT_EQ(reconstruction.RegImageIds(),
            std::vector<image_t>({image_id1, image_id2}));
  EXPECT_EQ(mapper.TotalRegisteredImages(), 2);
  EXPECT_EQ(reconstruction.Camera(1).RegisteredImageIds().size(), 2);
  const Image& image1 = reconstruction.Image(image_id1);
  const Image& image2 = reconstruction.Image(image_id2);
  // The first image of the pair is placed at the origin with identity rotation.
  EXPECT_EQ(image1.Qvec(), IdentityQuaternion());
  EXPECT_EQ(image1.Tvec(), Eigen::Vector3d::Zero());

  // The truth of image 2 relative to image 1, translation of unit length.
  const testing::SyntheticPose& pose1 = scene.poses[image_id1 - 1];
  const testing::SyntheticPose& pose2 = scene.poses[image_id2 - 1];
  const Eigen::Matrix3d true_R = pose2.R * pose1.R.transpose();
  const Eigen::Vector3d true_t = (pose2.t - true_R * pose1.t).normalized();
  const Eigen::Matrix3d R = RotationMatrixFromQuaternion(image2.Qvec());
  // The rotation error stays below 0.01 radians.
  EXPECT_LT(Eigen::AngleAxisd(R * true_R.transpose()).angle(), 0.01);
  EXPECT_NEAR(image2.Tvec().norm(), 1.0, 1e-9);
  // A dot product above 0.999 between unit vectors bounds the direction error at about 2.6
  // degrees.
  EXPECT_GT(image2.Tvec().dot(true_t), 0.999);

  // Outliers and far points are left out; every point meets the limits.
  EXPECT_GT(reconstruction.NumPoints3D(), 100);
  EXPECT_LT(reconstruction.NumPoints3D(), 200);
  for (const auto& point3D : reconstruction.Points3D()) {
    EXPECT_EQ(point3D.second.Track().Length(), 2);
    const Eigen::Vector3d& xyz = point3D.second.XYZ();
    // The third component of P * X is the depth, so every point lies in front of both images.
    EXPECT_GT((image1.ProjectionMatrix() * xyz.homogeneous()).z(), 0);
    EXPECT_GT((image2.ProjectionMatrix() * xyz.homogeneous()).z(), 0);
  }
  testing::ExpectConsistentBookkeeping(reconstruction, run.Graph());
}

// Three images give three pairs: three searches return three distinct pairs, the fourth returns
// false and leaves both ids invalid.
TEST(IncrementalMapperInitialPair, TriedPairsAreNotOfferedAgain) {
  const SyntheticScene scene = MakeScene(3, 0.0);
  SyntheticRun run(scene, {0, 1, 2});
  IncrementalMapper mapper(run.Input());
  Reconstruction reconstruction;
  mapper.BeginReconstruction(&reconstruction);
  const IncrementalMapper::Options options = TestOptions();

  std::vector<image_pair_t> found;
  for (int round = 0; round < 3; ++round) {
    image_t image_id1 = kInvalidImageId;
    image_t image_id2 = kInvalidImageId;
    ASSERT_TRUE(mapper.FindInitialImagePair(options, &image_id1, &image_id2));
    found.push_back(ComposePairId(image_id1, image_id2));
  }
  // Sorting and then std::unique finds any repeated pair id.
  std::sort(found.begin(), found.end());
  EXPECT_EQ(std::unique(found.begin(), found.end()), found.end());

  image_t image_id1 = kInvalidImageId;
  image_t image_id2 = kInvalidImageId;
  EXPECT_FALSE(mapper.FindInitialImagePair(options, &image_id1, &image_id2));
  EXPECT_EQ(image_id1, kInvalidImageId);
  EXPECT_EQ(image_id2, kInvalidImageId);

  // A given image the model lacks gives false at once.
  image_id1 = 9;
  EXPECT_FALSE(mapper.FindInitialImagePair(options, &image_id1, &image_id2));
}

// A failed pair is remembered, and a first image is retired once it has failed with every partner.
TEST(IncrementalMapperInitialPair, FailedAttemptsRetireAFirstImage) {
  const SyntheticScene scene = MakeScene(3, 0.0);
  SyntheticRun run(scene, {0, 1, 2});
  TestMapper mapper(run.Input());
  Reconstruction reconstruction;
  mapper.BeginReconstruction(&reconstruction);

  // No pair of this scene reaches 60 degrees.
  IncrementalMapper::Options refusing = TestOptions();
  // Every attempt under this limit fails and is counted as a tried pair.
  refusing.init_min_tri_angle = 60.0;
  EXPECT_FALSE(mapper.RegisterInitialImagePair(refusing, 1, 2));
  // After failing only with image 2, image 1 is still offered as a first image.
  EXPECT_TRUE(Contains(mapper.FindFirstInitialImage(refusing), 1));
  EXPECT_FALSE(mapper.RegisterInitialImagePair(refusing, 1, 3));
  EXPECT_EQ(reconstruction.NumRegImages(), 0);

  const std::vector<image_t> first = mapper.FindFirstInitialImage(refusing);
  // Having also failed with image 3, image 1 is no longer offered.
  EXPECT_FALSE(Contains(first, 1));
  EXPECT_TRUE(Contains(first, 2));
  EXPECT_TRUE(Contains(first, 3));
  // A retired first image can still be a partner of another image.
  EXPECT_TRUE(Contains(mapper.FindSecondInitialImage(refusing, 2), 1));

  // Only pair (2, 3) is left to try, and it is accepted under sound limits.
  image_t image_id1 = kInvalidImageId;
  image_t image_id2 = kInvalidImageId;
  ASSERT_TRUE(
      mapper.FindInitialImagePair(TestOptions(), &image_id1, &image_id2));
  EXPECT_EQ(ComposePairId(image_id1, image_id2), ComposePairId(2, 3));
}

// EndReconstruction prunes unregistered images either way; discarding also resets the registered
// count to 0 and frees images 1 and 2 for the next model, while keeping leaves them counted and
// withholds image 2 as a first image or partner.
TEST(IncrementalMapperInitialPair, DiscardedModelFreesItsImages) {
  const SyntheticScene scene = MakeScene(3, 0.0);
  SyntheticRun run(scene, {0, 1, 2});
  for (const bool discard : {true, false}) {
    SCOPED_TRACE(discard ? "discard" : "keep");
    TestMapper mapper(run.Input());
    Reconstruction first_model;
    mapper.BeginReconstruction(&first_model);
    ASSERT_TRUE(mapper.RegisterInitialImagePair(TestOptions(), 1, 2));
    mapper.EndReconstruction(discard);
    // Unregistered images are pruned in both cases.
    EXPECT_FALSE(first_model.ExistsImage(3));
    EXPECT_EQ(mapper.TotalRegisteredImages(), discard ? 0 : 2);

    Reconstruction second_model;
    mapper.BeginReconstruction(&second_model);
    const std::vector<image_t> first =
        mapper.FindFirstInitialImage(TestOptions());
    EXPECT_EQ(Contains(first, 2), discard);
    EXPECT_TRUE(Contains(first, 3));
    EXPECT_EQ(Contains(mapper.FindSecondInitialImage(TestOptions(), 3), 2),
              discard);
    mapper.EndReconstruction(true);
  }
}

}  // namespace
}  // namespace zephal
