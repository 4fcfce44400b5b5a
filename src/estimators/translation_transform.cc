/*
 * Fits and scores a pure 2D translation between two parallel point lists, where entry i of one
 * list matches entry i of the other. Estimate subtracts the mean of the first list from the mean
 * of the second. Residuals measures how far each pair misses a given translation.
 */
#include "estimators/translation_transform.h"

#include <glog/logging.h>

namespace zephal {

std::vector<TranslationTransformEstimator::M_t>
TranslationTransformEstimator::Estimate(const std::vector<X_t>& points1,
                                        const std::vector<Y_t>& points2) {
  CHECK_EQ(points1.size(), points2.size());
  if (points1.empty()) {
    return {};
  }
  Eigen::Vector2d sum1 = Eigen::Vector2d::Zero();
  Eigen::Vector2d sum2 = Eigen::Vector2d::Zero();
  for (size_t i = 0; i < points1.size(); ++i) {
    sum1 += points1[i];
    sum2 += points2[i];
  }
  // Dividing each sum on its own gives the mean of the differences. For example, (0,0),(2,0)
  // against (1,1),(3,1) gives sums (2,0) and (4,2), so the result is (2,1) − (1,0) = (1,1).
  const double num_points = static_cast<double>(points1.size());
  return {sum2 / num_points - sum1 / num_points};
}

void TranslationTransformEstimator::Residuals(const std::vector<X_t>& points1,
                                              const std::vector<Y_t>& points2,
                                              const M_t& translation,
                                              std::vector<double>* residuals) {
  CHECK_EQ(points1.size(), points2.size());
  // Resizing reuses the caller's vector, so any earlier contents are overwritten rather than
  // appended to.
  residuals->resize(points1.size());
  for (size_t i = 0; i < points1.size(); ++i) {
    (*residuals)[i] = (points2[i] - points1[i] - translation).squaredNorm();
  }
}

}  // namespace zephal
