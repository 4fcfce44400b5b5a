#include "sfm/incremental_triangulator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/pair_id.h"
#include "base/projection.h"
#include "testing/synthetic_reconstruction.h"
#include "testing/synthetic_scene.h"

namespace zephal {
namespace {

using testing::ExpectConsistentBookkeeping;
using testing::SyntheticRun;
using testing::SyntheticScene;
using testing::SyntheticSceneOptions;

constexpr double kDegToRad = 0.017453292519943295;

// Opens the internal steps to the tests.
class TriangulatorProbe : public IncrementalTriangulator {
 public:
  using IncrementalTriangulator::CompleteTrack;
  using IncrementalTriangulator::Continue;
  using IncrementalTriangulator::Create;
  using IncrementalTriangulator::IncrementalTriangulator;
  using IncrementalTriangulator::MakeCorrData;
  using IncrementalTriangulator::MergeTrack;
};

SyntheticScene MakeScene(int num_cameras, int num_points,
                         double pixel_noise = 0.0, double outlier_ratio = 0.0) {
  SyntheticSceneOptions options;
  options.num_cameras = num_cameras;
  options.num_points = num_points;
  options.pixel_noise = pixel_noise;
  options.outlier_ratio = outlier_ratio;
  return testing::MakeSyntheticScene(options);
}

// A model of the scene's cameras over the run's scene graph, with every image
// registered at its true pose and no points yet.
class TriangulatorTest : public ::testing::Test {
 protected:
  explicit TriangulatorTest(SyntheticScene scene,
                            std::vector<std::pair<int, int>> pairs = {})
      : scene_(std::move(scene)),
        run_(scene_, testing::AllCameraIndices(scene_), pairs),
        reconstruction_(run_.LoadReconstruction()),
        triangulator_(&run_.Graph(), &reconstruction_) {
    for (size_t c = 0; c < scene_.poses.size(); ++c) {
      reconstruction_.RegisterImage(static_cast<image_t>(c + 1));
    }
  }

  // A point at `xyz` observed by 2D point k of the given images.
  point3D_t AddPoint(const Eigen::Vector3d& xyz, point2D_t k,
                     std::initializer_list<image_t> image_ids) {
    Track track;
    for (const image_t image_id : image_ids) track.AddElement(image_id, k);
    return reconstruction_.AddPoint3D(xyz, track);
  }

  // The image ids of the point's track, sorted.
  std::vector<image_t> TrackImages(point3D_t point3D_id) const {
    std::vector<image_t> image_ids;
    for (const TrackElement& el :
         reconstruction_.Point3D(point3D_id).Track().Elements()) {
      image_ids.push_back(el.image_id);
    }
    std::sort(image_ids.begin(), image_ids.end());
    return image_ids;
  }

