/*
 * Tests RefineAbsolutePose on camera 1 of a synthetic scene with 100 points and 0.3 px noise,
 * starting from a pose shifted away from the truth. The fixture's SetUp builds the scene, an
 * all-inlier mask, the perturbed qvec and tvec, and a kSimpleRadial camera with focal length 1000.
 * Tests then adjust options_ or the camera through Configure and call Refine. Table-driven tests
 * call SetUp again at the start of each case, because each refinement changes qvec_, tvec_,
 * camera_ and options_ in place.
 */
#include "estimators/pose_refinement.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "estimators/pose.h"
#include "estimators/utils.h"
#include "testing/synthetic_scene.h"

namespace zephal {
namespace {

constexpr int kSimplePinhole = 0;
constexpr int kSimpleRadial = 2;

// Camera 1 of a synthetic scene with noisy observations, its pose perturbed.
class PoseRefinementTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // options_ is reset first so that a repeated SetUp call also clears options set by an earlier
    // case.
    options_ = PoseRefinementOptions();
    testing::SyntheticSceneOptions scene_options;
    scene_options.num_points = 100;
    scene_options.pixel_noise = 0.3;
    scene_options.max_rotation = 0.3;
    scene_ = testing::MakeSyntheticScene(scene_options);
    inlier_mask_.assign(scene_options.num_points, 1);
    const testing::SyntheticPose& truth = scene_.poses[1];
    // The additive offset leaves qvec_ slightly off unit norm; the refinement has to normalise it.
    qvec_ = truth.Qvec() + Eigen::Vector4d(0.01, -0.02, 0.015, 0.01);
    tvec_ = truth.t + Eigen::Vector3d(0.05, -0.03, 0.04);
    options_.print_summary = false;
    // 1000 is the focal length the refinement tests expect to recover.
    Configure(kSimpleRadial, 1000);
  }

  void Configure(int model_id, double focal_length) {
    // Tests below expect the principal point at (500, 400) after this call.
    camera_.ConfigureModel(model_id, focal_length, 1000, 800);
  }

  bool Refine() {
    return RefineAbsolutePose(options_, inlier_mask_, scene_.pixels[1],
                              scene_.points3D, &qvec_, &tvec_, &camera_);
  }

  double RotationError() const {
    // Frobenius norm of the difference between the refined and true rotation matrices; it is 0
    // only at an exact match.
    return (RotationMatrixFromQuaternion(qvec_) - scene_.poses[1].R).norm();
  }

  testing::SyntheticScene scene_;
  std::vector<char> inlier_mask_;
  Eigen::Vector4d qvec_;
  Eigen::Vector3d tvec_;
  Camera camera_;
  PoseRefinementOptions options_;
};

TEST_F(PoseRefinementTest, RecoversPerturbedPoseWithFixedCamera) {
  options_.refine_focal_length = false;
  options_.refine_extra_params = false;
  const std::vector<double> params_before = camera_.Params();
  const double rotation_error_before = RotationError();
  ASSERT_TRUE(Refine());
  // The rotation error must shrink by more than a factor of 20.
  EXPECT_LT(RotationError(), rotation_error_before / 20);
  EXPECT_LT((tvec_ - scene_.poses[1].t).norm(), 1e-2);
  EXPECT_NEAR(qvec_.norm(), 1, 1e-12);
  // Exact equality holds because, with both refine options off, the whole camera block is
  // constant.
  EXPECT_EQ(camera_.Params(), params_before);
}

TEST_F(PoseRefinementTest, RefinesFocalLengthWhenOptionAllows) {
  // The start is 4% off the true focal length; the refined value must land within 5 px of 1000.
  Configure(kSimpleRadial, 1040);
  ASSERT_TRUE(Refine());
  EXPECT_NEAR(camera_.FocalLength(), 1000, 5);
  EXPECT_LT(RotationError(), 1e-3);
  // The principal point is never refined.
  EXPECT_EQ(camera_.PrincipalPointX(), 500);
  EXPECT_EQ(camera_.PrincipalPointY(), 400);
}

TEST_F(PoseRefinementTest, CameraEntriesMoveOnlyWhereOptionsAllow) {
  struct Case {
    int model_id;
    bool refine_focal;
    bool refine_extra;
    bool focal_moves;
    bool extra_moves;
  };
  const Case kCases[] = {
      {kSimpleRadial, true, true, true, true},
      {kSimpleRadial, false, true, false, true},
      {kSimpleRadial, true, false, true, false},
      {kSimpleRadial, false, false, false, false},
      // Without distortion, refining only extras leaves nothing to refine.
      {kSimplePinhole, false, true, false, false},
  };
  for (const Case& c : kCases) {
    SetUp();
    Configure(c.model_id, 1040);
    options_.refine_focal_length = c.refine_focal;
    options_.refine_extra_params = c.refine_extra;
    const std::vector<double> before = camera_.Params();
    ASSERT_TRUE(Refine());
    // Exact inequality is the test: an entry held constant keeps its bit pattern, while a refined
    // one changes. Streaming the flags identifies the failing case.
    EXPECT_EQ(camera_.FocalLength() != before[0], c.focal_moves)
        << c.refine_focal << c.refine_extra;
    // Index 3 is read only for kSimpleRadial, since the pinhole model has no extra entry.
    if (c.model_id == kSimpleRadial) {
      EXPECT_EQ(camera_.Params()[3] != before[3], c.extra_moves)
          << c.refine_focal << c.refine_extra;
    }
  }
}

