#ifndef ZEPHAL_ESTIMATORS_TWO_VIEW_GEOMETRY_H_
#define ZEPHAL_ESTIMATORS_TWO_VIEW_GEOMETRY_H_

// The record of one verified image pair: how its matches were classified, the
// essential, fundamental and homography matrices, the relative pose and the
// inlier matches.
//
// A fresh record is all zero and empty, including `qvec` (not the identity):
// a matrix or pose that no estimation computed stays zero. The matching stage
// fills the classification, matrices, counts and inliers; the mapper's
// initial-pair search also fills the relative pose (x2 ~ R(qvec)·x1 + tvec)
// and the median triangulation angle.

#include <Eigen/Core>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/camera.h"
#include "base/features.h"
#include "optim/ransac.h"

namespace zephal {

// Values of TwoViewGeometry::config.
enum TwoViewConfig : int32_t {
  // Not classified (fresh or reloaded record).
  kConfigUndefined = 0,
  // No usable model: too few inliers, or every model rejected.
  kConfigDegenerate = 1,
  // Explained by the essential matrix (both cameras calibrated).
  kConfigCalibrated = 2,
  // Explained by the fundamental matrix.
  kConfigUncalibrated = 3,
  // Explained by the homography, with a non-zero relative translation.
  kConfigPlanar = 4,
  // Explained by the homography as a pure rotation.
  kConfigPanoramic = 5,
  // Explained by the homography, planar or panoramic not decided.
  kConfigPlanarOrPanoramic = 6,
  // A pure image translation inside the border band (watermark or overlay).
  kConfigWatermark = 7,
  // Several models were found in one pair.
  kConfigMultiple = 8,
};

class TwoViewGeometry {
 public:
  // Thresholds of the classification and of the three robust estimations.
  struct Options {
    // Fewest matches, and fewest inliers of a model, for a usable pair.
    size_t min_num_inliers = 15;
    // E inliers / F inliers must exceed this for the calibrated configuration.
    double min_E_F_inlier_ratio = 0.95;
    // H inliers / E (or F) inliers above this make the pair planar or
    // panoramic.
    double max_H_inlier_ratio = 0.8;
    // Share of border matches, and of translation inliers, of a watermark.
    double watermark_min_inlier_ratio = 0.7;
    // Width of the border band, as a fraction of the image diagonal.
    double watermark_border_size = 0.1;
    // Whether an accepted pair is tested for a watermark.
    bool watermark_check = true;
    // Whether EstimateMultiple drops watermark models.
    bool skip_watermark_in_multiple = true;
    // The F and H runs use these as they are (max_error in pixels, which
    // every caller sets); the E and watermark runs take adjusted copies.
    RANSACOptions ransac_options;

    // Fatal on the first field out of range.
    void Check() const;
  };

  TwoViewGeometry() = default;

  int32_t config = kConfigUndefined;

  // Stored column by column, as every Eigen matrix.
  Eigen::Matrix3d E = Eigen::Matrix3d::Zero();
  Eigen::Matrix3d F = Eigen::Matrix3d::Zero();
  Eigen::Matrix3d H = Eigen::Matrix3d::Zero();

  // Relative rotation (w, x, y, z) and translation of the second image.
  Eigen::Vector4d qvec = Eigen::Vector4d::Zero();
  Eigen::Vector3d tvec = Eigen::Vector3d::Zero();

  // The matches that the estimation accepted.
  FeatureMatches inlier_matches;
  // One flag per putative match of the estimation, non-zero for an inlier.
  std::vector<char> inlier_mask;

  // Median triangulation angle of the inliers, in radians.
  double triangulation_angle = 0.0;

  size_t num_inliers_E = 0;
  size_t num_inliers_F = 0;
  size_t num_inliers_H = 0;

  // Every estimation takes the cameras, the complete 2D point lists of both
  // images in pixels (index = point index) and the putative matches, and
  // writes into this record. `matches` may be this record's own
  // inlier_matches: it is read completely before inlier_matches is
  // replaced. A degenerate result (kConfigDegenerate: too few matches, a
  // match index outside its point list, or no model with enough inliers)
  // leaves inlier_matches and inlier_mask as they were.

