/*
 * Tests EstimateAbsolutePose on camera 1 of synthetic scenes, and also the focal-factor sequence
 * and the option checks it depends on. MakeProblem builds a scene and a simple-pinhole camera at
 * the scene's focal length. OptionsWithError sets the RANSAC threshold and fixes the other RANSAC
 * settings the tests share. Estimate calls the estimator with outputs preset to recognisable
 * values, so a failing call can be seen to leave them alone. The focal-search tests change the
 * camera before the call and read the result back from the same camera, because the estimator
 * writes the winning focal length into it.
 */
#include "estimators/absolute_pose.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "estimators/pose.h"
#include "testing/synthetic_scene.h"

namespace zephal {
namespace {

constexpr int kSimplePinholeModelId = 0;

// One estimation input: the scene holds the 3D points, the true poses and the outlier flags, and
// points2D copies the pixels of camera 1, matched index by index with scene.points3D.
struct AbsolutePoseProblem {
  testing::SyntheticScene scene;
  Camera camera;
  std::vector<Eigen::Vector2d> points2D;
};

// Camera 1 of a synthetic scene seeing `num_points` points, about half of
// whose observations are outliers.
AbsolutePoseProblem MakeProblem(int num_points, double outlier_ratio,
                                double pixel_noise = 0.5) {
  testing::SyntheticSceneOptions options;
  options.num_points = num_points;
  options.outlier_ratio = outlier_ratio;
  options.pixel_noise = pixel_noise;
  options.max_rotation = 0.4;
  AbsolutePoseProblem problem;
  problem.scene = testing::MakeSyntheticScene(options);
  // The camera starts at the scene's true focal length, so without focal search the pose can be
  // compared with the truth directly; the first test relies on that value being 1000.
  problem.camera.ConfigureModel(kSimplePinholeModelId, options.focal_length,
                                options.width, options.height);
  // Index 1 selects one camera's observations; scene.poses[1] holds the true pose of the same
  // camera.
  problem.points2D = problem.scene.pixels[1];
  return problem;
}

// Only the pixel threshold varies between tests; min_inlier_ratio, confidence and min_num_trials
// are the same for every test.
AbsolutePoseOptions OptionsWithError(double max_error) {
  AbsolutePoseOptions options;
  options.ransac_options.max_error = max_error;
  options.ransac_options.min_inlier_ratio = 0.25;
  options.ransac_options.confidence = 0.9999;
  options.ransac_options.min_num_trials = 30;
  return options;
}

// The outputs of one estimation, starting from a recognisable pose.
struct Estimation {
  bool success = false;
  Eigen::Vector4d qvec = Eigen::Vector4d(0.5, 0.5, 0.5, 0.5);
  Eigen::Vector3d tvec = Eigen::Vector3d(1, 2, 3);
  // The failure test checks that these presets become 0 and an empty mask, while qvec and tvec
  // keep their presets.
  size_t num_inliers = 99;
  std::vector<char> inlier_mask = std::vector<char>(3, 1);
};

Estimation Estimate(const AbsolutePoseOptions& options,
                    AbsolutePoseProblem* problem) {
  Estimation estimation;
  // The camera is passed as a pointer into the problem, so a focal length written by the estimator
  // shows up in problem->camera after the call.
  estimation.success =
      EstimateAbsolutePose(options, problem->points2D, problem->scene.points3D,
                           &estimation.qvec, &estimation.tvec, &problem->camera,
                           &estimation.num_inliers, &estimation.inlier_mask);
  return estimation;
}

TEST(EstimateAbsolutePose, FindsPoseAndInliersAmongHalfOutliers) {
  AbsolutePoseProblem problem = MakeProblem(400, 0.5);
  const Estimation estimation = Estimate(OptionsWithError(4), &problem);
  ASSERT_TRUE(estimation.success);

  // The pose is fitted to the inliers of one random sample's support, so its
  // error under half-pixel noise varies from run to run; a wrong pose is off
  // by far more than these bounds.
  const testing::SyntheticPose& truth = problem.scene.poses[1];
  EXPECT_LT((RotationMatrixFromQuaternion(estimation.qvec) - truth.R).norm(),
            2e-2);
  EXPECT_LT((estimation.tvec - truth.t).norm(), 5e-2);
  // Without estimate_focal_length the only factor is 1, so the focal length must come back exactly
  // as it was.
  EXPECT_EQ(problem.camera.FocalLength(), 1000) << "no focal search";

  ASSERT_EQ(estimation.inlier_mask.size(), problem.points2D.size());
  size_t num_true_inliers_found = 0;
  for (size_t i = 0; i < estimation.inlier_mask.size(); ++i) {
    // Counts correspondences that are both marked as inliers and true inliers of the scene; the
    // bool adds 0 or 1.
    num_true_inliers_found +=
        estimation.inlier_mask[i] && !problem.scene.is_outlier[i];
  }
  // A pose refitted once on one sample's support may lose a few true inliers
  // at the border of the image, for rare draws; a mask that does not match
  // the points loses about half of them.
  EXPECT_LE(num_true_inliers_found,
            static_cast<size_t>(problem.scene.NumInliers()));
  EXPECT_GE(num_true_inliers_found + 8,
            static_cast<size_t>(problem.scene.NumInliers()));
  // Ties the two outputs together: num_inliers must equal the number of 1 entries in the mask.
  EXPECT_EQ(estimation.num_inliers,
            static_cast<size_t>(std::count(estimation.inlier_mask.begin(),
                                           estimation.inlier_mask.end(), 1)));
  // Outliers can land within 4 pixels by chance, so a few extra inliers above the true count are
  // tolerated, but fewer than 10.
  EXPECT_LT(estimation.num_inliers, problem.scene.NumInliers() + 10u);
}

TEST(EstimateAbsolutePose, FocalSearchRecoversTheFocalLength) {
  AbsolutePoseOptions options = OptionsWithError(2);
  options.estimate_focal_length = true;
  options.min_focal_length_ratio = 0.1;
  options.max_focal_length_ratio = 10;
  const std::vector<double> factors = FocalLengthFactors(options);
  // The camera believes in a focal length that one of the factors undoes.
  const double wrong_by = factors[12];
  AbsolutePoseProblem problem = MakeProblem(300, 0.3, 0.2);
  // The camera's focal length is 1000 / factors[12], so the winning factor must bring it back to
  // within 30 pixels of 1000.
  problem.camera.SetFocalLength(1000 / wrong_by);

  const Estimation estimation = Estimate(options, &problem);
  ASSERT_TRUE(estimation.success);
  EXPECT_NEAR(problem.camera.FocalLength(), 1000, 30);
  EXPECT_LT(
      (RotationMatrixFromQuaternion(estimation.qvec) - problem.scene.poses[1].R)
          .norm(),
      1e-2);
}

TEST(EstimateAbsolutePose, TiesKeepTheSmallerFactor) {
  // A threshold so large that every hypothesis takes every correspondence.
  AbsolutePoseOptions options = OptionsWithError(1e7);
  options.estimate_focal_length = true;
  // 20 points with no outliers; under a threshold of 1e7 pixels every factor's hypothesis counts
  // all 20 as inliers.
  AbsolutePoseProblem problem = MakeProblem(20, 0);
  const Estimation estimation = Estimate(options, &problem);
  ASSERT_TRUE(estimation.success);
  EXPECT_EQ(estimation.num_inliers, 20u);
  // All factors tie at 20 inliers, so the smallest factor, factors[0] = min_focal_length_ratio =
  // 0.2, wins, and the focal length 1000 becomes 200.
  EXPECT_DOUBLE_EQ(problem.camera.FocalLength(),
                   1000 * options.min_focal_length_ratio);
}

TEST(EstimateAbsolutePose, FailureLeavesCameraAndPoseUntouched) {
  struct Case {
    int num_points;
    bool collapse_points3D;
  };
  // Too few correspondences, or 3D points that all coincide, so that no
  // hypothesis finds a pose.
  const Case kCases[] = {{2, false}, {0, false}, {50, true}};
  for (const Case& c : kCases) {
    AbsolutePoseProblem problem = MakeProblem(c.num_points, 0);
    if (c.collapse_points3D) {
      std::fill(problem.scene.points3D.begin(), problem.scene.points3D.end(),
                problem.scene.points3D[0]);
    }
    AbsolutePoseOptions options = OptionsWithError(0.5);
    options.estimate_focal_length = true;
    const Camera camera_before = problem.camera;
    const Estimation estimation = Estimate(options, &problem);
    EXPECT_FALSE(estimation.success);
    EXPECT_EQ(estimation.num_inliers, 0u);
    EXPECT_TRUE(estimation.inlier_mask.empty());
    EXPECT_EQ(estimation.qvec, Estimation().qvec);
    EXPECT_EQ(estimation.tvec, Estimation().tvec);
    // Comparing all parameters, not only the focal length, means any write to the camera fails the
    // test.
    EXPECT_EQ(problem.camera.Params(), camera_before.Params());
  }
}

// A default Camera has no configured model; with focal search the hypotheses run on a thread pool,
// and the exception must still reach the caller as std::domain_error.
TEST(EstimateAbsolutePose, UnknownCameraModelThrowsAfterJoiningThePool) {
  AbsolutePoseProblem problem = MakeProblem(10, 0);
  problem.camera = Camera();
  AbsolutePoseOptions options = OptionsWithError(1);
  options.estimate_focal_length = true;
  EXPECT_THROW(Estimate(options, &problem), std::domain_error);
}

TEST(FocalLengthFactors, QuadraticSpacingWithAccumulatedStep) {
  AbsolutePoseOptions options;
  EXPECT_EQ(FocalLengthFactors(options), std::vector<double>{1.0});

  options.estimate_focal_length = true;
  options.min_focal_length_ratio = 0.1;
  options.max_focal_length_ratio = 10;
  std::vector<double> factors = FocalLengthFactors(options);
  // With 30 samples the list holds 31 factors, ending at 9.999999999999996 instead of 10, but 20
  // samples give 20 factors: the accumulated step is rounded, and that rounding decides whether
  // the last step still falls inside the range.
  ASSERT_EQ(factors.size(), 31u);
  EXPECT_EQ(factors[0], 0.1);
  // The gaps 0.011, 0.033 and 0.055 grow by equal amounts, which is what quadratic spacing
  // produces.
  EXPECT_NEAR(factors[1], 0.111, 1e-3);
  EXPECT_NEAR(factors[2], 0.144, 1e-3);
  EXPECT_NEAR(factors[3], 0.199, 1e-3);
  EXPECT_NEAR(factors[29], 9.351, 1e-3);
  EXPECT_EQ(factors[30], 9.999999999999996);
  EXPECT_TRUE(std::is_sorted(factors.begin(), factors.end()));

  options.num_focal_length_samples = 20;
  EXPECT_EQ(FocalLengthFactors(options).size(), 20u);
}

TEST(AbsolutePoseOptionsDeathTest, EachFieldIsCheckedWithItsCondition) {
  struct Case {
    void (*spoil)(AbsolutePoseOptions*);
    const char* condition;
  };
  const Case kCases[] = {
      {[](AbsolutePoseOptions* o) { o->num_focal_length_samples = 0; },
       "num_focal_length_samples > 0"},
      {[](AbsolutePoseOptions* o) { o->min_focal_length_ratio = 0; },
       "min_focal_length_ratio > 0"},
      {[](AbsolutePoseOptions* o) { o->max_focal_length_ratio = -1; },
       "max_focal_length_ratio > 0"},
      {[](AbsolutePoseOptions* o) { o->min_focal_length_ratio = 6; },
       "min_focal_length_ratio < max_focal_length_ratio"},
      {[](AbsolutePoseOptions* o) { o->ransac_options.max_error = 0; },
       "max_error > 0"},
  };
  for (const Case& c : kCases) {
    // Each case starts from valid options and spoils one field, so only that field's condition can
    // fail.
    AbsolutePoseOptions options = OptionsWithError(1);
    c.spoil(&options);
    // EXPECT_DEATH matches the condition as a regular expression against the failure output, so
    // each case also checks that the right condition is reported.
    EXPECT_DEATH(options.Check(), c.condition);
  }
}

}  // namespace
}  // namespace zephal
