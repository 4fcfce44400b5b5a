/*
 * Tests the shared robust-estimation pieces without running any estimation loop: the options'
 * fatal checks, the trial budget that the RANSAC constructor caps from the assumed inlier ratio,
 * RequiredTrials at its limits, the inlier support measurer and its ranking, and the default
 * report. The estimators here declare only types and a sample size, because the constructor uses
 * nothing else of them. Each budget test builds a RANSAC from valid options with one field changed
 * and reads back options().max_num_trials.
 */
#include "optim/ransac.h"

#include <gtest/gtest.h>

#include <Eigen/Core>
#include <cmath>
#include <limits>
#include <vector>

namespace zephal {
namespace {

// The default max_num_trials, and what RequiredTrials gives for a confidence of 1.
constexpr size_t kLargest = std::numeric_limits<size_t>::max();
// The saturation value of RequiredTrials when no finite trial count suffices.
constexpr size_t kUnreachable = size_t{1} << 63;

// Only the sample size matters for the trial budget.
template <int kSize>
struct SizedEstimator {
  typedef double X_t;
  typedef double Y_t;
  // An Eigen type, so the report's model takes the Zero() branch of UnsetModel.
  typedef Eigen::Vector2d M_t;
  static const int kSampleSize = kSize;
};

// The default max_error of 0 fails the check, so every test starts from a positive one.
RANSACOptions ValidOptions() {
  RANSACOptions options;
  options.max_error = 1.0;
  return options;
}

// The capped budget of a fresh RANSAC with sample size kSize. The constructor assumes 100000
// correspondences, so a ratio of 0.25 means 25000 inliers.
template <int kSize>
size_t CappedTrials(double min_inlier_ratio, size_t max_num_trials = kLargest) {
  RANSACOptions options = ValidOptions();
  options.min_inlier_ratio = min_inlier_ratio;
  options.max_num_trials = max_num_trials;
  return RANSAC<SizedEstimator<kSize>>(options).options().max_num_trials;
}

TEST(RANSACOptionsDeathTest, EachFieldIsCheckedWithItsCondition) {
  EXPECT_DEATH(RANSACOptions().Check(), "max_error > 0");

  // A value past the bound fails with the condition's text; the value on
  // the bound (where there is one) passes.
  typedef void (*Set)(RANSACOptions*);
  struct Case {
    Set spoil;
    const char* condition;
    Set on_bound;
  };
  const Case kCases[] = {
      {[](RANSACOptions* o) { o->max_error = -1; }, "max_error > 0",
       [](RANSACOptions* o) { o->max_error = 1e-300; }},
      {[](RANSACOptions* o) { o->max_error = 0; }, "max_error > 0", nullptr},
      {[](RANSACOptions* o) { o->max_error = std::nan(""); }, "max_error > 0",
       nullptr},
      {[](RANSACOptions* o) { o->min_inlier_ratio = -0.1; },
       "min_inlier_ratio >= 0",
       [](RANSACOptions* o) { o->min_inlier_ratio = 0; }},
      {[](RANSACOptions* o) { o->min_inlier_ratio = std::nan(""); },
       "min_inlier_ratio >= 0", nullptr},
      {[](RANSACOptions* o) { o->min_inlier_ratio = 1.1; },
       "min_inlier_ratio <= 1",
       [](RANSACOptions* o) { o->min_inlier_ratio = 1; }},
      {[](RANSACOptions* o) { o->confidence = -0.1; }, "confidence >= 0",
       [](RANSACOptions* o) { o->confidence = 0; }},
      {[](RANSACOptions* o) { o->confidence = std::nan(""); },
       "confidence >= 0", nullptr},
      {[](RANSACOptions* o) { o->confidence = 1.5; }, "confidence <= 1",
       [](RANSACOptions* o) { o->confidence = 1; }},
      {[](RANSACOptions* o) {
         o->min_num_trials = 10;
         o->max_num_trials = 9;
       },
       "min_num_trials <= max_num_trials",
       [](RANSACOptions* o) { o->min_num_trials = o->max_num_trials = 9; }},
  };
  for (const Case& test_case : kCases) {
    RANSACOptions options = ValidOptions();
    test_case.spoil(&options);
    EXPECT_DEATH(options.Check(), test_case.condition);
    // The constructor runs the same check, so it dies with the same text.
    EXPECT_DEATH(RANSAC<SizedEstimator<1>>{options}, test_case.condition);
    if (test_case.on_bound != nullptr) {
      RANSACOptions bound = ValidOptions();
      test_case.on_bound(&bound);
      bound.Check();
      // The on-bound values must build without dying.
      RANSAC<SizedEstimator<1>>{bound};
    }
  }
}

TEST(RANSAC, ConstructorCapsTrialsFromAssumedInlierRatio) {
  struct Case {
    size_t k1, k2, k3, k4, k5, k7;
  };
  // At confidence 0.99, for min_inlier_ratio 0.25, 0.1 and 0.7.
  const double kRatios[] = {0.25, 0.1, 0.7};
  // For example, a ratio of 0.25 with sample size 1 gives 17. That is the smallest n with 0.75^n ≤
  // 0.01, since 0.75^16 ≈ 0.0100226 and 0.75^17 ≈ 0.0075.
  const Case kCases[] = {{17, 72, 293, 1177, 4714, 75449},
                         {44, 459, 4603, 46050, 460515, 46051700},
                         {4, 7, 11, 17, 26, 54}};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(kRatios[i]);
    EXPECT_EQ(CappedTrials<1>(kRatios[i]), kCases[i].k1);
    EXPECT_EQ(CappedTrials<2>(kRatios[i]), kCases[i].k2);
    EXPECT_EQ(CappedTrials<3>(kRatios[i]), kCases[i].k3);
    EXPECT_EQ(CappedTrials<4>(kRatios[i]), kCases[i].k4);
    EXPECT_EQ(CappedTrials<5>(kRatios[i]), kCases[i].k5);
    EXPECT_EQ(CappedTrials<7>(kRatios[i]), kCases[i].k7);
  }
  // The cap only ever lowers the caller's budget.
  EXPECT_EQ(CappedTrials<1>(0.25, 3), 3u);
  // When every assumed correspondence is an inlier, one sample is all-inlier with certainty.
  EXPECT_EQ(CappedTrials<3>(1.0), 1u);
  EXPECT_EQ(CappedTrials<3>(1.0, 0), 0u);
  // With no assumed inliers the budget saturates at 2^63, which is below the default, so it
  // becomes the cap.
  EXPECT_EQ(CappedTrials<3>(0.0), kUnreachable);
  EXPECT_EQ(CappedTrials<3>(0.0, 1000), 1000u);
}

// RequiredTrials gives the largest size_t here, which is not below the default, so the budget
// stays.
TEST(RANSAC, ConfidenceOneLeavesTrialBudgetUnchanged) {
  RANSACOptions options = ValidOptions();
  options.confidence = 1;
  EXPECT_EQ(RANSAC<SizedEstimator<4>>(options).options().max_num_trials,
            kLargest);
}

TEST(RANSAC, RequiredTrialsLimits) {
  typedef RANSAC<SizedEstimator<3>> Ransac;
  // All inliers: one trial suffices.
  EXPECT_EQ(Ransac::RequiredTrials(100, 100, 0.99), 1u);
  EXPECT_EQ(Ransac::RequiredTrials(0, 100, 0.99), kUnreachable);
  // A confidence of 0 needs no trial at all.
  EXPECT_EQ(Ransac::RequiredTrials(50, 100, 0.0), 0u);
  EXPECT_EQ(Ransac::RequiredTrials(50, 100, 1.0), kLargest);
  // 1 - ratio^3 rounds to 1: no finite count.
  EXPECT_EQ(Ransac::RequiredTrials(1, size_t{1} << 40, 0.99), kUnreachable);
  // 0 / 0 is NaN.
  EXPECT_EQ(Ransac::RequiredTrials(0, 0, 0.5), kUnreachable);
  // With half the correspondences inliers, a sample of 3 is all-inlier with probability 0.125.
  // 0.875^34 ≈ 0.0107 is still above 0.01, while 0.875^35 ≈ 0.0093 is not, hence 35.
  EXPECT_EQ(Ransac::RequiredTrials(50, 100, 0.99), 35u);
}

TEST(InlierSupportMeasurer, CountsAndSumsResidualsWithinThreshold) {
  // 1.5 exceeds the threshold and NaN never counts. That leaves 0.5 + 1.0 + 0.25 = 1.75 from three
  // residuals.
  const InlierSupport support =
      InlierSupportMeasurer::Measure({0.5, 1.0, 1.5, std::nan(""), 0.25}, 1.0);
  EXPECT_EQ(support.inlier_count, 3u);
  EXPECT_EQ(support.residual_total, 1.75);

  // A measured empty list has a total of 0, unlike the default support's largest double.
  const InlierSupport none = InlierSupportMeasurer::Measure({}, 1.0);
  EXPECT_EQ(none.inlier_count, 0u);
  EXPECT_EQ(none.residual_total, 0.0);
}

TEST(InlierSupportMeasurer, MoreInliersWinThenSmallerTotal) {
  struct Case {
    InlierSupport a, b;
    bool a_better;
  };
  // A measured support with no inliers still beats the default, because its total of 0 is below
  // the default's largest double.
  const Case kCases[] = {
      {{10, 5.0}, {10, 5.0}, false},
      {{10, 4.9}, {10, 5.0}, true},
      {{10, 5.0}, {10, 4.9}, false},
      {{11, 100.0}, {10, 0.0}, true},
      {{10, 0.0}, {11, 100.0}, false},
      {{0, 0.0}, InlierSupport(), true},
      {InlierSupport(), InlierSupport(), false},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(InlierSupportMeasurer::IsBetter(c.a, c.b), c.a_better)
        << c.a.inlier_count << "," << c.a.residual_total << " vs "
        << c.b.inlier_count << "," << c.b.residual_total;
  }
}

// A report that no loop filled.
TEST(RANSAC, ReportOfNoEstimationHoldsDefaultsAndZeroModel) {
  const RANSAC<SizedEstimator<2>>::Report report;
  EXPECT_FALSE(report.succeeded);
  EXPECT_EQ(report.trial_count, 0u);
  EXPECT_EQ(report.support.inlier_count, 0u);
  EXPECT_EQ(report.support.residual_total, std::numeric_limits<double>::max());
  EXPECT_TRUE(report.inlier_mask.empty());
  EXPECT_EQ(report.model, Eigen::Vector2d::Zero());
}

}  // namespace
}  // namespace zephal