  // Estimates E by the five-point algorithm on camera-normalised points, F
  // and H on pixels, each by LO-RANSAC; then classifies the pair as
  // degenerate, calibrated, uncalibrated, planar or panoramic, or watermark,
  // and keeps the inliers of the winning model in their input order.
  void EstimateCalibrated(const Camera& camera1,
                          const std::vector<Eigen::Vector2d>& points1,
                          const Camera& camera2,
                          const std::vector<Eigen::Vector2d>& points2,
                          const FeatureMatches& matches,
                          const Options& options);

  // The same without E (cameras of unknown focal length): degenerate,
  // uncalibrated, planar or panoramic, or watermark. E is not written.
  void EstimateUncalibrated(const Camera& camera1,
                            const std::vector<Eigen::Vector2d>& points1,
                            const Camera& camera2,
                            const std::vector<Eigen::Vector2d>& points2,
                            const FeatureMatches& matches,
                            const Options& options);

  // EstimateCalibrated when both cameras have a prior focal length, else
  // EstimateUncalibrated.
  void Estimate(const Camera& camera1,
                const std::vector<Eigen::Vector2d>& points1,
                const Camera& camera2,
                const std::vector<Eigen::Vector2d>& points2,
                const FeatureMatches& matches, const Options& options);

  // Estimate, repeated on the matches that no earlier model explained until
  // the pair is degenerate or no match is left over. One model makes this
  // record a copy of it; several give kConfigMultiple with their inliers
  // appended, in order, to inlier_matches (nothing else changes).
  void EstimateMultiple(const Camera& camera1,
                        const std::vector<Eigen::Vector2d>& points1,
                        const Camera& camera2,
                        const std::vector<Eigen::Vector2d>& points2,
                        const FeatureMatches& matches, const Options& options);

  // EstimateCalibrated, then the relative pose of the inliers (from E for a
  // calibrated or uncalibrated pair, from H and the cameras' calibration
  // matrices otherwise) into qvec and tvec, and the median triangulation
  // angle of the inliers (0 without any point in front of both cameras).
  // Planar or panoramic becomes kConfigPanoramic when the translation is
  // exactly zero (with angle 0), else kConfigPlanar. For the initial image
  // pair of a reconstruction.
  void EstimateWithRelativePose(const Camera& camera1,
                                const std::vector<Eigen::Vector2d>& points1,
                                const Camera& camera2,
                                const std::vector<Eigen::Vector2d>& points2,
                                const FeatureMatches& matches,
                                const Options& options);

  // Whether the inliers look like a watermark or overlay: most of them lie
  // in the border band of both images and follow one image translation.
  // points1 and points2 are aligned with the mask (entry i of each belongs
  // to match i); num_inliers is the number of set flags.
  static bool DetectWatermark(const Camera& camera1,
                              const std::vector<Eigen::Vector2d>& points1,
                              const Camera& camera2,
                              const std::vector<Eigen::Vector2d>& points2,
                              size_t num_inliers,
                              const std::vector<char>& inlier_mask,
                              const Options& options);

  // Whether keypoint `match.point2D_idx1` of the first image and keypoint
  // `match.point2D_idx2` of the second disagree with this record's model:
  // their squared error (estimators/two_view_geometric_error.h, single
  // precision) is greater than `max_squared_error`, or undefined. An error
  // equal to the threshold is no outlier. Without a model (any configuration
  // but calibrated, uncalibrated, planar or panoramic) every pair is one.
  bool IsGeometricOutlier(const FeatureKeypoints& keypoints1,
                          const FeatureKeypoints& keypoints2,
                          const FeatureMatch& match,
                          double max_squared_error) const;

  // The matches whose flag is set, or not set, in input order. A mask
  // shorter than the matches flags none of the matches past its end.
  static FeatureMatches ExtractInlierMatches(
      const FeatureMatches& matches, size_t num_inliers,
      const std::vector<char>& inlier_mask);
  static FeatureMatches ExtractOutlierMatches(
      const FeatureMatches& matches, size_t num_inliers,
      const std::vector<char>& inlier_mask);
};

// min_x <= x <= max_x and min_y <= y <= max_y; a NaN coordinate is outside.
bool PointInsideBox(const Eigen::Vector2d& point, double min_x, double max_x,
                    double min_y, double max_y);

}  // namespace zephal

#endif  // ZEPHAL_ESTIMATORS_TWO_VIEW_GEOMETRY_H_
