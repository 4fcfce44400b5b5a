#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "base/reconstruction.h"
#include "estimators/pose.h"
#include "testing/synthetic_reconstruction.h"
#include "testing/synthetic_scene.h"

namespace zephal {
namespace {

const int kNumPoints = 20;

// One synthetic scene of seven images: this model holds images 1-5 in the
// scene's frame, the other one images 3-7 in a frame of its own.
class ReconstructionMergeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::SyntheticSceneOptions options;
    options.num_cameras = 7;
    options.num_points = kNumPoints;
    options.baseline = 0.3;
    scene_ = testing::MakeSyntheticScene(options);
    truth_ =
        testing::MakeSyntheticReconstruction(scene_, {0, 1, 2, 3, 4, 5, 6});
    reconstruction_ =
        testing::MakeSyntheticReconstruction(scene_, {0, 1, 2, 3, 4});
    other_ = MovedModel({2, 3, 4, 5, 6});
  }

  Reconstruction MovedModel(const std::vector<int>& camera_indices) const {
    Reconstruction model =
        testing::MakeSyntheticReconstruction(scene_, camera_indices);
    std::mt19937 rng(5);
    model.Transform(
        2.5, QuaternionFromRotationMatrix(testing::RandomRotation(&rng, 2.0)),
        Eigen::Vector3d(-4, 8, 1));
    return model;
  }

  // Replaces point k of this model by points with the given tracks.
  void SplitPoint(int k, const std::vector<std::vector<image_t>>& tracks) {
    reconstruction_.DeletePoint3D(k + 1);
    for (const std::vector<image_t>& image_ids : tracks) {
      Track track;
      for (const image_t image_id : image_ids) track.AddElement(image_id, k);
      reconstruction_.AddPoint3D(scene_.points3D[k], track);
    }
  }

  testing::SyntheticScene scene_;
  Reconstruction truth_;
  Reconstruction reconstruction_;
  Reconstruction other_;
};

TEST_F(ReconstructionMergeTest, OverlappingModelsBecomeOne) {
  // Point 0 exists only in the other model, with a colour of its own.
  reconstruction_.DeletePoint3D(1);
  other_.Point3D(1).SetColour(Eigen::Vector3ub(10, 20, 30));

  ASSERT_TRUE(reconstruction_.Merge(other_, 3));

  EXPECT_EQ(reconstruction_.NumRegImages(), 7);
  for (const auto& image : truth_.Images()) {
    const Image& merged = reconstruction_.Image(image.first);
    EXPECT_TRUE(merged.IsRegistered());
    EXPECT_LT((merged.RotationMatrix() - image.second.RotationMatrix()).norm(),
              1e-9);
    EXPECT_LT((merged.Tvec() - image.second.Tvec()).norm(), 1e-9);
    // Each 2D point observes one point, and only points of this model;
    // images 1 and 2 lost point 0 before the merge.
    EXPECT_EQ(merged.NumPoints3D(),
              image.first <= 2 ? kNumPoints - 1 : kNumPoints);
  }

  // One point per scene point, seen by all seven images but point 0, which
  // came from the other model's five.
  ASSERT_EQ(reconstruction_.NumPoints3D(), kNumPoints);
  for (const auto& point3D : reconstruction_.Points3D()) {
    const point2D_t k = point3D.second.Track().Element(0).point2D_idx;
    EXPECT_EQ(point3D.second.Track().Length(), k == 0 ? 5 : 7);
    for (const TrackElement& track_el : point3D.second.Track().Elements()) {
      EXPECT_EQ(track_el.point2D_idx, k);
    }
    EXPECT_LT((point3D.second.XYZ() - scene_.points3D[k]).norm(), 1e-9);
    if (k == 0) {
      EXPECT_EQ(point3D.second.Colour(), Eigen::Vector3ub(10, 20, 30));
    }
  }
}

TEST_F(ReconstructionMergeTest, TooFewCommonImagesChangeNothing) {
  const Reconstruction other = MovedModel({3, 4, 5, 6});
  EXPECT_FALSE(reconstruction_.Merge(other, 3));
  EXPECT_EQ(reconstruction_.NumImages(), 5);
  EXPECT_EQ(reconstruction_.NumPoints3D(), kNumPoints);
  EXPECT_EQ(reconstruction_.Image(5).Tvec(), truth_.Image(5).Tvec());
}

// A point of the other model that meets two different points here is
// ambiguous: it never merges, and it is added only with two new observations.
TEST_F(ReconstructionMergeTest, PointMeetingTwoPointsHereStandsAlone) {
  const int k = 4;
  SplitPoint(k, {{3, 4}, {5, 1}});

  ASSERT_TRUE(reconstruction_.Merge(other_, 3));
  const point3D_t added = reconstruction_.Image(6).Point2D(k).Point3DId();
  ASSERT_NE(added, kInvalidPoint3DId);
  EXPECT_EQ(reconstruction_.Point3D(added).Track().Length(), 2);
  EXPECT_EQ(reconstruction_.Image(7).Point2D(k).Point3DId(), added);
  EXPECT_NE(reconstruction_.Image(3).Point2D(k).Point3DId(),
            reconstruction_.Image(5).Point2D(k).Point3DId());
  EXPECT_EQ(
      reconstruction_.Point3D(reconstruction_.Image(3).Point2D(k).Point3DId())
          .Track()
          .Length(),
      2);
}

TEST_F(ReconstructionMergeTest, AmbiguousPointWithOneNewObservationIsDropped) {
  const int k = 4;
  SplitPoint(k, {{3, 4}, {5, 1}});
  const Reconstruction other = MovedModel({2, 3, 4, 5});

  ASSERT_TRUE(reconstruction_.Merge(other, 3));
  EXPECT_FALSE(reconstruction_.Image(6).Point2D(k).HasPoint3D());
  EXPECT_TRUE(reconstruction_.Image(6).Point2D(k + 1).HasPoint3D());
}

TEST_F(ReconstructionMergeTest, BrokenPreconditionsAreFatal) {
  EXPECT_DEATH(reconstruction_.Merge(other_, 2), "min_common_images >= 3");
  reconstruction_.UnregisterImage(4);
  EXPECT_DEATH(reconstruction_.Merge(other_, 3),
               "IsImageRegistered\\(image_id\\).*Make sure to tear down the "
               "reconstructions before merging");
}

}  // namespace
}  // namespace zephal
