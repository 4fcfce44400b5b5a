/*
 * Exercises LORANSAC with small estimators whose results can be worked out by hand: a line from
 * two points refined by least squares, a mean 2D offset, tagged candidate lists, and a mean
 * refined by a larger local sample. The tests check model recovery under outliers, that the inlier
 * mask and reported support both follow the returned model, how the trial count follows from the
 * stop rule and min_num_trials, the report when no trial or no model is possible, when the local
 * step runs, and which samplers print.
 */
#include "optim/loransac.h"

#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "optim/combination_sampler.h"

namespace zephal {
namespace {

// Only max_error is set; its square is the inlier threshold on residuals.
RANSACOptions OptionsWithError(double max_error) {
  RANSACOptions options;
  options.max_error = max_error;
  return options;
}

// The line y = a·x + b (model (a, b)) through two points, refined by least
// squares on all inliers; residual the squared vertical distance.
struct LineEstimator {
  typedef double X_t;
  typedef double Y_t;
  typedef Eigen::Vector2d M_t;
  static const int kSampleSize = 2;

  static std::vector<M_t> Estimate(const std::vector<X_t>& x,
                                   const std::vector<Y_t>& y) {
    // Equal x gives a vertical line with no slope, so no candidate is returned; only the first two
    // entries are read.
    if (x[0] == x[1]) {
      return {};
    }
    const double slope = (y[1] - y[0]) / (x[1] - x[0]);
    return {M_t(slope, y[0] - slope * x[0])};
  }

  static void Residuals(const std::vector<X_t>& x, const std::vector<Y_t>& y,
                        const M_t& line, std::vector<double>* residuals) {
    residuals->resize(x.size());
    for (size_t i = 0; i < x.size(); ++i) {
      const double error = y[i] - (line[0] * x[i] + line[1]);
      (*residuals)[i] = error * error;
    }
  }
};

// The 2D offset t with points2 ≈ points1 + t: one correspondence gives it, more
// give the mean offset; residual the squared distance.
struct OffsetEstimator {
  typedef Eigen::Vector2d X_t;
  typedef Eigen::Vector2d Y_t;
  typedef Eigen::Vector2d M_t;
  static const int kSampleSize = 1;

  // LORANSAC passes either the one sampled correspondence or all inliers of a candidate, so the
  // mean offset is both the minimal fit and the local refit.
  static std::vector<M_t> Estimate(const std::vector<X_t>& points1,
                                   const std::vector<Y_t>& points2) {
    M_t sum = M_t::Zero();
    for (size_t i = 0; i < points1.size(); ++i) {
      sum += points2[i] - points1[i];
    }
    return {sum / static_cast<double>(points1.size())};
  }

  static void Residuals(const std::vector<X_t>& points1,
                        const std::vector<Y_t>& points2, const M_t& offset,
                        std::vector<double>* residuals) {
    residuals->resize(points1.size());
    for (size_t i = 0; i < points1.size(); ++i) {
      (*residuals)[i] = (points2[i] - points1[i] - offset).squaredNorm();
    }
  }
};

// Keeps LineEstimator's types and residual, as LORANSAC needs of a local estimator, and fits A·(a,
// b) ≈ y with rows (x, 1) by column-pivoting QR; the sample size 3 lets a refit run only with at
// least 3 inliers.
struct LeastSquaresLineEstimator : LineEstimator {
  static const int kSampleSize = 3;

  static std::vector<M_t> Estimate(const std::vector<X_t>& x,
                                   const std::vector<Y_t>& y) {
    Eigen::MatrixX2d A(x.size(), 2);
    Eigen::VectorXd b(x.size());
    for (size_t i = 0; i < x.size(); ++i) {
      A.row(i) << x[i], 1;
      b(i) = y[i];
    }
    return {A.colPivHouseholderQr().solve(b)};
  }
};

TEST(LORANSAC, RecoversTranslationFromHalfOutliers) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> position(0, 1000);
  std::normal_distribution<double> noise(0, 0.5);
  const Eigen::Vector2d kTranslation(12.5, -40.0);
  std::vector<Eigen::Vector2d> points1;
  std::vector<Eigen::Vector2d> points2;
  std::vector<bool> is_inlier;
  for (int i = 0; i < 200; ++i) {
    const Eigen::Vector2d point(position(rng), position(rng));
    points1.push_back(point);
    is_inlier.push_back(i % 2 == 0);
    points2.push_back(
        is_inlier.back()
            ? Eigen::Vector2d(point + kTranslation +
                              Eigen::Vector2d(noise(rng), noise(rng)))
            : Eigen::Vector2d(position(rng), position(rng)));
  }