  const SyntheticScene scene_;
  SyntheticRun run_;
  Reconstruction reconstruction_;
  TriangulatorProbe triangulator_;
  IncrementalTriangulator::Options options_;
};

TEST(IncrementalTriangulatorOptions, EachFieldOutOfRangeFailsTheCheck) {
  typedef IncrementalTriangulator::Options Options;
  struct Case {
    const char* field;
    void (*spoil)(Options*);
  };
  const Case kCases[] = {
      {"max_transitivity", [](Options* o) { o->max_transitivity = -1; }},
      {"create_max_angle_error",
       [](Options* o) { o->create_max_angle_error = 0; }},
      {"continue_max_angle_error",
       [](Options* o) { o->continue_max_angle_error = 0; }},
      {"merge_max_reproj_error",
       [](Options* o) { o->merge_max_reproj_error = 0; }},
      {"complete_max_reproj_error",
       [](Options* o) { o->complete_max_reproj_error = -1; }},
      {"complete_max_transitivity",
       [](Options* o) { o->complete_max_transitivity = -1; }},
      {"re_max_angle_error", [](Options* o) { o->re_max_angle_error = 0; }},
      {"re_min_ratio", [](Options* o) { o->re_min_ratio = -0.1; }},
      {"re_min_ratio", [](Options* o) { o->re_min_ratio = 1.5; }},
      {"re_max_trials", [](Options* o) { o->re_max_trials = -1; }},
      {"min_angle", [](Options* o) { o->min_angle = 0; }},
  };
  EXPECT_TRUE(Options().Check());
  for (const Case& c : kCases) {
    Options options;
    c.spoil(&options);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(options.Check()) << c.field;
    const std::string message = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(message.find(std::string("Check failed: ") + c.field),
              std::string::npos)
        << message;
    EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << message;
  }

  Options options;
  options.re_min_ratio = 1.5;
  ::testing::internal::CaptureStderr();
  options.Check();
  EXPECT_NE(::testing::internal::GetCapturedStderr().find(
                "Check failed: re_min_ratio <= 1 (1.500000 vs. 1)"),
            std::string::npos);
}

class TriangulatorSmallSceneTest : public TriangulatorTest {
 protected:
  TriangulatorSmallSceneTest() : TriangulatorTest(MakeScene(3, 10)) {}
};

TEST_F(TriangulatorSmallSceneTest, WorkingOperationsRefuseBadOptions) {
  options_.min_angle = 0;
  EXPECT_DEATH(triangulator_.TriangulateImage(options_, 1), "options.Check()");
  EXPECT_DEATH(triangulator_.Retriangulate(options_), "options.Check()");
}

TEST_F(TriangulatorSmallSceneTest, UnregisteredImageGivesNothing) {
  reconstruction_.UnregisterImage(3);
  EXPECT_EQ(triangulator_.TriangulateImage(options_, 3), 0);
  EXPECT_EQ(triangulator_.CompleteImage(options_, 3), 0);
  EXPECT_EQ(reconstruction_.NumPoints3D(), 0);
  EXPECT_TRUE(triangulator_.ModifiedPoints3D().empty());
}

// Two images only: every 2D point and its one correspondent form a two-view
// track.
class TriangulatorTwoViewTest : public TriangulatorTest {
 protected:
  TriangulatorTwoViewTest() : TriangulatorTest(MakeScene(2, 10)) {}
};

TEST_F(TriangulatorTwoViewTest, TwoViewTracksMakePointsOnlyWhenNotIgnored) {
  ASSERT_TRUE(run_.Graph().IsTwoViewPoint(1, 0));
  options_.ignore_two_view_tracks = true;
  EXPECT_EQ(triangulator_.TriangulateImage(options_, 1), 0);
  EXPECT_EQ(triangulator_.CompleteImage(options_, 1), 0);
  EXPECT_EQ(reconstruction_.NumPoints3D(), 0);

  options_.ignore_two_view_tracks = false;
  EXPECT_EQ(triangulator_.TriangulateImage(options_, 1), 20);
  EXPECT_EQ(reconstruction_.NumPoints3D(), 10);
  for (const auto& point3D : reconstruction_.Points3D()) {
    EXPECT_EQ(TrackImages(point3D.first), std::vector<image_t>({1, 2}));
  }
  EXPECT_EQ(triangulator_.ModifiedPoints3D().size(), 10);
  ExpectConsistentBookkeeping(reconstruction_, run_.Graph());
}

// The reference is 2D point 0 of image 1 (the identity pose), moved to the
// principal point, so that it looks straight down +z.
class TriangulatorContinueTest : public TriangulatorSmallSceneTest {
 protected:
  TriangulatorContinueTest() {
    reconstruction_.Image(1).Point2D(0).SetXY(
        Eigen::Vector2d(scene_.K(0, 2), scene_.K(1, 2)));
  }

  // A candidate observing a new point at `xyz` through 2D point k of
  // images 2 and 3.
  IncrementalTriangulator::CorrData Candidate(const Eigen::Vector3d& xyz,
                                              point2D_t k) {
    AddPoint(xyz, k, {2, 3});
    return triangulator_.MakeCorrData(2, k);
  }

  size_t ContinueReference(
      const std::vector<IncrementalTriangulator::CorrData>& candidates) {
    return triangulator_.Continue(options_, triangulator_.MakeCorrData(1, 0),
                                  candidates);
  }

