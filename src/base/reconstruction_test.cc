/*
 * Tests how a reconstruction keeps its bookkeeping against an attached scene graph in step through
 * registering, adding, continuing, merging, deleting and filtering. It also tests point id
 * assignment, weighted point merging, pruning, loading without a graph, and the checks that abort
 * on broken preconditions. Each test uses the same four-image synthetic scene, in which image i
 * sees point k unless k + i is a multiple of 5. The reconstruction is loaded from that scene with
 * true poses.
 */
#include "base/reconstruction.h"

#include <gtest/gtest.h>

#include "base/pair_id.h"
#include "base/scene_graph.h"
#include "estimators/visibility_pyramid.h"
#include "testing/synthetic_reconstruction.h"
#include "testing/synthetic_scene.h"

namespace zephal {
namespace {

// The camera id that the pruning test expects to survive while image 2 is registered.
constexpr camera_t kCameraId = 1;
constexpr int kNumImages = 4;
constexpr int kNumPoints = 30;

// Whether image `image_idx` (0-based) sees point k of the synthetic scene.
bool Sees(int image_idx, int k) { return (k + image_idx) % 5 != 0; }

testing::SyntheticScene MakeScene() {
  testing::SyntheticSceneOptions options;
  options.num_cameras = kNumImages;
  options.num_points = kNumPoints;
  return testing::MakeSyntheticScene(options);
}

// A scene of four images of 30 points (2D point k of every image observes
// point k where the image sees it), the scene graph of its true
// correspondences and the images and camera it is loaded from.
class ReconstructionTest : public ::testing::Test {
 protected:
  // graph_ binds to what run_.Graph() returns, so run_ must be built first; the declaration order
  // of scene_, run_ and graph_ below ensures this.
  ReconstructionTest()
      : scene_(MakeScene()),
        run_(scene_, {0, 1, 2, 3}, {}, Sees),
        graph_(run_.Graph()) {}

  // Loads and attaches a reconstruction with the true poses.
  void LoadReconstruction() { reconstruction_ = run_.LoadReconstruction(); }

  // Image ids are 1-based, unlike the 0-based index that Sees takes; element k of each listed
  // image is used because 2D point k observes scene point k.
  Track TrueTrack(int k, std::initializer_list<image_t> image_ids) {
    Track track;
    for (const image_t image_id : image_ids) {
      track.AddElement(image_id, k);
    }
    return track;
  }