  // A squared threshold of 16 is a distance of 4, eight times the per-axis noise, so every true
  // inlier should be in the mask. The stop needs num_trials >= 30, first met in trial index 30,
  // and the loop's increment before the abort check makes the count 31.
  RANSACOptions options = OptionsWithError(4.0);
  options.min_num_trials = 30;
  LORANSAC<OffsetEstimator> ransac(options);
  const auto report = ransac.Estimate(points1, points2);

  ASSERT_TRUE(report.succeeded);
  EXPECT_LT((report.model - kTranslation).norm(), 0.2);
  EXPECT_GE(report.trial_count, 31u);
  ASSERT_EQ(report.inlier_mask.size(), points1.size());
  size_t num_inliers = 0;
  for (size_t i = 0; i < points1.size(); ++i) {
    num_inliers += report.inlier_mask[i];
    if (is_inlier[i]) {
      EXPECT_TRUE(report.inlier_mask[i]) << i;
    }
  }
  // The mask is recomputed from the returned model with the same threshold, so its count must
  // equal the reported support.
  EXPECT_EQ(report.support.inlier_count, num_inliers);
  EXPECT_GE(num_inliers, 100u);
  EXPECT_LT(num_inliers, 105u) << "random points seldom fall within 4 px";
}

TEST(LORANSAC, RecoversLineWithLocalLeastSquares) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> uniform(-10, 10);
  std::normal_distribution<double> noise(0, 0.01);
  std::vector<double> x;
  std::vector<double> y;
  for (int i = 0; i < 400; ++i) {
    x.push_back(uniform(rng));
    y.push_back(i % 2 == 0 ? 0.5 * x.back() - 2.0 + noise(rng)
                           : 10 * uniform(rng));
  }
  // The squared threshold 0.0025 is five noise deviations; pairs are sampled and every improving
  // candidate is refit by least squares.
  RANSACOptions options = OptionsWithError(0.05);
  options.min_num_trials = 100;
  LORANSAC<LineEstimator, LeastSquaresLineEstimator> ransac(options);
  const auto report = ransac.Estimate(x, y);

  ASSERT_TRUE(report.succeeded);
  EXPECT_NEAR(report.model[0], 0.5, 5e-3);
  EXPECT_NEAR(report.model[1], -2.0, 5e-3);
  for (size_t i = 0; i < x.size(); i += 2) {
    EXPECT_TRUE(report.inlier_mask[i]) << i;
  }
  // Recomputing inliers and their residual sum from the reported model checks that the support
  // belongs to that model rather than to the sample it was refit from.
  double residual_total = 0;
  size_t inlier_count = 0;
  for (size_t i = 0; i < x.size(); ++i) {
    const double error = y[i] - (report.model[0] * x[i] + report.model[1]);
    if (error * error <= 0.05 * 0.05) {
      residual_total += error * error;
      ++inlier_count;
    }
    EXPECT_EQ(report.inlier_mask[i], error * error <= 0.05 * 0.05);
  }
  EXPECT_EQ(report.support.inlier_count, inlier_count);
  EXPECT_NEAR(report.support.residual_total, residual_total, 1e-12);
}

TEST(LORANSAC, PerfectDataStopsInSecondTrial) {
  // Trial 0 gives (3, 4) with all 20 inliers at residual 0; the refit is the same model with equal
  // support, not strictly better, so the sample model stays. With an inlier ratio of 1 the
  // required count drops to one, met in trial index 1, and the increment before the abort check
  // leaves the count at 2.
  const std::vector<Eigen::Vector2d> points1(20, Eigen::Vector2d(1, 2));
  const std::vector<Eigen::Vector2d> points2(20, Eigen::Vector2d(4, 6));
  LORANSAC<OffsetEstimator> ransac(OptionsWithError(1e-6));
  const auto report = ransac.Estimate(points1, points2);
  EXPECT_TRUE(report.succeeded);
  EXPECT_EQ(report.trial_count, 2u);
  EXPECT_EQ(report.support.inlier_count, 20u);
  EXPECT_EQ(report.model, Eigen::Vector2d(3, 4));
  EXPECT_EQ(report.inlier_mask, std::vector<char>(20, 1));
}

TEST(LORANSAC, MinNumTrialsDelaysTheStop) {
  // The stop also needs num_trials >= 10, first true in trial index 10, so the count is 11.
  const std::vector<Eigen::Vector2d> points(20, Eigen::Vector2d::Zero());
  RANSACOptions options = OptionsWithError(1);
  options.min_num_trials = 10;
  LORANSAC<OffsetEstimator> ransac(options);
  EXPECT_EQ(ransac.Estimate(points, points).trial_count, 11u);
}