  point3D_t ReferencePoint() const {
    return reconstruction_.Image(1).Point2D(0).Point3DId();
  }
};

TEST_F(TriangulatorContinueTest, EqualErrorsKeepTheEarlierCandidate) {
  // Mirror images through the ray: bit-identical angular errors.
  const auto left = Candidate(Eigen::Vector3d(-0.3, 0, 5), 1);
  const auto right = Candidate(Eigen::Vector3d(0.3, 0, 5), 2);
  const auto angle = [&](const IncrementalTriangulator::CorrData& c) {
    return ComputeAngularError(
        reconstruction_.Image(1).Point2D(0).XY(),
        reconstruction_.Point3D(c.point2D->Point3DId()).XYZ(),
        reconstruction_.Image(1).ProjectionMatrix(), reconstruction_.Camera(1));
  };
  ASSERT_EQ(angle(left), angle(right));
  options_.continue_max_angle_error = 10;

  EXPECT_EQ(ContinueReference({right, left}), 1);
  EXPECT_EQ(ReferencePoint(), right.point2D->Point3DId());
  EXPECT_EQ(triangulator_.ModifiedPoints3D(),
            std::unordered_set<point3D_t>({ReferencePoint()}));

  reconstruction_.DeleteObservation(1, 0);
  EXPECT_EQ(ContinueReference({left, right}), 1);
  EXPECT_EQ(ReferencePoint(), left.point2D->Point3DId());

  // A reference that has a point already is left alone.
  EXPECT_EQ(ContinueReference({right}), 0);
  EXPECT_EQ(ReferencePoint(), left.point2D->Point3DId());
  ExpectConsistentBookkeeping(reconstruction_, run_.Graph());
}

TEST_F(TriangulatorContinueTest, AnErrorAtTheLimitIsAccepted) {
  const auto candidate = Candidate(Eigen::Vector3d(0.3, 0.1, 5), 1);
  const double angle_error = ComputeAngularError(
      reconstruction_.Image(1).Point2D(0).XY(),
      reconstruction_.Point3D(candidate.point2D->Point3DId()).XYZ(),
      reconstruction_.Image(1).ProjectionMatrix(), reconstruction_.Camera(1));
  // The limit in degrees whose conversion gives exactly the error.
  double limit = angle_error / kDegToRad;
  for (int step = 0; step < 8 && limit * kDegToRad != angle_error; ++step) {
    limit = std::nextafter(limit, limit * kDegToRad < angle_error ? 90 : 0);
  }
  ASSERT_EQ(limit * kDegToRad, angle_error);

  options_.continue_max_angle_error = std::nextafter(limit, 0.0);
  EXPECT_EQ(ContinueReference({candidate}), 0);
  EXPECT_FALSE(reconstruction_.Image(1).Point2D(0).HasPoint3D());
  options_.continue_max_angle_error = limit;
  EXPECT_EQ(ContinueReference({candidate}), 1);
  EXPECT_EQ(ReferencePoint(), candidate.point2D->Point3DId());
}

TEST_F(TriangulatorContinueTest, CandidateBehindTheReferenceIsIgnored) {
  // Straight behind: an angular error of pi, within a limit of 200 degrees.
  const auto behind = Candidate(Eigen::Vector3d(0, 0, -5), 1);
  options_.continue_max_angle_error = 200;
  EXPECT_EQ(ContinueReference({behind}), 0);
  EXPECT_FALSE(reconstruction_.Image(1).Point2D(0).HasPoint3D());

  const auto front = Candidate(Eigen::Vector3d(0.2, 0, 5), 2);
  EXPECT_EQ(ContinueReference({behind, front}), 1);
  EXPECT_EQ(ReferencePoint(), front.point2D->Point3DId());
}

// Seven images, each holding one observation of a list: images 1-3 see point
// 0, images 4-5 point 1 and images 6-7 point 2.
class TriangulatorCreateTest : public TriangulatorTest {
 protected:
  TriangulatorCreateTest() : TriangulatorTest(MakeScene(7, 3)) {}
};

TEST_F(TriangulatorCreateTest,
       ThreeInliersOfSevenMakeAPointAndTheRestIsTriedAgain) {
  const point2D_t kPointOfImage[] = {0, 0, 0, 1, 1, 2, 2};
  std::vector<IncrementalTriangulator::CorrData> corrs_data;
  for (image_t image_id = 1; image_id <= 7; ++image_id) {
    corrs_data.push_back(
        triangulator_.MakeCorrData(image_id, kPointOfImage[image_id - 1]));
  }
  options_.print_tracks = true;

  ::testing::internal::CaptureStdout();
  const size_t num_added = triangulator_.Create(options_, corrs_data);
  const std::string printed = ::testing::internal::GetCapturedStdout();

  // The first round makes the point of three; the other four get a round of
  // their own, which makes the point of one of the two remaining pairs.
  EXPECT_EQ(num_added, 5);
  ASSERT_EQ(reconstruction_.NumPoints3D(), 2);
  std::set<std::vector<image_t>> tracks;
  for (const auto& point3D : reconstruction_.Points3D()) {
    tracks.insert(TrackImages(point3D.first));
  }
  EXPECT_EQ(tracks.count({1, 2, 3}), 1);
  EXPECT_EQ(tracks.count({4, 5}) + tracks.count({6, 7}), 1);
  // Each round lists the image ids of its entries.
  const size_t first_round = printed.find("7 1 2 3 4 5 6 7 \n");
  EXPECT_EQ(first_round, 0) << printed;
  EXPECT_NE(printed.find("\n4 4 5 6 7 \n", first_round), std::string::npos)
      << printed;
  ExpectConsistentBookkeeping(reconstruction_, run_.Graph());
}

TEST_F(TriangulatorCreateTest, FewerThanTwoUntriangulatedEntriesMakeNothing) {
  AddPoint(scene_.points3D[0], 0, {1, 2});
  EXPECT_EQ(triangulator_.Create(options_, {triangulator_.MakeCorrData(1, 0),
                                            triangulator_.MakeCorrData(2, 0),
                                            triangulator_.MakeCorrData(3, 0)}),
            0);
  EXPECT_EQ(reconstruction_.NumPoints3D(), 1);
}

// Four images matched in a chain 1-2-3-4.
class TriangulatorChainTest : public TriangulatorTest {
 protected:
  TriangulatorChainTest()
      : TriangulatorTest(MakeScene(4, 5), {{0, 1}, {1, 2}, {2, 3}}) {}
};

TEST_F(TriangulatorChainTest, CompletionReachesAsManyHopsAsItsTransitivity) {
  struct Case {
    int max_transitivity;
    std::vector<image_t> track;
  };
  const Case kCases[] = {
      {0, {1, 2}}, {1, {1, 2, 3}}, {2, {1, 2, 3, 4}}, {5, {1, 2, 3, 4}}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.max_transitivity);
    const point3D_t point3D_id = AddPoint(scene_.points3D[0], 0, {1, 2});
    options_.complete_max_transitivity = c.max_transitivity;
    EXPECT_EQ(triangulator_.CompleteTracks(options_, {point3D_id}),
              c.track.size() - 2);
    EXPECT_EQ(TrackImages(point3D_id), c.track);
    ExpectConsistentBookkeeping(reconstruction_, run_.Graph());
    reconstruction_.DeletePoint3D(point3D_id);
  }
}

TEST_F(TriangulatorChainTest, CompletionSkipsCorrespondentsBeyondTheError) {
  // 0.05 to the side at a depth of at least 4 moves the projections by up
  // to 12.5 pixels; one pixel is allowed.
  const Eigen::Vector3d shifted =
      scene_.points3D[0] + Eigen::Vector3d(0.05, 0, 0);
  const point3D_t point3D_id = AddPoint(shifted, 0, {1, 2});
  options_.complete_max_reproj_error = 1.0;
  EXPECT_EQ(triangulator_.CompleteAllTracks(options_), 0);
  EXPECT_EQ(TrackImages(point3D_id), std::vector<image_t>({1, 2}));
}

TEST_F(TriangulatorChainTest,
       CompleteImageCreatesFromUntriangulatedCorrespondents) {
  // Image 2's 2D points have two correspondents each (images 1 and 3).
  EXPECT_EQ(triangulator_.CompleteImage(options_, 2), 15);
  ASSERT_EQ(reconstruction_.NumPoints3D(), 5);
  for (const auto& point3D : reconstruction_.Points3D()) {
    EXPECT_EQ(TrackImages(point3D.first), std::vector<image_t>({1, 2, 3}));
  }
  // Now every 2D point of image 3 has a point, whose track it completes
  // into image 4.
  EXPECT_EQ(triangulator_.CompleteImage(options_, 3), 5);
  ExpectConsistentBookkeeping(reconstruction_, run_.Graph());
}

// Six images of one point, split into three points of two observations.
class TriangulatorMergeTest : public TriangulatorTest {
 protected:
  TriangulatorMergeTest() : TriangulatorTest(MakeScene(6, 1)) {}
};

TEST_F(TriangulatorMergeTest, MergesChainToTheFinalTrackWithinTheError) {
  struct Case {
    double third_offset;
    size_t merged;
    size_t num_points;
  };
  // An offset of 0.5 moves the merged position of all six by 1/6 of it,
  // tens of pixels in every image.
  const Case kCases[] = {{0.002, 6, 1}, {0.5, 4, 2}};
  const Eigen::Vector3d& xyz = scene_.points3D[0];
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.third_offset);
    const point3D_t first =
        AddPoint(xyz + Eigen::Vector3d(0.001, 0, 0), 0, {1, 2});
    AddPoint(xyz - Eigen::Vector3d(0.001, 0, 0), 0, {3, 4});
    AddPoint(xyz + Eigen::Vector3d(0, c.third_offset, 0), 0, {5, 6});

