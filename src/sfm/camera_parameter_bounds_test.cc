/*
 * Checks SetCameraParameterBounds and PinnedCameraParameterIndices by reading back the bounds that
 * Ceres holds on a camera's parameter block. The fixture's Configure must run before any bounds
 * are set, because it adds the block, sized to the camera's parameter count, to the fixture's
 * problem. ExpectBounds and ExpectUnbounded then compare Ceres's reported bounds per entry, where
 * no bound shows as ±double max. Table-driven tests build a fresh camera and problem for each
 * case, so that every case begins from the configured values.
 */
#include "sfm/camera_parameter_bounds.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace zephal {
namespace {

// These are model ids as ConfigureModel takes them. The tests use the layouts: one focal, then
// principal point at entries 1 and 2, then any extras; OpenCV has two focals and four extras, and
// Radial3 has extras at 3 to 5.
constexpr int kSimplePinhole = 0;
constexpr int kSimpleRadial = 2;
constexpr int kOpenCV = 4;
constexpr int kRadial3 = 11;
// Ceres reports an entry without a bound as -max and +max.
constexpr double kUnbounded = std::numeric_limits<double>::max();

struct Bounds {
  double lower;
  double upper;
};

// The camera's parameter block in a problem of its own, with the bounds that
// SetCameraParameterBounds put on it.
class CameraBoundsTest : public ::testing::Test {
 protected:
  void Configure(int model_id, double focal_length, size_t width,
                 size_t height) {
    camera_.ConfigureModel(model_id, focal_length, width, height);
    // SetCameraParameterBounds requires the block to already be in the problem.
    problem_.AddParameterBlock(camera_.Params().data(),
                               static_cast<int>(camera_.NumParams()));
  }

  Bounds BoundsOf(size_t idx) {
    double* params = camera_.Params().data();
    return {problem_.GetParameterLowerBound(params, static_cast<int>(idx)),
            problem_.GetParameterUpperBound(params, static_cast<int>(idx))};
  }

  void ExpectBounds(size_t idx, double lower, double upper) {
    const Bounds bounds = BoundsOf(idx);
    EXPECT_DOUBLE_EQ(bounds.lower, lower) << "entry " << idx;
    EXPECT_DOUBLE_EQ(bounds.upper, upper) << "entry " << idx;
  }

  void ExpectUnbounded(size_t idx) {
    ExpectBounds(idx, -kUnbounded, kUnbounded);
  }