TEST(LORANSAC, TooFewCorrespondencesDrawNoTrial) {
  LORANSAC<LineEstimator> ransac(OptionsWithError(1));
  // One correspondence is fewer than the line's sample size of 2, so Estimate returns the default
  // report before touching the sampler.
  const auto report = ransac.Estimate({1.0}, {1.0});
  EXPECT_FALSE(report.succeeded);
  EXPECT_EQ(report.trial_count, 0u);
  EXPECT_EQ(report.support.inlier_count, 0u);
  EXPECT_EQ(report.support.residual_total, InlierSupport().residual_total);
  EXPECT_TRUE(report.inlier_mask.empty());
  EXPECT_EQ(report.model, Eigen::Vector2d::Zero());
}

TEST(LORANSAC, NoTrialsAllowedGivesUnsetReport) {
  RANSACOptions options = OptionsWithError(1);
  // A cap of 0 means the trial loop never runs and the support stays default.
  options.max_num_trials = 0;
  LORANSAC<LineEstimator> ransac(options);
  const auto report = ransac.Estimate({1.0, 2.0, 3.0}, {1.0, 2.0, 3.0});
  EXPECT_FALSE(report.succeeded);
  EXPECT_EQ(report.trial_count, 0u);
  EXPECT_EQ(report.support.residual_total, InlierSupport().residual_total);
  EXPECT_EQ(report.model, Eigen::Vector2d::Zero());
}

TEST(LORANSAC, EstimatorWithoutModelsUsesWholeTrialCap) {
  // Equal x everywhere: no line through any two points.
  RANSACOptions options = OptionsWithError(1);
  options.max_num_trials = 37;
  LORANSAC<LineEstimator> ransac(options);
  // No pair yields a candidate, so the support never improves and the budget stays at the cap of
  // 37.
  const auto report =
      ransac.Estimate(std::vector<double>(5, 1.0), std::vector<double>(5, 0.0));
  EXPECT_FALSE(report.succeeded);
  EXPECT_EQ(report.trial_count, 37u);
  EXPECT_EQ(report.support.inlier_count, 0u);
  EXPECT_TRUE(report.inlier_mask.empty());
}

TEST(LORANSAC, CombinationSamplerTriesEachPairOnce) {
  // Each line through two points misses the third by at least 1, and 2 inliers do not exceed the
  // sample size of 2, so no refit runs.
  LORANSAC<LineEstimator, LineEstimator, InlierSupportMeasurer,
           CombinationSampler>
      ransac(OptionsWithError(1e-9));
  // Three non-collinear points: every line has exactly two inliers, so the
  // loop never stops early.
  const auto report = ransac.Estimate({0.0, 1.0, 2.0}, {0.0, 1.0, 0.0});
  EXPECT_EQ(report.trial_count, 3u);
  EXPECT_TRUE(report.succeeded);
  EXPECT_EQ(report.support.inlier_count, 2u);
}

