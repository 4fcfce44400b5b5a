/*
 * Checks the translation estimator on a two-pair example, on empty input and on lists of unequal
 * length.
 */
#include "estimators/translation_transform.h"

#include <gtest/gtest.h>

namespace zephal {
namespace {

TEST(TranslationTransformEstimator, MeanDisplacementAndSquaredResiduals) {
  const std::vector<Eigen::Vector2d> points1 = {{0, 0}, {2, 0}};
  const std::vector<Eigen::Vector2d> points2 = {{1, 1}, {3, 1}};
  const auto models = TranslationTransformEstimator::Estimate(points1, points2);
  ASSERT_EQ(models.size(), 1u);
  // Both pairs are shifted by exactly (1, 1), so the means subtract without rounding and an exact
  // comparison holds.
  EXPECT_EQ(models[0], Eigen::Vector2d(1, 1));

  std::vector<double> residuals;
  TranslationTransformEstimator::Residuals(points1, points2, models[0],
                                           &residuals);
  EXPECT_EQ(residuals, (std::vector<double>{0, 0}));

  // The pair (0,0), (1,2) misses the model (1,1) by (0,1), which is a squared distance of 1. The
  // output vector also shrinks from two entries to one.
  TranslationTransformEstimator::Residuals({{0, 0}}, {{1, 2}}, models[0],
                                           &residuals);
  EXPECT_EQ(residuals, (std::vector<double>{1}));
}

TEST(TranslationTransformEstimator, EmptyListsGiveNoModel) {
  EXPECT_TRUE(TranslationTransformEstimator::Estimate({}, {}).empty());
}

TEST(TranslationTransformEstimatorDeathTest, ListsOfDifferentLengthsFail) {
  // The pattern matches the condition text of the failing CHECK_EQ, with the parentheses escaped.
  EXPECT_DEATH(TranslationTransformEstimator::Estimate({{0, 0}}, {}),
               "points1.size\\(\\) == points2.size\\(\\)");
}

}  // namespace
}  // namespace zephal
