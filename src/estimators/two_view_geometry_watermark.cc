/*
 * Decides whether a pair's inliers come from a watermark or overlay: content near the image border
 * that moves by one plain image translation between the two views. First, the share of flagged
 * inliers lying outside the inner box in both images must reach watermark_min_inlier_ratio. Then
 * LO-RANSAC fits a translation to all flagged inliers. The pair counts as a watermark when the
 * translation's inlier share reaches that same ratio. InnerBox and PointInsideBox supply the
 * border test.
 */
#include <cmath>

#include "estimators/translation_transform.h"
#include "estimators/two_view_geometry.h"
#include "optim/loransac.h"

namespace zephal {
namespace {

// The box inside the border band of a camera's image.
struct InnerBox {
  // The band width is watermark_border_size times the image diagonal: width 400 and height 300
  // give a diagonal of 500, so a size of 0.1 leaves the box x in [50, 350], y in [50, 250]. A band
  // wider than half a side makes min exceed max, and every point then falls outside.
  explicit InnerBox(const Camera& camera, double border_size) {
    const double width = camera.Width();
    const double height = camera.Height();
    const double border =
        border_size * std::sqrt(width * width + height * height);
    min_x = border;
    max_x = width - border;
    min_y = border;
    max_y = height - border;
  }

  bool Contains(const Eigen::Vector2d& point) const {
    return PointInsideBox(point, min_x, max_x, min_y, max_y);
  }

  double min_x, max_x, min_y, max_y;
};

}  // namespace

bool PointInsideBox(const Eigen::Vector2d& point, double min_x, double max_x,
                    double min_y, double max_y) {
  // Bounds are inclusive: a point exactly on the box edge is inside and so is not a border point.
  return point.x() >= min_x && point.x() <= max_x && point.y() >= min_y &&
         point.y() <= max_y;
}

bool TwoViewGeometry::DetectWatermark(
    const Camera& camera1, const std::vector<Eigen::Vector2d>& points1,
    const Camera& camera2, const std::vector<Eigen::Vector2d>& points2,
    size_t num_inliers, const std::vector<char>& inlier_mask,
    const Options& options) {
  options.Check();

  const InnerBox inner_box1(camera1, options.watermark_border_size);
  const InnerBox inner_box2(camera2, options.watermark_border_size);

  std::vector<Eigen::Vector2d> inliers1;
  std::vector<Eigen::Vector2d> inliers2;
  inliers1.reserve(num_inliers);
  inliers2.reserve(num_inliers);
  size_t num_border_matches = 0;
  // The loop stops at the shortest of the mask and the two point lists, so no index goes past any
  // of them.
  const size_t num_flags =
      std::min({inlier_mask.size(), points1.size(), points2.size()});
  for (size_t i = 0; i < num_flags; ++i) {
    if (!inlier_mask[i]) continue;
    inliers1.push_back(points1[i]);
    inliers2.push_back(points2[i]);
    // A match counts as a border match only when it lies outside the inner box in both images.
    if (!inner_box1.Contains(points1[i]) && !inner_box2.Contains(points2[i])) {
      ++num_border_matches;
    }
  }
  // The ratios are taken over the inliers actually flagged, which is
  // num_inliers whenever the caller's count and mask agree.
  if (inliers1.empty()) return false;
  const double num_flagged = inliers1.size();
  // Strict comparison, so an equal share passes: 12 border matches out of 40 flagged with a ratio
  // of 0.3 go on to the translation test.
  if (options.watermark_min_inlier_ratio > num_border_matches / num_flagged) {
    return false;
  }

  // A watermark or overlay moves by one image translation between the two.
  RANSACOptions translation_options = options.ransac_options;
  // All other RANSAC settings are copied from the pair options; only the minimum inlier ratio is
  // replaced.
  translation_options.min_inlier_ratio = options.watermark_min_inlier_ratio;
  const auto report =
      LORANSAC<TranslationTransformEstimator>(translation_options)
          .Estimate(inliers1, inliers2);
  // Divided by the flagged count rather than num_inliers, as for the border share above.
  return report.support.inlier_count / num_flagged >=
         options.watermark_min_inlier_ratio;
}

}  // namespace zephal
