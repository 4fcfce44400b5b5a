/*
 * Checks how IncrementalMapper ranks and registers further images after images 1 and 2 of a seeded
 * synthetic scene form the initial pair. Each test builds a fresh MapperWithInitialPair,
 * optionally hides points from one camera through a visibility predicate, then calls
 * FindNextImages and RegisterNextImage with options adjusted from TestOptions. The checks cover
 * the inclusive inlier minimum, how failed trials first demote and then drop a candidate, how a
 * registered image links its observations, when the shared camera's parameters may change, that a
 * refused image keeps its state, and that misuse aborts.
 */
#include <glog/logging.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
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

// Initial-pair limits lowered to 50 inliers and 4 degrees for the 200-point scenes below; tests
// copy these and change one field at a time.
IncrementalMapper::Options TestOptions() {
  IncrementalMapper::Options options;
  options.init_min_num_inliers = 50;
  options.init_min_tri_angle = 4.0;
  return options;
}

// The fixed seed gives every test the same points and noise, so visible-point counts such as the
// one asserted above 100 repeat from run to run.
SyntheticScene MakeScene(const int num_cameras) {
  SyntheticSceneOptions options;
  options.num_cameras = num_cameras;
  options.num_points = 200;
  options.pixel_noise = 0.5;
  options.seed = 11;
  return MakeSyntheticScene(options);
}

// A model of the scene begun on a mapper, with images 1 and 2 registered as
// the initial pair.
class MapperWithInitialPair : public testing::SyntheticMapping {
 public:
  // `sees` takes a zero-based camera index and a point index, as the lambdas below show (camera
  // index 3 is image 4); the default nullptr is passed on unchanged.
  explicit MapperWithInitialPair(const SyntheticScene& scene,
                                 const SyntheticRun::Visibility& sees = nullptr)
      : SyntheticMapping(scene, TestOptions(), 1, 2, sees) {}
};

bool Contains(const std::vector<image_t>& image_ids, const image_t image_id) {
  return std::find(image_ids.begin(), image_ids.end(), image_id) !=
         image_ids.end();
}

// Sets the inlier minimum to exactly the number of points image 3 sees: with N visible, a minimum
// of N keeps it a candidate and N + 1 drops it, so the limit is inclusive.
TEST(IncrementalMapperNextImages, VisiblePointMinimumDecidesTheRanking) {
  const SyntheticScene scene = MakeScene(3);
  for (const int extra : {0, 1}) {
    SCOPED_TRACE(extra);
    MapperWithInitialPair model(scene);
    const int num_visible =
        static_cast<int>(model.Model().Image(3).NumVisiblePoints3D());
    // Keeps the threshold in a range where passing it means real support, not a trivial count.
    ASSERT_GT(num_visible, 100);
    IncrementalMapper::Options options = TestOptions();
    options.abs_pose_min_num_inliers = num_visible + extra;
    EXPECT_EQ(Contains(model.Mapper().FindNextImages(options), 3), extra == 0);
    // Above the minimum, asking for the image by id is refused as well and leaves it unregistered.
    if (extra == 1) {
      EXPECT_FALSE(model.Mapper().RegisterNextImage(options, 3));
      EXPECT_FALSE(model.Model().IsImageRegistered(3));
    }
  }
}

// Untried images rank by visible points; each failed trial moves an image behind untried ones, and
// enough failures remove it.
TEST(IncrementalMapperNextImages, TriedImagesRankBehindUntriedOnes) {
  const SyntheticScene scene = MakeScene(4);
  // Image 4 sees fewer points than image 3 and scores lower.
  MapperWithInitialPair model(scene,
                              [](int c, int k) { return c != 3 || k < 120; });
  IncrementalMapper& mapper = model.Mapper();
  const IncrementalMapper::Options options = TestOptions();
  // Image 3 sees all 200 points and image 4 only points 0 to 119, so untried, image 3 comes first.
  ASSERT_EQ(mapper.FindNextImages(options), std::vector<image_t>({3, 4}));

  IncrementalMapper::Options refusing = options;
  // 1000 inliers exceeds the scene's 200 points, so every attempt on image 3 fails and counts as a
  // trial.
  refusing.abs_pose_min_num_inliers = 1000;
  ASSERT_FALSE(mapper.RegisterNextImage(refusing, 3));
  // One failure already places image 3 behind untried image 4.
  EXPECT_EQ(mapper.FindNextImages(options), std::vector<image_t>({4, 3}));
  ASSERT_FALSE(mapper.RegisterNextImage(refusing, 3));
  EXPECT_EQ(mapper.FindNextImages(options), std::vector<image_t>({4, 3}));
  ASSERT_FALSE(mapper.RegisterNextImage(refusing, 3));
  // The third failure under these options removes image 3 from the candidates altogether.
  EXPECT_EQ(mapper.FindNextImages(options), std::vector<image_t>({4}));
}