    EXPECT_EQ(triangulator_.MergeTracks(options_, {first}), c.merged);
    EXPECT_EQ(reconstruction_.NumPoints3D(), c.num_points);
    EXPECT_FALSE(reconstruction_.ExistsPoint3D(first));
    // Only the merged point remains of what the merge touched, and all its
    // observations lie within the error.
    const auto& modified = triangulator_.ModifiedPoints3D();
    ASSERT_EQ(modified.size(), 1);
    const Point3D& merged = reconstruction_.Point3D(*modified.begin());
    EXPECT_EQ(merged.Track().Length(), c.merged);
    for (const TrackElement& el : merged.Track().Elements()) {
      const Image& image = reconstruction_.Image(el.image_id);
      EXPECT_LE(ComputeReprojectionError(image.Point2D(el.point2D_idx).XY(),
                                         merged.XYZ(), image.ProjectionMatrix(),
                                         reconstruction_.Camera(1)),
                options_.merge_max_reproj_error);
    }
    ExpectConsistentBookkeeping(reconstruction_, run_.Graph());

    // Nothing left that fits.
    EXPECT_EQ(triangulator_.MergeAllTracks(options_), 0);
    for (const point3D_t id : reconstruction_.Point3DIds()) {
      reconstruction_.DeletePoint3D(id);
    }
    triangulator_.ClearModifiedPoints3D();
  }
}

