/*
 * Tests RobustTriangulate on synthetic tracks. The fixture builds one point seen by several
 * cameras, Displace corrupts single observations, and Options sets thresholds together with enough
 * trials to sample every pair of views. The tests cover exact and corrupted observations under
 * both residual types, the meaning of max_error, a view facing away from the point, a too-small
 * triangulation angle, input printing and the precondition checks.
 */
#include "estimators/robust_triangulation.h"

#include <gtest/gtest.h>

#include <cmath>

#include "base/camera.h"
#include "base/camera_models.h"
#include "testing/synthetic_scene.h"

namespace zephal {
namespace {

const double kDegree = 0.017453292519943295;

// One track: the observations of one point of a synthetic scene in every
// camera, with a pinhole camera equal to the scene's.
class RobustTriangulation : public ::testing::Test {
 protected:
  void SetUp() override { MakeTrack(/*num_cameras=*/5, /*baseline=*/1.0); }

  // Rebuilds the scene and clears the track, so a test can call it again to replace the default
  // five-camera track; every pose points at the one camera_ member, which outlives each
  // triangulation.
  void MakeTrack(int num_cameras, double baseline) {
    testing::SyntheticSceneOptions options;
    options.num_cameras = num_cameras;
    options.num_points = 1;
    options.baseline = baseline;
    scene_ = testing::MakeSyntheticScene(options);
    camera_.ConfigureModel(SimplePinholeCameraModel::kModelId,
                           options.focal_length, options.width, options.height);
    points_.clear();
    poses_.clear();
    for (int k = 0; k < num_cameras; ++k) {
      TriangulationEstimator::PointData point;
      point.point = scene_.pixels[k][0];
      point.point_normalized = scene_.normalized[k][0];
      points_.push_back(point);
      TriangulationEstimator::PoseData pose;
      pose.proj_matrix = scene_.poses[k].ProjectionMatrix();
      pose.proj_center = scene_.poses[k].Center();
      pose.camera = &camera_;
      poses_.push_back(pose);
    }
  }

  // Moves observation k by `pixels` along x, keeping both forms consistent.
  void Displace(int k, double pixels) {
    points_[k].point.x() += pixels;
    points_[k].point_normalized.x() += pixels / camera_.FocalLength();
  }

  TriangulationOptions Options(TriangulationEstimator::ResidualType type,
                               double max_error) const {
    TriangulationOptions options;
    options.residual_type = type;
    options.min_tri_angle = 1.5 * kDegree;
    options.ransac_options.max_error = max_error;
    options.ransac_options.min_inlier_ratio = 0.02;
    options.ransac_options.confidence = 0.9999;
    options.ransac_options.max_num_trials = 10000;
    const size_t n = points_.size();
    // As many trials as pairs of views, n(n−1)/2: 10 for five views, 1 for two.
    options.ransac_options.min_num_trials = n * (n - 1) / 2;
    return options;
  }

  bool Triangulate(const TriangulationOptions& options) {
    return RobustTriangulate(options, points_, poses_, &mask_, &xyz_);
  }