  CameraParameterBoundsOptions options_;
  Camera camera_;
  ceres::Problem problem_;
};

TEST_F(CameraBoundsTest, FocalIntervalAroundInitialFocalContainsCurrentValue) {
  struct Case {
    bool has_prior;
    double current_focal;
    Bounds expected;
  };
  // Intervals around f0 = 1000 with a = 1.3, or 5.2 without a prior. A current value of 1400
  // raises the upper bound and 700 lowers the lower one.
  const Case kCases[] = {
      {true, 1100, {1000 / 1.3, 1300}},
      {false, 1100, {1000 / 5.2, 5200}},
      {true, 1400, {1000 / 1.3, 1400}},
      {true, 700, {700, 1300}},
  };
  for (const Case& c : kCases) {
    Camera camera;
    camera.ConfigureModel(kSimplePinhole, 1000, 4000, 3000);
    camera.SetPriorFocalLength(c.has_prior);
    // Only the current focal value changes here; the expected intervals stay centred on the
    // configured 1000.
    camera.Params()[0] = c.current_focal;
    ceres::Problem problem;
    problem.AddParameterBlock(camera.Params().data(), 3);
    SetCameraParameterBounds(options_, &problem, &camera, false);
    EXPECT_DOUBLE_EQ(problem.GetParameterLowerBound(camera.Params().data(), 0),
                     c.expected.lower);
    EXPECT_DOUBLE_EQ(problem.GetParameterUpperBound(camera.Params().data(), 0),
                     c.expected.upper);
  }
}

// With the defaults, e = 1 spans [0, width] and [0, height], while b = 100000 is above its limit
// of 10000, so the three extras stay free.
TEST_F(CameraBoundsTest, ApplicationDefaultsBoundPrincipalPointNotExtras) {
  Configure(kRadial3, 1000, 4000, 3000);
  camera_.SetPriorFocalLength(true);
  SetCameraParameterBounds(options_, &problem_, &camera_, false);
  ExpectBounds(0, 1000 / 1.3, 1300);
  ExpectBounds(1, 0, 4000);
  ExpectBounds(2, 0, 3000);
  for (size_t idx = 3; idx < 6; ++idx) {
    ExpectUnbounded(idx);
  }
}

// Every option sits exactly at its limit, so all four entries stay unbounded.
TEST_F(CameraBoundsTest, ParametersAtTheirLimitsSetNoBounds) {
  options_.focal_length_ratio = 100;
  options_.principal_point_fraction = 10;
  options_.max_extra_param = 10000;
  Configure(kSimpleRadial, 1000, 400, 300);
  SetCameraParameterBounds(options_, &problem_, &camera_, false);
  for (size_t idx = 0; idx < 4; ++idx) {
    ExpectUnbounded(idx);
  }

  // A NaN ratio also sets nothing. Because the first call left entry 0 unbounded, any bound seen
  // here would have come from this second call.
  options_.focal_length_ratio = std::nan("");
  SetCameraParameterBounds(options_, &problem_, &camera_, false);
  ExpectUnbounded(0);
}

// b = 0.5 times the factors 1, 3.3 and 10 gives 0.5, 1.65 and 5. The fixture's camera has no prior
// focal length, so its focal entries are widened by 5.2.
TEST_F(CameraBoundsTest, ExtraBoundsGrowForHigherTermsAndStopAfterThree) {
  options_.max_extra_param = 0.5;
  Configure(kOpenCV, 1000, 400, 300);
  SetCameraParameterBounds(options_, &problem_, &camera_, false);
  const std::vector<size_t>& extra = camera_.ExtraParamIndices();
  ASSERT_EQ(extra.size(), 4u);
  ExpectBounds(extra[0], -0.5, 0.5);
  ExpectBounds(extra[1], -1.65, 1.65);
  ExpectBounds(extra[2], -5, 5);
  ExpectUnbounded(extra[3]);
  // Both focal entries of a two-focal model are bounded.
  ExpectBounds(0, 1000 / 5.2, 5200);
  ExpectBounds(1, 1000 / 5.2, 5200);
}

// A model with a single extra parameter uses the first factor only.
TEST_F(CameraBoundsTest, SingleExtraParameterGetsTheFirstBound) {
  options_.max_extra_param = 0.5;
  Configure(kSimpleRadial, 1000, 400, 300);
  SetCameraParameterBounds(options_, &problem_, &camera_, false);
  ExpectBounds(3, -0.5, 0.5);
}

// e = 0 gives 400/2 · (1 ± 0) = [200, 200] and [150, 150], which equal the configured principal
// point, so both entries are pinned.
TEST_F(CameraBoundsTest, ZeroFractionPinsPrincipalPointToCentre) {
  options_.principal_point_fraction = 0;
  Configure(kSimplePinhole, 1000, 400, 300);
  // Ceres refuses an empty interval: the pinned entries stay unbounded and
  // are named for the caller to hold.
  EXPECT_EQ(PinnedCameraParameterIndices(options_, camera_),
            (std::vector<size_t>{1, 2}));
  SetCameraParameterBounds(options_, &problem_, &camera_, false);
  ExpectUnbounded(1);
  ExpectUnbounded(2);
  ExpectBounds(0, 1000 / 5.2, 5200);
}

// Each case moves one entry outside the interval it would otherwise get and expects the stretched
// interval. Since e and b are above 0, nothing is pinned.
TEST_F(CameraBoundsTest, EveryIntervalContainsTheCurrentValue) {
  struct Case {
    size_t idx;
    double value;
    Bounds expected;
  };
  // RADIAL3 of 400 x 300 with e = 0.5 and b = 0.1: principal point in
  // [100, 300] x [75, 225], extras in [-0.1, 0.1], [-0.33, 0.33], [-1, 1].
  const Case kCases[] = {
      {1, 350, {100, 350}},  {1, 20, {20, 300}},      {2, 240, {75, 240}},
      {3, 0.2, {-0.1, 0.2}}, {4, -0.5, {-0.5, 0.33}}, {5, 0.5, {-1, 1}},
  };
  options_.principal_point_fraction = 0.5;
  options_.max_extra_param = 0.1;
  for (const Case& c : kCases) {
    Camera camera;
    camera.ConfigureModel(kRadial3, 1000, 400, 300);
    camera.Params()[c.idx] = c.value;
    ceres::Problem problem;
    problem.AddParameterBlock(camera.Params().data(), 6);
    SetCameraParameterBounds(options_, &problem, &camera, false);
    const int idx = static_cast<int>(c.idx);
    EXPECT_DOUBLE_EQ(
        problem.GetParameterLowerBound(camera.Params().data(), idx),
        c.expected.lower)
        << "entry " << c.idx;
    EXPECT_DOUBLE_EQ(
        problem.GetParameterUpperBound(camera.Params().data(), idx),
        c.expected.upper)
        << "entry " << c.idx;
    EXPECT_TRUE(PinnedCameraParameterIndices(options_, camera).empty());
  }
}

// With hold_focal the block becomes constant, and all four entries show no bounds even though the
// options would bound them.
TEST_F(CameraBoundsTest, HoldFocalHoldsTheBlockWithoutBounds) {
  Configure(kSimpleRadial, 1000, 400, 300);
  SetCameraParameterBounds(options_, &problem_, &camera_, true);
  EXPECT_TRUE(problem_.IsParameterBlockConstant(camera_.Params().data()));
  for (size_t idx = 0; idx < 4; ++idx) {
    ExpectUnbounded(idx);
  }
}

}  // namespace
}  // namespace zephal