TEST(LORANSAC, PrintSamplesReachesRandomSamplersOnly) {
  RANSACOptions options = OptionsWithError(1e-9);
  options.print_samples = true;
  options.max_num_trials = 2;
  const std::vector<double> x = {0.0, 1.0, 2.0};
  const std::vector<double> y = {0.0, 1.0, 0.0};

  LORANSAC<LineEstimator> random_ransac(options);
  ::testing::internal::CaptureStdout();
  random_ransac.Estimate(x, y);
  const std::string random_output = ::testing::internal::GetCapturedStdout();
  // Each printed line holds two indices of the three points, and the cap of 2 allows at most two
  // lines.
  EXPECT_TRUE(
      std::regex_match(random_output, std::regex("([0-2],[0-2],\n){2}")))
      << random_output;

  LORANSAC<LineEstimator, LineEstimator, InlierSupportMeasurer,
           CombinationSampler>
      combination_ransac(options);
  ::testing::internal::CaptureStdout();
  combination_ransac.Estimate(x, y);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");

  options.print_samples = false;
  LORANSAC<LineEstimator> quiet_ransac(options);
  ::testing::internal::CaptureStdout();
  quiet_ransac.Estimate(x, y);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

// Offsets of a 1D value: the model is (offset, tag) and only the offset counts
// for the residual, so the tag tells which candidate won.
struct TaggedEstimator {
  typedef double X_t;
  typedef double Y_t;
  typedef Eigen::Vector2d M_t;
  static const int kSampleSize = 1;
  // Static so each case can set it before running; Estimate ignores its input and returns every
  // candidate in order.
  static std::vector<M_t> candidates;

  static std::vector<M_t> Estimate(const std::vector<X_t>&,
                                   const std::vector<Y_t>&) {
    return candidates;
  }
  // Only model[0] enters the residual, so candidates differing only in tag have equal support.
  static void Residuals(const std::vector<X_t>& x, const std::vector<Y_t>&,
                        const M_t& model, std::vector<double>* residuals) {
    residuals->resize(x.size());
    for (size_t i = 0; i < x.size(); ++i) {
      (*residuals)[i] = (x[i] - model[0]) * (x[i] - model[0]);
    }
  }
};
std::vector<TaggedEstimator::M_t> TaggedEstimator::candidates;

TEST(LORANSAC, LaterCandidateReplacesBestOnlyWhenStrictlyBetter) {
  struct Case {
    std::vector<Eigen::Vector2d> candidates;
    double winning_tag;
  };
  // With the single point 0: equal offsets tie at total 0 and the first stays; offsets 0.1 then 0
  // give totals 0.01 then 0, so the second wins; 0 then 0.1 keeps the first.
  const Case kCases[] = {
      {{{0.0, 1}, {0.0, 2}}, 1},
      {{{0.1, 1}, {0.0, 2}}, 2},
      {{{0.0, 1}, {0.1, 2}}, 1},
  };
  for (const Case& c : kCases) {
    TaggedEstimator::candidates = c.candidates;
    RANSACOptions options = OptionsWithError(1);
    options.max_num_trials = 1;
    LORANSAC<TaggedEstimator> ransac(options);
    // The local step would refit; a single point leaves nothing to refit.
    const auto report = ransac.Estimate({0.0}, {0.0});
    EXPECT_EQ(report.model[1], c.winning_tag);
  }
}

// Mean of two values; the local refit is the mean of all inliers, tagged 1.
struct MeanEstimator {
  typedef double X_t;
  typedef double Y_t;
  typedef Eigen::Vector2d M_t;
  static const int kSampleSize = 2;
  static std::vector<M_t> Estimate(const std::vector<X_t>& x,
                                   const std::vector<Y_t>&) {
    double sum = 0;
    for (const double value : x) sum += value;
    return {M_t(sum / x.size(), 0)};
  }
  static void Residuals(const std::vector<X_t>& x, const std::vector<Y_t>& y,
                        const M_t& model, std::vector<double>* residuals) {
    TaggedEstimator::Residuals(x, y, model, residuals);
  }
};

// Same mean over all inliers but tagged 1, so a reported tag 1 shows a refit won; kLocalSize is
// the local sample size that gates the refit.
template <int kLocalSize>
struct LocalMeanEstimator : MeanEstimator {
  static const int kSampleSize = kLocalSize;
  static std::vector<M_t> Estimate(const std::vector<X_t>& x,
                                   const std::vector<Y_t>& y) {
    return {M_t(MeanEstimator::Estimate(x, y)[0][0], 1)};
  }
};

template <int kLocalSize>
Eigen::Vector2d EstimateMean(const std::vector<double>& x) {
  // The threshold gives a maximum residual of 0.25; 300 trials make drawing an inlier pair near
  // certain.
  RANSACOptions options = OptionsWithError(0.5);
  options.min_num_trials = 300;
  LORANSAC<MeanEstimator, LocalMeanEstimator<kLocalSize>> ransac(options);
  const auto report = ransac.Estimate(x, x);
  EXPECT_TRUE(report.succeeded);
  return report.model;
}

TEST(LORANSAC, LocalStepNeedsMoreThanSampleSizeAndLocalSampleSizeInliers) {
  // Outliers far from each other and from the inliers around 0.
  const std::vector<double> two_inliers = {0.0, 0.2, 100, 300, 700};
  // For three_inliers, the pair (0, 0.2) has mean 0.1 and residuals 0.01, 0.01, 0.04: 3 inliers,
  // total 0.06. 3 exceeds 2 and reaches 3, and the refit mean 0.0333 lowers the total to about
  // 0.047, so tag 1 wins. two_inliers never gets past 2 inliers.
  const std::vector<double> three_inliers = {0.0, 0.2, -0.1, 100, 300, 700};
  const std::vector<double> four_inliers = {0.0, 0.2, -0.1, 0.4, 100, 300};
  EXPECT_EQ(EstimateMean<2>(two_inliers)[1], 0) << "exactly k inliers";
  EXPECT_EQ(EstimateMean<3>(three_inliers)[1], 1);
  EXPECT_EQ(EstimateMean<4>(three_inliers)[1], 0) << "fewer than k_local";
  // Pair (0, 0.2) already covers all four inliers (largest residual 0.09 for 0.4); their mean 0.5
  // / 4 = 0.125 lowers the total from 0.15 to 0.1475, and no later sample beats the least-squares
  // mean.
  const Eigen::Vector2d refit = EstimateMean<4>(four_inliers);
  EXPECT_EQ(refit[1], 1);
  EXPECT_DOUBLE_EQ(refit[0], 0.125);
}

TEST(LORANSACDeathTest, ListsOfDifferentLengthsFail) {
  LORANSAC<LineEstimator> ransac(OptionsWithError(1));
  // The failure message repeats the checked expression, matched here with escaped parentheses.
  EXPECT_DEATH(ransac.Estimate({1.0, 2.0}, {1.0}),
               "X.size\\(\\) == Y.size\\(\\)");
}

}  // namespace
}  // namespace zephal
