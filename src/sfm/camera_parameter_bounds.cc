/*
 * Derives an interval for each bounded entry of a camera's parameter vector from three option
 * values, and each group of bounds is switched off when its option is at or above its limit or is
 * NaN. CameraParameterIntervals builds the intervals in the order focal lengths, principal point,
 * extra parameters, and stretches each one to hold the entry's current value.
 * PinnedCameraParameterIndices and SetCameraParameterBounds each recompute the intervals from the
 * camera as it is when called. The first keeps only the single-value intervals; the second passes
 * the others to Ceres, or instead holds the whole block constant.
 */
#include "sfm/camera_parameter_bounds.h"

#include <algorithm>

namespace zephal {
namespace {

// A bound parameter at or above its limit, or NaN, switches the bound off.
constexpr double kFocalLengthRatioLimit = 100;
constexpr double kPrincipalPointFractionLimit = 10;
constexpr double kExtraParamLimit = 10000;

// A camera whose focal length is a guess may move further from it.
constexpr double kNoPriorFocalLengthWidening = 4;

// Multiples of the extra-parameter bound for the first three extra entries:
// higher-order distortion terms take larger values.
constexpr double kExtraParamBoundFactors[] = {1, 3.3, 10};

// The interval stretched to contain the entry's current value.
CameraParameterInterval IntervalAround(const Camera& camera, const size_t idx,
                                       const double lower, const double upper) {
  // Stretching only widens. With f0 = 1000 and a = 1.3 the interval is [769.2, 1300], and a
  // current value of 1400 turns it into [769.2, 1400].
  const double value = camera.Params()[idx];
  return {idx, std::min(lower, value), std::max(upper, value)};
}

}  // namespace

std::vector<CameraParameterInterval> CameraParameterIntervals(
    const CameraParameterBoundsOptions& options, const Camera& camera) {
  std::vector<CameraParameterInterval> intervals;

  double focal_length_ratio = options.focal_length_ratio;
  // NaN fails every `<` comparison, so a NaN option disables the group just as a value at the
  // limit does.
  if (focal_length_ratio < kFocalLengthRatioLimit) {
    if (!camera.HasPriorFocalLength()) {
      // With the default a = 1.3, a camera without a prior gets 5.2, so for f0 = 1000 the interval
      // is [192.3, 5200].
      focal_length_ratio *= kNoPriorFocalLengthWidening;
    }
    const double initial_focal_length = camera.InitialFocalLength();
    // A model with two focal entries gets the same interval on each of them.
    for (const size_t idx : camera.FocalParamIndices()) {
      intervals.push_back(
          IntervalAround(camera, idx, initial_focal_length / focal_length_ratio,
                         initial_focal_length * focal_length_ratio));
    }
  }

  const double principal_point_fraction = options.principal_point_fraction;
  if (principal_point_fraction < kPrincipalPointFractionLimit) {
    const std::vector<size_t>& indices = camera.PrincipalPointParamIndices();
    for (size_t k = 0; k < indices.size(); ++k) {
      const double side =
          static_cast<double>(k == 0 ? camera.Width() : camera.Height());
      intervals.push_back(IntervalAround(
          camera, indices[k], side * 0.5 * (1 - principal_point_fraction),
          side * 0.5 * (1 + principal_point_fraction)));
    }
  }

  const double max_extra_param = options.max_extra_param;
  if (max_extra_param < kExtraParamLimit) {
    const std::vector<size_t>& indices = camera.ExtraParamIndices();
    // Only as many extras as there are factors are bounded. A model with four extras leaves the
    // fourth free.
    const size_t num_bounded =
        std::min<size_t>(indices.size(), std::size(kExtraParamBoundFactors));
    for (size_t k = 0; k < num_bounded; ++k) {
      // With b = 0.5 the bounds are 0.5, 1.65 and 5.
      const double bound = kExtraParamBoundFactors[k] * max_extra_param;
      intervals.push_back(IntervalAround(camera, indices[k], -bound, bound));
    }
  }
  return intervals;
}

std::vector<size_t> PinnedCameraParameterIndices(
    const CameraParameterBoundsOptions& options, const Camera& camera) {
  std::vector<size_t> pinned;
  for (const CameraParameterInterval& interval :
       CameraParameterIntervals(options, camera)) {
    // This also catches intervals that are not strictly increasing, such as e = 0 with the
    // principal point exactly at the centre, where lower equals upper.
    if (!(interval.lower < interval.upper)) {
      pinned.push_back(interval.idx);
    }
  }
  return pinned;
}

void SetCameraParameterBounds(const CameraParameterBoundsOptions& options,
                              ceres::Problem* problem, Camera* camera,
                              const bool hold_focal) {
  double* params = camera->Params().data();

  if (hold_focal) {
    // A model without focal entries leaves the block free, but it still returns here with no
    // bounds set.
    if (!camera->FocalParamIndices().empty()) {
      problem->SetParameterBlockConstant(params);
    }
    return;
  }

  for (const CameraParameterInterval& interval :
       CameraParameterIntervals(options, *camera)) {
    // Intervals that are not strictly increasing are skipped, so every entry that
    // PinnedCameraParameterIndices reports stays unbounded here.
    if (interval.lower < interval.upper) {
      const int idx = static_cast<int>(interval.idx);
      problem->SetParameterLowerBound(params, idx, interval.lower);
      problem->SetParameterUpperBound(params, idx, interval.upper);
    }
  }
}

}  // namespace zephal