TEST_F(PoseRefinementTest, FocalLengthStaysWithinItsBounds) {
  // Initial focal 900 with a prior and a ratio of 1.05: the focal length may
  // not pass 945 although the truth is 1000.
  options_.bounds.focal_length_ratio = 1.05;
  Configure(kSimpleRadial, 900);
  camera_.SetPriorFocalLength(true);
  ASSERT_TRUE(Refine());
  EXPECT_LE(camera_.FocalLength(), 945 + 1e-9);
  // A value above 940 shows the focal length was pushed up to the 945 limit rather than stopping
  // early, because the truth lies beyond it.
  EXPECT_GT(camera_.FocalLength(), 940);

  // With the bounds switched off the focal length reaches the truth.
  SetUp();
  options_.bound_camera_parameters = false;
  // The ratio stays at 1.05, so the bound switch alone explains the different result.
  options_.bounds.focal_length_ratio = 1.05;
  Configure(kSimpleRadial, 900);
  camera_.SetPriorFocalLength(true);
  ASSERT_TRUE(Refine());
  EXPECT_NEAR(camera_.FocalLength(), 1000, 5);
}

TEST_F(PoseRefinementTest, SingleValueFocalIntervalHoldsTheFocalLength) {
  // A ratio of 1 leaves the focal length the single value 1040, which Ceres
  // would refuse as a bound: the focal length is held and the pose refined.
  options_.bounds.focal_length_ratio = 1;
  Configure(kSimpleRadial, 1040);
  camera_.SetPriorFocalLength(true);
  const double rotation_error_before = RotationError();
  ASSERT_TRUE(Refine());
  // Exact equality holds because a held entry is never updated.
  EXPECT_EQ(camera_.FocalLength(), 1040);
  EXPECT_LT(RotationError(), rotation_error_before);
}

TEST_F(PoseRefinementTest, HoldingTheCameraParametersHoldsTheCamera) {
  options_.hold_camera_parameters = true;
  Configure(kSimpleRadial, 1040);
  ASSERT_TRUE(Refine());
  // The bounds option stays at its default of true, so hold_camera_parameters takes effect; a
  // focal length of exactly 1040 shows the block did not move.
  EXPECT_EQ(camera_.FocalLength(), 1040);
}

TEST_F(PoseRefinementTest, NoInlierIsANoOpSuccess) {
  inlier_mask_.assign(inlier_mask_.size(), 0);
  // A non-unit qvec reveals whether normalisation ran. With no inlier there are no residuals, so
  // RefineAbsolutePose skips it.
  const Eigen::Vector4d qvec_before(2, 0, 0, 0);
  qvec_ = qvec_before;
  const Eigen::Vector3d tvec_before = tvec_;
  EXPECT_TRUE(Refine());
  EXPECT_EQ(qvec_, qvec_before) << "not even normalised";
  EXPECT_EQ(tvec_, tvec_before);
}

TEST_F(PoseRefinementTest, PrintsReportUnderSubheading) {
  options_.print_summary = true;
  ::testing::internal::CaptureStdout();
  Refine();
  const std::string output = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(output.find("\nPose refinement report\n----------------------\n"),
            std::string::npos);
  // 200 residuals come from 100 inliers, each contributing an x and a y pixel error.
  EXPECT_NE(output.find("    Residuals : 200\n"), std::string::npos) << output;
}

TEST_F(PoseRefinementTest, UnknownCameraModelThrowsBeforeChangingAnything) {
  // A default-constructed camera is expected to make Refine throw; qvec_ must still hold its
  // input, because normalisation comes only after the residuals are built.
  camera_ = Camera();
  const Eigen::Vector4d qvec_before = qvec_;
  EXPECT_THROW(Refine(), std::domain_error);
  EXPECT_EQ(qvec_, qvec_before);
}

using PoseRefinementDeathTest = PoseRefinementTest;

TEST_F(PoseRefinementDeathTest, ChecksOptionsAndLengths) {
  struct Case {
    void (*spoil)(PoseRefinementOptions*);
    const char* condition;
  };
  const Case kCases[] = {
      {[](PoseRefinementOptions* o) { o->gradient_tolerance = -1; },
       "gradient_tolerance >= 0.0"},
      {[](PoseRefinementOptions* o) { o->max_num_iterations = -1; },
       "max_num_iterations >= 0"},
      {[](PoseRefinementOptions* o) { o->loss_function_scale = 0; },
       "loss_function_scale > 0.0"},
  };
  // Each case breaks one field of fresh default options, and the CHECK message must contain the
  // stated condition.
  for (const Case& c : kCases) {
    PoseRefinementOptions options;
    c.spoil(&options);
    EXPECT_DEATH(options.Check(), c.condition);
  }

  // The mask drops to 99 entries against 100 observations. It is restored before points3D is
  // shortened for the second check.
  inlier_mask_.pop_back();
  EXPECT_DEATH(Refine(), "inlier_mask.size\\(\\) >= points2D.size\\(\\)");
  inlier_mask_.push_back(1);
  scene_.points3D.pop_back();
  EXPECT_DEATH(Refine(), "points3D.size\\(\\) >= points2D.size\\(\\)");
}

}  // namespace
}  // namespace zephal
