/*
 * Classifies an image pair by running robust estimations of the essential matrix on normalised
 * points and of the fundamental matrix and homography on pixels, then choosing whose inliers
 * describe the pair. Each public estimation gathers the matched pixel positions and returns
 * degenerate on too few or unreadable matches. EstimateFAndH then writes F, H and their counts
 * into the record, a chain of ratio tests picks an InlierSet, and KeepInliers turns it into
 * inlier_matches and inlier_mask before the watermark test. An InlierSet points into a run's
 * report, so the reports must outlive it. EstimateMultiple repeats Estimate on each round's
 * outliers.
 */
#include <glog/logging.h>

#include <algorithm>
#include <utility>

#include "estimators/essential_matrix_five_point.h"
#include "estimators/fundamental_matrix.h"
#include "estimators/homography_matrix.h"
#include "estimators/two_view_geometry.h"
#include "optim/loransac.h"

namespace zephal {
namespace {

typedef LORANSAC<EssentialMatrixFivePointEstimator> EssentialRANSAC;
typedef LORANSAC<FundamentalMatrixSevenPointEstimator,
                 FundamentalMatrixEightPointEstimator>
    FundamentalRANSAC;
typedef LORANSAC<HomographyMatrixEstimator> HomographyRANSAC;

// The pixel positions of the matched points, in match order. False when a
// match refers to a point outside its list (matches can come from files).
bool GatherMatchedPoints(const std::vector<Eigen::Vector2d>& points1,
                         const std::vector<Eigen::Vector2d>& points2,
                         const FeatureMatches& matches,
                         std::vector<Eigen::Vector2d>* matched1,
                         std::vector<Eigen::Vector2d>* matched2) {
  // On a false return these lists are partly filled; every caller then returns degenerate without
  // reading them.
  matched1->resize(matches.size());
  matched2->resize(matches.size());
  for (size_t i = 0; i < matches.size(); ++i) {
    const FeatureMatch& match = matches[i];
    // Each index is tested before its point is read, so one bad match stops the gather rather than
    // reading past a list.
    if (match.point2D_idx1 >= points1.size() ||
        match.point2D_idx2 >= points2.size()) {
      return false;
    }
    (*matched1)[i] = points1[match.point2D_idx1];
    (*matched2)[i] = points2[match.point2D_idx2];
  }
  return true;
}

// Output index i is input index i, so the normalised lists stay paired with each other and with
// the matches.
std::vector<Eigen::Vector2d> PixelsToNormalized(
    const Camera& camera, const std::vector<Eigen::Vector2d>& pixels) {
  std::vector<Eigen::Vector2d> normalized(pixels.size());
  for (size_t i = 0; i < pixels.size(); ++i) {
    normalized[i] = camera.PixelToNormalized(pixels[i]);
  }
  return normalized;
}

// The inliers of one run's report: their count and flags.
struct InlierSet {
  size_t count = 0;
  // Not owning: it points at a report's inlier_mask. A default set holds null, and every branch
  // that reaches KeepInliers assigns it first.
  const std::vector<char>* mask = nullptr;
};

template <typename Report>
InlierSet InliersOf(const Report& report) {
  return {report.support.inlier_count, &report.inlier_mask};
}

// A run's model is usable when the run succeeded with enough inliers.
template <typename Report>
bool IsUsable(const Report& report, const TwoViewGeometry::Options& options) {
  // Inclusive: with the default of 15, a run with exactly 15 inliers is usable.
  return report.succeeded &&
         report.support.inlier_count >= options.min_num_inliers;
}

// The matched points, when there are enough matches and all are readable.
bool GatherUsableMatches(const std::vector<Eigen::Vector2d>& points1,
                         const std::vector<Eigen::Vector2d>& points2,
                         const FeatureMatches& matches,
                         const TwoViewGeometry::Options& options,
                         std::vector<Eigen::Vector2d>* matched1,
                         std::vector<Eigen::Vector2d>* matched2) {
  // The count is tested first, so 14 matches under the default of 15 are rejected without any
  // point being read.
  return matches.size() >= options.min_num_inliers &&
         GatherMatchedPoints(points1, points2, matches, matched1, matched2);
}

struct PixelRuns {
  FundamentalRANSAC::Report F;
  HomographyRANSAC::Report H;
};

// The F and H runs on pixels that every estimation makes; their models and
// inlier counts go into the record even when a run failed.
PixelRuns EstimateFAndH(const std::vector<Eigen::Vector2d>& matched1,
                        const std::vector<Eigen::Vector2d>& matched2,
                        const TwoViewGeometry::Options& options,
                        TwoViewGeometry* geometry) {
  // Both reports are held by value here; the caller keeps this struct alive while InlierSets point
  // into it.
  PixelRuns runs;
  runs.F =
      FundamentalRANSAC(options.ransac_options).Estimate(matched1, matched2);
  geometry->F = runs.F.model;
  geometry->num_inliers_F = runs.F.support.inlier_count;
  runs.H =
      HomographyRANSAC(options.ransac_options).Estimate(matched1, matched2);
  geometry->H = runs.H.model;
  geometry->num_inliers_H = runs.H.support.inlier_count;
  return runs;
}

// Keeps the winning model's inliers, then tests them for a watermark.
void KeepInliers(const InlierSet& best, const Camera& camera1,
                 const std::vector<Eigen::Vector2d>& matched1,
                 const Camera& camera2,
                 const std::vector<Eigen::Vector2d>& matched2,
                 const FeatureMatches& matches,
                 const TwoViewGeometry::Options& options,
                 TwoViewGeometry* geometry) {
  // The new list is built completely from `matches` before the assignment, which is why `matches`
  // may be geometry's own inlier_matches.
  geometry->inlier_matches =
      TwoViewGeometry::ExtractInlierMatches(matches, best.count, *best.mask);
  geometry->inlier_mask = *best.mask;
  // Runs on the pixel lists, which are aligned with the mask. Detection overwrites only the
  // configuration: the inliers of the winning model stay.
  if (options.watermark_check &&
      TwoViewGeometry::DetectWatermark(camera1, matched1, camera2, matched2,
                                       best.count, *best.mask, options)) {
    geometry->config = kConfigWatermark;
  }
}

}  // namespace

// Each ratio and the border size must lie in [0, 1]; then the RANSAC options are checked.
void TwoViewGeometry::Options::Check() const {
  CHECK_GE(min_E_F_inlier_ratio, 0);
  CHECK_LE(min_E_F_inlier_ratio, 1);
  CHECK_GE(max_H_inlier_ratio, 0);
  CHECK_LE(max_H_inlier_ratio, 1);
  CHECK_GE(watermark_min_inlier_ratio, 0);
  CHECK_LE(watermark_min_inlier_ratio, 1);
  CHECK_GE(watermark_border_size, 0);
  CHECK_LE(watermark_border_size, 1);
  ransac_options.Check();
}

void TwoViewGeometry::Estimate(const Camera& camera1,
                               const std::vector<Eigen::Vector2d>& points1,
                               const Camera& camera2,
                               const std::vector<Eigen::Vector2d>& points2,
                               const FeatureMatches& matches,
                               const Options& options) {
  // One camera without a prior focal length is enough for the uncalibrated path, which leaves E
  // and num_inliers_E as they were.
  if (camera1.HasPriorFocalLength() && camera2.HasPriorFocalLength()) {
    EstimateCalibrated(camera1, points1, camera2, points2, matches, options);
  } else {
    EstimateUncalibrated(camera1, points1, camera2, points2, matches, options);
  }
}

void TwoViewGeometry::EstimateCalibrated(
    const Camera& camera1, const std::vector<Eigen::Vector2d>& points1,
    const Camera& camera2, const std::vector<Eigen::Vector2d>& points2,
    const FeatureMatches& matches, const Options& options) {
  // Options are checked before any work, so a bad field is fatal even for a pair that would be
  // degenerate.
  options.Check();

  std::vector<Eigen::Vector2d> matched1;
  std::vector<Eigen::Vector2d> matched2;
  if (!GatherUsableMatches(points1, points2, matches, options, &matched1,
                           &matched2)) {
    config = kConfigDegenerate;
    return;
  }

  // The essential matrix lives in normalised coordinates, so its threshold
  // is the pixel threshold in the mean normalised unit of the two cameras.
  RANSACOptions essential_options = options.ransac_options;
  const double max_error = options.ransac_options.max_error;
  // For two identical cameras the mean is just that camera's normalised threshold.
  essential_options.max_error =
      (camera1.PixelThresholdToNormalized(max_error) +
       camera2.PixelThresholdToNormalized(max_error)) /
      2;
  const auto E_report = EssentialRANSAC(essential_options)
                            .Estimate(PixelsToNormalized(camera1, matched1),
                                      PixelsToNormalized(camera2, matched2));
  // The model and count are stored even when the run failed.
  E = E_report.model;
  num_inliers_E = E_report.support.inlier_count;

  const PixelRuns runs = EstimateFAndH(matched1, matched2, options, this);
  const auto& F_report = runs.F;
  const auto& H_report = runs.H;

  // Counts as doubles: a zero count gives an infinite or NaN ratio, and NaN
  // fails every comparison below.
  const double nE = num_inliers_E;
  const double nF = num_inliers_F;
  const double nH = num_inliers_H;

  InlierSet best;
  // Example: E 180, F 185, H 100 inliers gives 180/185 ≈ 0.97 > 0.95, then 100/180 ≈ 0.56 ≤ 0.8,
  // so calibrated with F's 185 inliers. With F at 0, a usable E gives an infinite ratio, which
  // passes.
  if (IsUsable(E_report, options) && nE / nF > options.min_E_F_inlier_ratio) {
    // The larger of the E and F inlier sets wins; a tie goes to E.
    best = num_inliers_E >= num_inliers_F ? InliersOf(E_report)
                                          : InliersOf(F_report);
    if (nH / nE > options.max_H_inlier_ratio) {
      config = kConfigPlanarOrPanoramic;
      // H's inliers replace the current set only when strictly more numerous.
      if (num_inliers_H > best.count) best = InliersOf(H_report);
    } else {
      config = kConfigCalibrated;
    }
  } else if (IsUsable(F_report, options)) {
    best = InliersOf(F_report);
    if (nH / nF > options.max_H_inlier_ratio) {
      config = kConfigPlanarOrPanoramic;
      if (num_inliers_H > best.count) best = InliersOf(H_report);
    } else {
      config = kConfigUncalibrated;
    }
  } else if (IsUsable(H_report, options)) {
    // Neither E nor F is usable but H is: the homography alone explains the pair.
    config = kConfigPlanarOrPanoramic;
    best = InliersOf(H_report);
  } else {
    // E, F, H and their counts were already written above; only the inliers keep their earlier
    // values.
    config = kConfigDegenerate;
    return;
  }

  // Called while E_report and runs are alive, as best.mask points into one of them.
  KeepInliers(best, camera1, matched1, camera2, matched2, matches, options,
              this);
}

void TwoViewGeometry::EstimateUncalibrated(
    const Camera& camera1, const std::vector<Eigen::Vector2d>& points1,
    const Camera& camera2, const std::vector<Eigen::Vector2d>& points2,
    const FeatureMatches& matches, const Options& options) {
  options.Check();

  std::vector<Eigen::Vector2d> matched1;
  std::vector<Eigen::Vector2d> matched2;
  if (!GatherUsableMatches(points1, points2, matches, options, &matched1,
                           &matched2)) {
    config = kConfigDegenerate;
    return;
  }

  const PixelRuns runs = EstimateFAndH(matched1, matched2, options, this);
  const auto& F_report = runs.F;
  const auto& H_report = runs.H;

  InlierSet best;
  if (IsUsable(F_report, options)) {
    best = InliersOf(F_report);
    // Example: 90 H inliers over 100 F inliers is 0.9 > 0.8, so planar or panoramic; unlike the
    // calibrated path, F's inliers are kept even when H has more.
    config = static_cast<double>(num_inliers_H) / num_inliers_F >
                     options.max_H_inlier_ratio
                 ? kConfigPlanarOrPanoramic
                 : kConfigUncalibrated;
  } else if (IsUsable(H_report, options)) {
    // Without a usable F its mask is empty or meaningless: the homography's
    // inliers are the pair's.
    config = kConfigPlanarOrPanoramic;
    best = InliersOf(H_report);
  } else {
    config = kConfigDegenerate;
    return;
  }

  KeepInliers(best, camera1, matched1, camera2, matched2, matches, options,
              this);
}

void TwoViewGeometry::EstimateMultiple(
    const Camera& camera1, const std::vector<Eigen::Vector2d>& points1,
    const Camera& camera2, const std::vector<Eigen::Vector2d>& points2,
    const FeatureMatches& matches, const Options& options) {
  // A copy, so the caller's matches are never changed and each round's mask indexes this list.
  FeatureMatches remaining = matches;
  std::vector<TwoViewGeometry> models;
  while (true) {
    // A fresh record each round, so no round inherits models, counts or inliers from the one
    // before.
    TwoViewGeometry model;
    model.Estimate(camera1, points1, camera2, points2, remaining, options);
    // The degenerate round's record is dropped; earlier models stay.
    if (model.config == kConfigDegenerate) break;
    // Computed before the model may be moved away. The mask is aligned with `remaining`; the size
    // only sizes the reservation.
    FeatureMatches outliers = ExtractOutlierMatches(
        remaining, model.inlier_matches.size(), model.inlier_mask);
    // A skipped watermark model still has its inliers removed from `remaining` below.
    if (!(options.skip_watermark_in_multiple &&
          model.config == kConfigWatermark)) {
      models.push_back(std::move(model));
    }
    // A model that flags no inlier leaves the remaining matches as they
    // are: the next round would find it again, forever.
    if (outliers.size() >= remaining.size()) break;
    remaining = std::move(outliers);
  }

  // Without any model only the configuration is written; the rest of the record keeps its values.
  if (models.empty()) {
    config = kConfigDegenerate;
  } else if (models.size() == 1) {
    *this = std::move(models[0]);
  } else {
    config = kConfigMultiple;
    for (const TwoViewGeometry& model : models) {
      inlier_matches.insert(inlier_matches.end(), model.inlier_matches.begin(),
                            model.inlier_matches.end());
    }
  }
}

FeatureMatches TwoViewGeometry::ExtractInlierMatches(
    const FeatureMatches& matches, size_t num_inliers,
    const std::vector<char>& inlier_mask) {
  FeatureMatches inliers;
  // The count is only a capacity hint, capped at the number of matches.
  inliers.reserve(std::min(num_inliers, matches.size()));
  // Flags past either end are ignored: a mask {1} over four matches yields just the first.
  const size_t num_flags = std::min(matches.size(), inlier_mask.size());
  for (size_t i = 0; i < num_flags; ++i) {
    if (inlier_mask[i]) inliers.push_back(matches[i]);
  }
  return inliers;
}

FeatureMatches TwoViewGeometry::ExtractOutlierMatches(
    const FeatureMatches& matches, size_t num_inliers,
    const std::vector<char>& inlier_mask) {
  FeatureMatches outliers;
  // The cap keeps the subtraction from wrapping: four matches with a count of 9 reserve 0, with a
  // count of 2 reserve 2.
  outliers.reserve(matches.size() - std::min(num_inliers, matches.size()));
  for (size_t i = 0; i < matches.size(); ++i) {
    // A match past the mask's end is an outlier: mask {1} over four matches gives three outliers.
    if (i >= inlier_mask.size() || !inlier_mask[i]) {
      outliers.push_back(matches[i]);
    }
  }
  return outliers;
}

}  // namespace zephal