// Two images of ten points, of which points 0 and 1 are triangulated (a
// fraction of exactly 0.2 of the pair's correspondences), point 2 has a point
// observed by image 1 only and point 3 one observed by image 2 only.
class TriangulatorRetriangulateTest : public TriangulatorTest {
 protected:
  TriangulatorRetriangulateTest() : TriangulatorTest(MakeScene(2, 10)) {
    AddPoint(scene_.points3D[0], 0, {1, 2});
    AddPoint(scene_.points3D[1], 1, {1, 2});
    AddPoint(scene_.points3D[2], 2, {1});
    AddPoint(scene_.points3D[3], 3, {2});
    options_.ignore_two_view_tracks = false;
  }
};

TEST_F(TriangulatorRetriangulateTest, PairAtExactlyTheMinimumRatioIsSkipped) {
  ASSERT_EQ(reconstruction_.ImagePairs().at(ComposePairId(1, 2)),
            Reconstruction::ImagePairStat(2, 10));
  options_.re_min_ratio = 0.2;
  EXPECT_EQ(triangulator_.Retriangulate(options_), 0);
  EXPECT_EQ(reconstruction_.NumPoints3D(), 4);

  // The skip took no trial: a higher ratio still finds the pair untried.
  options_.re_min_ratio = 0.25;
  EXPECT_EQ(triangulator_.Retriangulate(options_), 14);
  EXPECT_EQ(reconstruction_.Image(2).Point2D(2).Point3DId(),
            reconstruction_.Image(1).Point2D(2).Point3DId());
  EXPECT_EQ(reconstruction_.Image(1).Point2D(3).Point3DId(),
            reconstruction_.Image(2).Point2D(3).Point3DId());
  ExpectConsistentBookkeeping(reconstruction_, run_.Graph());
}

TEST_F(TriangulatorRetriangulateTest, SwitchGatesAndTrialsPerPair) {
  struct Case {
    bool create;
    bool do_continue;
    size_t added;
    // By a second trial; a pair that gained enough points no longer
    // qualifies.
    size_t added_by_second_trial;
  };
  // Six new points of two observations, and two continued observations.
  const Case kCases[] = {{true, true, 14, 0},
                         {true, false, 12, 0},
                         {false, true, 2, 0},
                         {false, false, 0, 14}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::Message() << c.create << c.do_continue);
    Reconstruction model = run_.LoadReconstruction();
    model.RegisterImage(1);
    model.RegisterImage(2);
    Track track;
    for (point2D_t k = 0; k < 2; ++k) {
      track.SetElements({TrackElement(1, k), TrackElement(2, k)});
      model.AddPoint3D(scene_.points3D[k], track);
    }
    track.SetElements({TrackElement(1, 2)});
    model.AddPoint3D(scene_.points3D[2], track);
    track.SetElements({TrackElement(2, 3)});
    model.AddPoint3D(scene_.points3D[3], track);
    IncrementalTriangulator triangulator(&run_.Graph(), &model);

    options_.re_min_ratio = 0.25;
    options_.re_max_trials = 1;
    options_.retriangulate_create = c.create;
    options_.retriangulate_continue = c.do_continue;
    EXPECT_EQ(triangulator.Retriangulate(options_), c.added);

    // The pair has had its one trial, whatever the gates let through.
    options_.retriangulate_create = options_.retriangulate_continue = true;
    EXPECT_EQ(triangulator.Retriangulate(options_), 0);
    options_.re_max_trials = 2;
    EXPECT_EQ(triangulator.Retriangulate(options_), c.added_by_second_trial);
    ExpectConsistentBookkeeping(model, run_.Graph());
  }
}