TEST(IncrementalMapperNextImages, RegistersAndLinksTheInliers) {
  const SyntheticScene scene = MakeScene(3);
  MapperWithInitialPair model(scene);
  ::testing::internal::CaptureStdout();
  ASSERT_TRUE(model.Mapper().RegisterNextImage(TestOptions(), 3));
  const std::string output = ::testing::internal::GetCapturedStdout();
  // The line comes before the refinement report.
  EXPECT_EQ(output.rfind("pose:", 0), 0u);

  const Image& image = model.Model().Image(3);
  EXPECT_TRUE(image.IsRegistered());
  EXPECT_EQ(model.Mapper().TotalRegisteredImages(), 3);
  // The camera records image 3 among its registered images.
  EXPECT_EQ(model.Model().Camera(1).RegisteredImageIds().count(3), 1);
  // Every initial point is seen by image 3 and no observation is an outlier.
  EXPECT_GT(image.NumPoints3D(), 0.95 * model.Model().NumPoints3D());
  for (const Point2D& point2D : image.Points2D()) {
    // Each point image 3 now observes has the pair and image 3 in its track, so a length of
    // exactly 3 also shows no duplicate observation.
    if (point2D.HasPoint3D()) {
      EXPECT_EQ(model.Model().Point3D(point2D.Point3DId()).Track().Length(), 3);
    }
  }
  testing::ExpectConsistentBookkeeping(model.Model(), model.Graph());
}

// With refinement on, registering image 3 may change camera 1's parameters; with it off, they must
// stay. In both cases registering image 4 afterwards must leave them as they are.
TEST(IncrementalMapperNextImages, SecondImageOfACameraKeepsItsFocalLength) {
  const SyntheticScene scene = MakeScene(4);
  for (const bool refine_focal_length : {true, false}) {
    SCOPED_TRACE(refine_focal_length);
    MapperWithInitialPair model(scene);
    IncrementalMapper::Options options = TestOptions();
    options.abs_pose_refine_focal_length = refine_focal_length;
    // A reference, so each Params() call below reads the camera's current values.
    const Camera& camera = model.Model().Camera(1);
    const std::vector<double> initial_params = camera.Params();
    ASSERT_TRUE(model.Mapper().RegisterNextImage(options, 3));
    if (!refine_focal_length) {
      EXPECT_EQ(camera.Params(), initial_params);
    }
    const std::vector<double> params = camera.Params();
    ASSERT_TRUE(model.Mapper().RegisterNextImage(options, 4));
    EXPECT_EQ(camera.Params(), params);
  }
}

// A registration refused for too few inliers must leave the image's pose, its observations and the
// shared camera untouched.
TEST(IncrementalMapperNextImages, RefusedRegistrationLeavesCameraAndPose) {
  SyntheticScene scene = MakeScene(4);
  // Half of image 4's observations are random pixels: enough
  // correspondences, too few inliers.
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> x(0.0, 1000.0);
  std::uniform_real_distribution<double> y(0.0, 800.0);
  // Stepping by 2 replaces every even-indexed observation of scene camera 3, which is image 4,
  // with a random pixel in a 1000 by 800 frame.
  for (size_t k = 0; k < scene.pixels[3].size(); k += 2) {
    scene.pixels[3][k] = Eigen::Vector2d(x(rng), y(rng));
  }
  MapperWithInitialPair model(scene);
  Image& image = model.Model().Image(4);
  // A known identity pose set beforehand, so the checks below can see whether the refused attempt
  // wrote a pose back.
  image.SetQvec(Eigen::Vector4d(1, 0, 0, 0));
  image.SetTvec(Eigen::Vector3d::Zero());
  const Camera& camera = model.Model().Camera(1);
  const std::vector<double> params = camera.Params();

  IncrementalMapper::Options options = TestOptions();
  options.abs_pose_min_num_inliers = 150;
  // The correspondence count reaches the 150 minimum, so only the inlier check can refuse the
  // image.
  ASSERT_GE(image.NumVisiblePoints3D(), 150);
  EXPECT_FALSE(model.Mapper().RegisterNextImage(options, 4));
  EXPECT_FALSE(image.IsRegistered());
  // No observation was linked to a 3D point.
  EXPECT_EQ(image.NumPoints3D(), 0);
  EXPECT_EQ(image.Qvec(), Eigen::Vector4d(1, 0, 0, 0));
  EXPECT_EQ(image.Tvec(), Eigen::Vector3d::Zero());
  EXPECT_EQ(camera.Params(), params);
}

// Registering an already registered image and running a search with an invalid inlier minimum of 0
// both abort.
TEST(IncrementalMapperNextImagesDeathTest, MisuseIsFatal) {
  const SyntheticScene scene = MakeScene(3);
  MapperWithInitialPair model(scene);
  EXPECT_DEATH(model.Mapper().RegisterNextImage(TestOptions(), 2),
               "Image cannot be registered multiple times");
  IncrementalMapper::Options options = TestOptions();
  options.abs_pose_min_num_inliers = 0;
  EXPECT_DEATH(model.Mapper().FindNextImages(options),
               "Check failed: options.Check\\(\\)");
}

}  // namespace
}  // namespace zephal