  testing::SyntheticScene scene_;
  Camera camera_;
  std::vector<TriangulationEstimator::PointData> points_;
  std::vector<TriangulationEstimator::PoseData> poses_;
  std::vector<char> mask_;
  Eigen::Vector3d xyz_ = Eigen::Vector3d::Zero();
};

TEST_F(RobustTriangulation, ExactObservationsAreAllInliers) {
  for (const auto& [type, max_error] :
       {std::pair{TriangulationEstimator::REPROJECTION_ERROR, 4.0},
        std::pair{TriangulationEstimator::ANGULAR_ERROR, 2 * kDegree}}) {
    mask_.clear();
    ASSERT_TRUE(Triangulate(Options(type, max_error)));
    EXPECT_EQ(mask_, std::vector<char>(5, 1));
    EXPECT_LT((xyz_ - scene_.points3D[0]).norm(), 1e-9);
  }
}

TEST_F(RobustTriangulation, OutlierObservationsAreFoundInBothResidualTypes) {
  // Views 1 and 3 move 80 and 150 pixels, which at a focal length of 1000 is about 4.6 and 8.5
  // degrees, far beyond both thresholds; the three exact views 0, 2 and 4 then give back the point
  // to within 1e-9.
  Displace(1, 80);
  Displace(3, -150);
  for (const auto& [type, max_error] :
       {std::pair{TriangulationEstimator::REPROJECTION_ERROR, 4.0},
        std::pair{TriangulationEstimator::ANGULAR_ERROR, 2 * kDegree}}) {
    ASSERT_TRUE(Triangulate(Options(type, max_error)));
    EXPECT_EQ(mask_, (std::vector<char>{1, 0, 1, 0, 1})) << type;
    EXPECT_LT((xyz_ - scene_.points3D[0]).norm(), 1e-9);
  }
}

// The threshold means what it says: a plain pixel distance or angle.
TEST_F(RobustTriangulation, ThresholdsAreDistancesAndAnglesNotTheirSquares) {
  struct Case {
    TriangulationEstimator::ResidualType type;
    double max_error;
    double displacement;  // Pixels, at a focal length of 1000.
    bool inlier;
  };
  // Squared residuals are compared with a plain threshold: 3.5 px gives 12.25 ≤ 16 and stays an
  // inlier, while 4.5 px gives 20.25 > 16. At focal 1000, 25 px is about atan(0.025) ≈ 1.43° and
  // 45 px about 2.58°, on either side of 2°.
  const Case kCases[] = {
      {TriangulationEstimator::REPROJECTION_ERROR, 4, 3.5, true},
      {TriangulationEstimator::REPROJECTION_ERROR, 4, 4.5, false},
      {TriangulationEstimator::REPROJECTION_ERROR, 4, 10, false},
      // 2 degrees is about 35 pixels off the ray at the image centre.
      {TriangulationEstimator::ANGULAR_ERROR, 2 * kDegree, 25, true},
      {TriangulationEstimator::ANGULAR_ERROR, 2 * kDegree, 45, false},
  };
  for (const Case& c : kCases) {
    // Resets the track before each case, so only observation 2 is ever displaced.
    SetUp();
    Displace(2, c.displacement);
    ASSERT_TRUE(Triangulate(Options(c.type, c.max_error)));
    EXPECT_EQ(mask_[2], c.inlier) << c.type << " " << c.displacement;
    // The other four observations are exact and stay inliers in every case.
    EXPECT_EQ(std::count(mask_.begin(), mask_.end(), 1), c.inlier ? 5 : 4);
  }
}

TEST_F(RobustTriangulation, ObservationBehindItsViewIsAnOutlier) {
  // Turn view 4 around: the point lies behind it.
  poses_[4].proj_matrix.row(2) *= -1;
  poses_[4].proj_matrix.row(0) *= -1;
  ASSERT_TRUE(
      Triangulate(Options(TriangulationEstimator::REPROJECTION_ERROR, 4)));
  EXPECT_EQ(mask_, (std::vector<char>{1, 1, 1, 1, 0}));
}

TEST_F(RobustTriangulation, TwoViewsAtATinyAngleFail) {
  // With two views there is a single sample; at a 0.05 baseline the test expects Estimate to
  // reject it and triangulation to fail.
  MakeTrack(/*num_cameras=*/2, /*baseline=*/0.05);
  // Sentinel values show that both outputs are left untouched on failure.
  mask_ = {7};
  const Eigen::Vector3d untouched(1, 2, 3);
  xyz_ = untouched;
  for (const auto type : {TriangulationEstimator::REPROJECTION_ERROR,
                          TriangulationEstimator::ANGULAR_ERROR}) {
    EXPECT_FALSE(Triangulate(Options(type, 4)));
    EXPECT_EQ(mask_, std::vector<char>{7});
    EXPECT_EQ(xyz_, untouched);
  }

  // With enough baseline the two views triangulate.
  MakeTrack(/*num_cameras=*/2, /*baseline=*/1.0);
  ASSERT_TRUE(
      Triangulate(Options(TriangulationEstimator::REPROJECTION_ERROR, 4)));
  EXPECT_EQ(mask_, (std::vector<char>{1, 1}));
}

TEST_F(RobustTriangulation, PrintInputShowsTheInput) {
  TriangulationOptions options =
      Options(TriangulationEstimator::REPROJECTION_ERROR, 4);
  options.print_input = true;
  ::testing::internal::CaptureStdout();
  Triangulate(options);
  const std::string printed = ::testing::internal::GetCapturedStdout();
  // The first printed line is the observation count.
  EXPECT_EQ(printed.substr(0, 2), "5\n");
  // The camera has three parameters: no more are printed.
  EXPECT_NE(printed.find("\n1000,500,400\n"), std::string::npos) << printed;

  ::testing::internal::CaptureStdout();
  Triangulate(Options(TriangulationEstimator::REPROJECTION_ERROR, 4));
  // Without print_input nothing reaches standard output.
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

using RobustTriangulationDeathTest = RobustTriangulation;

TEST_F(RobustTriangulationDeathTest, PreconditionsAreChecked) {
  TriangulationOptions options =
      Options(TriangulationEstimator::REPROJECTION_ERROR, 4);
  EXPECT_DEATH(RobustTriangulate(options, points_, poses_, nullptr, &xyz_),
               "'inlier_mask' Must be non NULL");
  EXPECT_DEATH(RobustTriangulate(options, points_, poses_, &mask_, nullptr),
               "'xyz' Must be non NULL");
  EXPECT_DEATH(
      RobustTriangulate(options, {points_[0]}, {poses_[0]}, &mask_, &xyz_),
      "point_data.size\\(\\) >= 2");
  EXPECT_DEATH(RobustTriangulate(options, points_, {poses_[0], poses_[1]},
                                 &mask_, &xyz_),
               "point_data.size\\(\\) == pose_data.size\\(\\)");
  // NaN fails CHECK_GE because comparisons with NaN are false; Triangulate reaches it through
  // TriangulationOptions::Check.
  options.min_tri_angle = std::nan("");
  EXPECT_DEATH(Triangulate(options), "min_tri_angle >= 0.0");
  TriangulationEstimator estimator;
  EXPECT_DEATH(estimator.SetMinTriAngle(-1), "min_tri_angle >= 0");
}

}  // namespace
}  // namespace zephal
