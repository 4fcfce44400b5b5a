// The two-view solvers inside the robust loop as the pair verification runs
// them: minimal estimator on random samples, local estimator on the inliers.

#include <gtest/gtest.h>

#include "estimators/essential_matrix_five_point.h"
#include "estimators/fundamental_matrix.h"
#include "estimators/homography_matrix.h"
#include "optim/loransac.h"
#include "testing/synthetic_scene.h"

namespace zephal {
namespace {

using testing::DistanceUpToScaleAndSign;

constexpr double kMaxErrorPixels = 2.0;

testing::SyntheticScene MakeSceneWithOutliers(bool planar) {
  testing::SyntheticSceneOptions options;
  options.num_points = 300;
  options.planar = planar;
  options.pixel_noise = 0.1;
  options.outlier_ratio = 0.4;
  options.seed = 5;
  return testing::MakeSyntheticScene(options);
}

// All true inliers are found and few outliers pass by chance.
template <typename Report>
void ExpectInliersFound(const Report& report,
                        const testing::SyntheticScene& scene) {
  ASSERT_TRUE(report.succeeded);
  ASSERT_EQ(report.inlier_mask.size(), scene.is_outlier.size());
  int found = 0, false_inliers = 0;
  for (size_t i = 0; i < scene.is_outlier.size(); ++i) {
    if (report.inlier_mask[i]) (scene.is_outlier[i] ? false_inliers : found)++;
  }
  EXPECT_GE(found, 0.95 * scene.NumInliers());
  EXPECT_LE(false_inliers, 0.03 * scene.NumInliers());
  EXPECT_EQ(report.support.inlier_count,
            static_cast<size_t>(found + false_inliers));
}

RANSACOptions Options(double max_error) {
  RANSACOptions options;
  options.max_error = max_error;
  options.confidence = 0.9999;
  // A few more trials than the confidence asks for keep the test from
  // depending on the luck of the draws.
  options.min_num_trials = 100;
  return options;
}

TEST(TwoViewLORANSAC, EssentialMatrixWithFortyPercentOutliers) {
  const testing::SyntheticScene scene = MakeSceneWithOutliers(false);
  LORANSAC<EssentialMatrixFivePointEstimator> ransac(
      Options(kMaxErrorPixels / scene.K(0, 0)));
  const auto report = ransac.Estimate(scene.normalized[0], scene.normalized[1]);
  ExpectInliersFound(report, scene);
  EXPECT_LT(DistanceUpToScaleAndSign(report.model, TrueEssentialMatrix(scene)),
            0.05);
}

TEST(TwoViewLORANSAC, FundamentalMatrixWithFortyPercentOutliers) {
  const testing::SyntheticScene scene = MakeSceneWithOutliers(false);
  LORANSAC<FundamentalMatrixSevenPointEstimator,
           FundamentalMatrixEightPointEstimator>
      ransac(Options(kMaxErrorPixels));
  const auto report = ransac.Estimate(scene.pixels[0], scene.pixels[1]);
  ExpectInliersFound(report, scene);
}

TEST(TwoViewLORANSAC, HomographyWithFortyPercentOutliers) {
  const testing::SyntheticScene scene = MakeSceneWithOutliers(true);
  LORANSAC<HomographyMatrixEstimator> ransac(Options(kMaxErrorPixels));
  const auto report = ransac.Estimate(scene.pixels[0], scene.pixels[1]);
  ExpectInliersFound(report, scene);
}

}  // namespace
}  // namespace zephal
