#include "testing/synthetic_scene.h"

#include <gtest/gtest.h>

namespace zephal {
namespace testing {
namespace {

TEST(SyntheticScene, ExactProjectionsReproduceObservationsWithoutNoise) {
  SyntheticSceneOptions options;
  options.num_cameras = 3;
  const SyntheticScene scene = MakeSyntheticScene(options);
  ASSERT_EQ(scene.poses.size(), 3u);
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(scene.poses[k].R.determinant(), 1.0, 1e-12);
    for (int i = 0; i < options.num_points; ++i) {
      EXPECT_GT(scene.poses[k].ToCamera(scene.points3D[i]).z(), 0.0);
      EXPECT_TRUE(scene.pixels[k][i].isApprox(scene.exact_pixels[k][i]));
    }
  }
}

TEST(SyntheticScene, OutliersAreMarkedAndSameSeedRepeats) {
  SyntheticSceneOptions options;
  options.num_points = 400;
  options.outlier_ratio = 0.25;
  const SyntheticScene a = MakeSyntheticScene(options);
  const SyntheticScene b = MakeSyntheticScene(options);
  EXPECT_GT(a.NumInliers(), 250);
  EXPECT_LT(a.NumInliers(), 350);
  EXPECT_EQ(a.is_outlier, b.is_outlier);
  EXPECT_TRUE(a.points3D[7].isApprox(b.points3D[7]));
}

TEST(SyntheticScene, FeaturePairLinksEachPointToItsShuffledPartner) {
  SyntheticSceneOptions options;
  options.num_points = 50;
  const SyntheticScene scene = MakeSyntheticScene(options);
  const SyntheticFeaturePair pair =
      MakeSyntheticFeaturePair(scene, 0, 1, 0.01, 3);
  ASSERT_EQ(pair.keypoints1.size(), 50u);
  ASSERT_EQ(pair.keypoints2.size(), 50u);
  ASSERT_EQ(pair.descriptors2.rows(), 50);
  size_t num_moved = 0;
  for (size_t k = 0; k < 50; ++k) {
    const point2D_t k2 = pair.partner2[k];
    num_moved += k2 != k ? 1 : 0;
    EXPECT_FLOAT_EQ(pair.keypoints1[k].x, scene.pixels[0][k].x());
    EXPECT_FLOAT_EQ(pair.keypoints2[k2].y, scene.pixels[1][k].y());
    EXPECT_NEAR(pair.descriptors1.row(k).norm(), 1.0f, 1e-5f);
    EXPECT_NEAR(pair.descriptors2.row(k2).norm(), 1.0f, 1e-5f);
    EXPECT_GE(pair.descriptors1.minCoeff(), 0.0f);
    // The partner is far closer than any other descriptor.
    const float partner_distance =
        (pair.descriptors1.row(k) - pair.descriptors2.row(k2)).squaredNorm();
    EXPECT_LT(partner_distance, 0.01f);
    const size_t other = (k2 + 1) % 50;
    EXPECT_GT((pair.descriptors1.row(k) - pair.descriptors2.row(other))
                  .squaredNorm(),
              0.1f);
  }
  EXPECT_GT(num_moved, 40u);
}

}  // namespace
}  // namespace testing
}  // namespace zephal