// A scene of six images with noise and outliers, none registered yet.
class TriangulatorSceneTest : public ::testing::Test {
 protected:
  static constexpr int kNumCameras = 6;
  static constexpr double kNoise = 0.5;

  TriangulatorSceneTest()
      : scene_(MakeScene(kNumCameras, 150, kNoise, 0.2)),
        run_(scene_, testing::AllCameraIndices(scene_)),
        model_(run_.LoadReconstruction()),
        triangulator_(&run_.Graph(), &model_) {}

  // Expects the 2D points k of an inlier point to observe one 3D point that
  // every image observes, and returns it.
  const Point3D& PointOfEveryImage(size_t k) {
    const Point2D& point2D = model_.Image(1).Point2D(static_cast<point2D_t>(k));
    EXPECT_TRUE(point2D.HasPoint3D());
    const Point3D& point3D = model_.Point3D(point2D.Point3DId());
    EXPECT_EQ(point3D.Track().Length(), kNumCameras);
    for (const TrackElement& el : point3D.Track().Elements()) {
      EXPECT_EQ(el.point2D_idx, k);
    }
    return point3D;
  }

  const SyntheticScene scene_;
  SyntheticRun run_;
  Reconstruction model_;
  IncrementalTriangulator triangulator_;
  const IncrementalTriangulator::Options options_;
};

TEST_F(TriangulatorSceneTest,
       TriangulatingEveryRegisteredImageRecoversThePoints) {
  for (image_t image_id = 1; image_id <= kNumCameras; ++image_id) {
    model_.RegisterImage(image_id);
  }
  size_t num_added = 0;
  for (image_t image_id = 1; image_id <= kNumCameras; ++image_id) {
    num_added += triangulator_.TriangulateImage(options_, image_id);
  }
  EXPECT_EQ(num_added, model_.CountObservations());
  ExpectConsistentBookkeeping(model_, run_.Graph());
  EXPECT_EQ(triangulator_.ModifiedPoints3D(), model_.Point3DIds());

  for (size_t k = 0; k < scene_.points3D.size(); ++k) {
    if (scene_.is_outlier[k]) continue;
    SCOPED_TRACE(k);
    const Point3D& point3D = PointOfEveryImage(k);
    for (const TrackElement& el : point3D.Track().Elements()) {
      EXPECT_LT(
          ComputeReprojectionError(
              scene_.exact_pixels[el.image_id - 1][k], point3D.XYZ(),
              model_.Image(el.image_id).ProjectionMatrix(), model_.Camera(1)),
          4 * kNoise);
    }
  }
}

// As the mapper does: images registered one after another and triangulated
// as each arrives; the first pair creates points, later images continue them.
TEST_F(TriangulatorSceneTest,
       ImagesTriangulatedAsTheyArriveKeepTheBookkeeping) {
  for (image_t image_id = 1; image_id <= kNumCameras; ++image_id) {
    SCOPED_TRACE(image_id);
    model_.RegisterImage(image_id);
    triangulator_.TriangulateImage(options_, image_id);
    ExpectConsistentBookkeeping(model_, run_.Graph());
  }
  for (size_t k = 0; k < scene_.points3D.size(); ++k) {
    if (scene_.is_outlier[k]) continue;
    SCOPED_TRACE(k);
    PointOfEveryImage(k);
  }

  triangulator_.MergeAllTracks(options_);
  ExpectConsistentBookkeeping(model_, run_.Graph());
  triangulator_.CompleteAllTracks(options_);
  ExpectConsistentBookkeeping(model_, run_.Graph());
  triangulator_.Retriangulate(options_);
  ExpectConsistentBookkeeping(model_, run_.Graph());
  EXPECT_EQ(triangulator_.ModifiedPoints3D(), model_.Point3DIds());
}

}  // namespace
}  // namespace zephal