  const testing::SyntheticScene scene_;
  testing::SyntheticRun run_;
  SceneGraph& graph_;
  Reconstruction reconstruction_;
};

using testing::ExpectConsistentBookkeeping;

TEST_F(ReconstructionTest, BookkeepingStaysConsistentThroughEveryEdit) {
  LoadReconstruction();
  // Each check compares the whole bookkeeping with the graph, under a trace that names the step,
  // so a failure points at the edit that broke it.
  const auto check = [&](const char* step) {
    SCOPED_TRACE(step);
    ExpectConsistentBookkeeping(reconstruction_, graph_);
  };
  check("loaded");
  EXPECT_EQ(reconstruction_.NumImages(), kNumImages);
  EXPECT_EQ(reconstruction_.NumPoints3D(), 0);

  reconstruction_.RegisterImage(1);
  reconstruction_.RegisterImage(2);
  // A second registration of image 2 does not list it twice.
  reconstruction_.RegisterImage(2);
  EXPECT_EQ(reconstruction_.RegImageIds(), std::vector<image_t>({1, 2}));

  // Points 1..9 seen by images 1 and 2 (k = 4 and 9 only by 1, skipped).
  std::vector<point3D_t> point_ids(kNumPoints, kInvalidPoint3DId);
  // Sees(0, k) fails at k = 5 and Sees(1, k) fails at 4 and 9, so the points added are 1, 2, 3, 6,
  // 7 and 8.
  for (int k = 1; k < 10; ++k) {
    if (!Sees(0, k) || !Sees(1, k)) continue;
    point_ids[k] =
        reconstruction_.AddPoint3D(scene_.points3D[k], TrueTrack(k, {1, 2}));
  }
  check("two-view points");

  reconstruction_.RegisterImage(3);
  // Sees(2, k) fails at k = 3 and 8, so image 3 joins points 1, 2, 6 and 7.
  for (int k = 1; k < 10; ++k) {
    if (point_ids[k] != kInvalidPoint3DId && Sees(2, k)) {
      reconstruction_.AddObservation(point_ids[k], TrackElement(3, k));
    }
  }
  check("continued into image 3");

  // Two halves of point 11 (seen by all but image 2... by Sees) merged.
  reconstruction_.RegisterImage(4);
  // For k = 11, (k + i) % 5 is 1, 2, 3 and 4 for i = 0..3, so every image sees it; the assert
  // covers the three images the halves use.
  const int k = 11;
  ASSERT_TRUE(Sees(0, k) && Sees(2, k) && Sees(3, k));
  const point3D_t half1 =
      reconstruction_.AddPoint3D(scene_.points3D[k], TrueTrack(k, {1}));
  const point3D_t half2 =
      reconstruction_.AddPoint3D(scene_.points3D[k], TrueTrack(k, {3, 4}));
  check("halves");
  // The merge returns a new id, both halves disappear, and the track is the union of images 1, 3
  // and 4.
  const point3D_t merged = reconstruction_.MergePoints3D(half1, half2);
  EXPECT_FALSE(reconstruction_.ExistsPoint3D(half1));
  EXPECT_FALSE(reconstruction_.ExistsPoint3D(half2));
  EXPECT_EQ(reconstruction_.Point3D(merged).Track().Length(), 3);
  check("merged");

  // Point 1 was continued into image 3, so its track had three elements.
  reconstruction_.DeleteObservation(3, 1);  // Track of three: one goes.
  check("observation deleted");
  reconstruction_.DeleteObservation(1, 1);  // Track of two: point goes.
  EXPECT_FALSE(reconstruction_.ExistsPoint3D(point_ids[1]));
  check("point deleted through its observation");
  reconstruction_.DeletePoint3D(point_ids[2]);
  check("point deleted");

  // Point 2 is already gone, and image 2 must hold no 3D points once it is unregistered.
  reconstruction_.UnregisterImage(2);
  EXPECT_FALSE(reconstruction_.IsImageRegistered(2));
  EXPECT_EQ(reconstruction_.Image(2).NumPoints3D(), 0);
  check("image 2 unregistered");

  // Re-registered with nothing observed, image 2 is the only image FilterImagesWithoutPoints
  // returns, and it drops out of the registered list.
  reconstruction_.RegisterImage(2);
  EXPECT_EQ(reconstruction_.FilterImagesWithoutPoints(),
            std::vector<image_t>({2}));
  EXPECT_EQ(reconstruction_.RegImageIds(), std::vector<image_t>({1, 3, 4}));
  check("images without points filtered");

  // With true poses nothing is filtered; doubling the merged point's coordinates moves it off its
  // scene point, and the second call then removes at least one point.
  EXPECT_EQ(reconstruction_.FilterAllPoints3D(1.0, 0.0), 0);
  reconstruction_.Point3D(merged).XYZ() *= 2.0;
  EXPECT_GT(reconstruction_.FilterAllPoints3D(1.0, 0.0), 0);
  check("filtered");

  // A model built without a graph and attached afterwards marks the
  // observations of its registered images from scratch.
  Reconstruction rebuilt;
  rebuilt.Load(run_.Cameras(), run_.Images(), &graph_);
  for (const image_t image_id : reconstruction_.RegImageIds()) {
    rebuilt.RegisterImage(image_id);
  }
  for (const auto& point3D : reconstruction_.Points3D()) {
    // Tracks are copied from the edited model, so the rebuilt counts must equal what the edits
    // above produced.
    rebuilt.AddPoint3D(point3D.second.XYZ(), point3D.second.Track());
  }
  rebuilt.AttachSceneGraph(&graph_);
  SCOPED_TRACE("rebuilt");
  ExpectConsistentBookkeeping(rebuilt, graph_);
}

// Ids start at 1 and are not reused: after deleting 1, the next id is 2.
TEST_F(ReconstructionTest, PointIdsCountUpAndAreNeverReused) {
  LoadReconstruction();
  reconstruction_.DetachSceneGraph();
  const point3D_t first =
      reconstruction_.AddPoint3D(Eigen::Vector3d::Zero(), {});
  EXPECT_EQ(first, 1);
  EXPECT_TRUE(reconstruction_.Point3D(first).Track().Elements().empty());
  reconstruction_.DeletePoint3D(first);
  EXPECT_EQ(reconstruction_.AddPoint3D(Eigen::Vector3d::Zero(), {}), 2);
}

// An explicit id above the counter moves it on, so after 1000000000000 the next automatic id is
// 1000000000001; the smaller id 5 leaves it alone, and a second 5 fails the existence check.
TEST_F(ReconstructionTest, PointsAddedWithTheirIdsMoveTheNextIdOn) {
  LoadReconstruction();
  reconstruction_.DetachSceneGraph();
  reconstruction_.AddPoint3DWithId(1000000000000, Eigen::Vector3d::Zero(), {});
  reconstruction_.AddPoint3DWithId(5, Eigen::Vector3d::Zero(), {});
  EXPECT_EQ(reconstruction_.AddPoint3D(Eigen::Vector3d::Zero(), {}),
            1000000000001);
  EXPECT_DEATH(reconstruction_.AddPoint3DWithId(5, Eigen::Vector3d::Zero(), {}),
               "Check failed: !ExistsPoint3D\\(point3D_id\\)");
}

// With the graph detached, the image's own 3D point count still changes, but visibility and the
// pair count stay 0.
TEST_F(ReconstructionTest, WithoutSceneGraphNothingIsCounted) {
  LoadReconstruction();
  reconstruction_.DetachSceneGraph();
  const point3D_t point3D_id =
      reconstruction_.AddPoint3D(scene_.points3D[1], TrueTrack(1, {1, 2}));
  EXPECT_EQ(reconstruction_.Image(1).NumPoints3D(), 1);
  EXPECT_EQ(reconstruction_.Image(2).NumVisiblePoints3D(), 0);
  EXPECT_EQ(reconstruction_.ImagePairs().at(ComposePairId(1, 2)).first, 0);
  reconstruction_.DeletePoint3D(point3D_id);
  EXPECT_EQ(reconstruction_.Image(1).NumPoints3D(), 0);
}

// Track {2, 1} counts pair (1, 2) once whatever the order; continuing into image 3 counts the two
// new pairs and leaves (1, 2) at 1; deleting the point takes all three back to 0.
TEST_F(ReconstructionTest, PairCountsOfNewAndContinuedPoints) {
  LoadReconstruction();
  for (image_t image_id = 1; image_id <= 3; ++image_id) {
    reconstruction_.RegisterImage(image_id);
  }
  const int k = 2;  // Seen by images 1, 2 and 3.
  const auto pair_first = [&](image_t a, image_t b) {
    return reconstruction_.ImagePairs().at(ComposePairId(a, b)).first;
  };
  const point3D_t point3D_id =
      reconstruction_.AddPoint3D(scene_.points3D[k], TrueTrack(k, {2, 1}));
  EXPECT_EQ(pair_first(1, 2), 1);
  reconstruction_.AddObservation(point3D_id, TrackElement(3, k));
  EXPECT_EQ(pair_first(1, 3), 1);
  EXPECT_EQ(pair_first(2, 3), 1);
  EXPECT_EQ(pair_first(1, 2), 1);
  reconstruction_.DeletePoint3D(point3D_id);
  EXPECT_EQ(pair_first(1, 2), 0);
  EXPECT_EQ(pair_first(1, 3), 0);
  EXPECT_EQ(pair_first(2, 3), 0);
}

TEST_F(ReconstructionTest, MergeWeighsByTrackLength) {
  LoadReconstruction();
  reconstruction_.DetachSceneGraph();
  reconstruction_.RegisterImage(1);
  reconstruction_.RegisterImage(2);
  const point3D_t one =
      reconstruction_.AddPoint3D(Eigen::Vector3d(3, 0, 0), TrueTrack(5, {1}));
  const point3D_t two = reconstruction_.AddPoint3D(Eigen::Vector3d(0, 3, 0),
                                                   TrueTrack(6, {1, 2}));
  reconstruction_.Point3D(one).SetColour(Eigen::Vector3ub(10, 10, 10));
  reconstruction_.Point3D(one).SetError(1.0);
  reconstruction_.Point3D(two).SetColour(Eigen::Vector3ub(11, 11, 11));
  // Track lengths 1 and 2 are the weights: x = (3*1 + 0*2) / 3 = 1 and y = (0*1 + 3*2) / 3 = 2.
  // The colour is truncated rather than rounded, the error resets to -1, and the first point's
  // elements come first in the track.
  const point3D_t merged = reconstruction_.MergePoints3D(one, two);
  const Point3D& point3D = reconstruction_.Point3D(merged);
  EXPECT_EQ(point3D.Colour(), Eigen::Vector3ub(10, 10, 10));  // 32 / 3.
  EXPECT_TRUE(point3D.XYZ().isApprox(Eigen::Vector3d(1, 2, 0)));
  EXPECT_EQ(point3D.Error(), -1.0);
  EXPECT_EQ(point3D.Track().Elements(),
            std::vector<TrackElement>({{1, 5}, {1, 6}, {2, 6}}));
}

// Both tracks are empty, so there are no lengths to weigh by: (2,0,0) and (0,4,0) average to
// (1,2,0), 10 and 11 give 10, and 255 with 255 stays 255 without wrapping in eight bits.
TEST_F(ReconstructionTest, MergeOfUnobservedPointsTakesThePlainMean) {
  LoadReconstruction();
  const point3D_t one =
      reconstruction_.AddPoint3D(Eigen::Vector3d(2, 0, 0), {});
  const point3D_t two =
      reconstruction_.AddPoint3D(Eigen::Vector3d(0, 4, 0), {});
  reconstruction_.Point3D(one).SetColour(Eigen::Vector3ub(10, 20, 255));
  reconstruction_.Point3D(two).SetColour(Eigen::Vector3ub(11, 20, 255));
  const Point3D& merged =
      reconstruction_.Point3D(reconstruction_.MergePoints3D(one, two));
  EXPECT_EQ(merged.XYZ(), Eigen::Vector3d(1, 2, 0));
  EXPECT_EQ(merged.Colour(), Eigen::Vector3ub(10, 20, 255));
}

TEST_F(ReconstructionTest, UnregisteringSharedTwoViewTracksDeletesThePoints) {
  LoadReconstruction();
  reconstruction_.RegisterImage(1);
  reconstruction_.RegisterImage(2);
  const point3D_t point3D_id =
      reconstruction_.AddPoint3D(scene_.points3D[1], TrueTrack(1, {1, 2}));
  // Removing image 2's observation leaves a one-element track, so the point is deleted and image
  // 1's 2D point 1 is unlinked as well.
  reconstruction_.UnregisterImage(2);
  EXPECT_FALSE(reconstruction_.ExistsPoint3D(point3D_id));
  EXPECT_FALSE(reconstruction_.Image(1).Point2D(1).HasPoint3D());
  EXPECT_EQ(reconstruction_.RegImageIds(), std::vector<image_t>({1}));
}

// Pruning drops unregistered images and any camera that only they used; the kept image 2 observes
// no points, so its visibility pyramid scores 0.
TEST_F(ReconstructionTest, PruneKeepsRegisteredImagesAndTheirCameras) {
  LoadReconstruction();
  reconstruction_.RegisterImage(2);
  reconstruction_.PruneUnregistered();
  EXPECT_EQ(reconstruction_.NumImages(), 1);
  EXPECT_TRUE(reconstruction_.ExistsImage(2));
  EXPECT_TRUE(reconstruction_.ExistsCamera(kCameraId));
  EXPECT_EQ(reconstruction_.Image(2).Point3DVisibilityPyramid().MaxScore(), 0);

  reconstruction_.UnregisterImage(2);
  reconstruction_.PruneUnregistered();
  EXPECT_EQ(reconstruction_.NumImages(), 0);
  EXPECT_EQ(reconstruction_.NumCameras(), 0);
}

TEST_F(ReconstructionTest, LoadWithoutSceneGraphSkipsThePairs) {
  // With a null graph, Load adds the images but creates no pair entries.
  reconstruction_.Load(run_.Cameras(), run_.Images(), nullptr);
  EXPECT_EQ(reconstruction_.NumImages(), kNumImages);
  EXPECT_TRUE(reconstruction_.ImagePairs().empty());
}

TEST_F(ReconstructionTest, MissingIdsThrow) {
  LoadReconstruction();
  EXPECT_THROW(reconstruction_.Image(99), std::out_of_range);
  EXPECT_THROW(reconstruction_.Point3D(1), std::out_of_range);
  EXPECT_THROW(reconstruction_.Camera(99), std::out_of_range);
  EXPECT_THROW(reconstruction_.RegisterImage(99), std::out_of_range);
  // AddObservation on a point id that does not exist throws; the failed call leaves 2D point 0 of
  // image 1 unlinked.
  EXPECT_THROW(reconstruction_.AddObservation(7, TrackElement(1, 0)),
               std::out_of_range);
  EXPECT_FALSE(reconstruction_.Image(1).Point2D(0).HasPoint3D());
}

// Every precondition here is a CHECK, so breaking it aborts: loading images twice, adding a point
// on an unregistered image or on a 2D point that is already used, unmarking an observation twice,
// and attaching a null graph.
TEST_F(ReconstructionTest, BrokenPreconditionsAreFatal) {
  LoadReconstruction();
  EXPECT_DEATH(reconstruction_.Load(run_.Cameras(), run_.Images(), &graph_),
               "Check failed: !ExistsImage\\(image.ImageId\\(\\)\\)");
  // Image 1 is not registered while the graph is active.
  EXPECT_DEATH(
      reconstruction_.AddPoint3D(scene_.points3D[1], TrueTrack(1, {1, 2})),
      "Check failed: image.IsRegistered\\(\\)");
  reconstruction_.RegisterImage(1);
  reconstruction_.RegisterImage(2);
  reconstruction_.AddPoint3D(scene_.points3D[1], TrueTrack(1, {1, 2}));
  EXPECT_DEATH(
      reconstruction_.AddPoint3D(scene_.points3D[1], TrueTrack(1, {1})),
      "Check failed: "
      "!image.Point2D\\(track_el.point2D_idx\\).HasPoint3D\\(\\)");
  // A second unmark of one observation would take the counts below zero.
  reconstruction_.UnmarkObservationTriangulated(1, 1, false);
  EXPECT_DEATH(reconstruction_.UnmarkObservationTriangulated(1, 1, false),
               "count > 0");
  EXPECT_DEATH(reconstruction_.AttachSceneGraph(nullptr),
               "'scene_graph' Must be non NULL");
}

}  // namespace
}  // namespace zephal
