#ifndef ZEPHAL_ESTIMATORS_TRANSLATION_TRANSFORM_H_
#define ZEPHAL_ESTIMATORS_TRANSLATION_TRANSFORM_H_

// The 2D translation t with points2 ≈ points1 + t, in any one unit (pixels in
// the watermark test). A single correspondence determines it; with more, it is
// the difference of the means (the least-squares fit). The residual is the
// squared distance |points2 - points1 - t|².

#include <Eigen/Core>
#include <vector>

namespace zephal {

class TranslationTransformEstimator {
 public:
  typedef Eigen::Vector2d X_t;
  typedef Eigen::Vector2d Y_t;
  typedef Eigen::Vector2d M_t;

  static const int kSampleSize = 1;

  // One model; none for empty lists. Requires equally long lists.
  static std::vector<M_t> Estimate(const std::vector<X_t>& points1,
                                   const std::vector<Y_t>& points2);

  static void Residuals(const std::vector<X_t>& points1,
                        const std::vector<Y_t>& points2, const M_t& translation,
                        std::vector<double>* residuals);
};

}  // namespace zephal

#endif  // ZEPHAL_ESTIMATORS_TRANSLATION_TRANSFORM_H_
