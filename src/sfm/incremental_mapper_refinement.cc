// Refinement of the held model: the local bundle adjustment around a newly
// registered image with the track work that follows it, the global bundle
// adjustment with its gauge and normalisation, and the image and point
// filters.

#include <glog/logging.h>

#include <algorithm>
#include <iostream>
#include <unordered_map>
#include <utility>

#include "sfm/bundle_adjustment_config.h"
#include "sfm/incremental_mapper.h"

namespace zephal {

namespace {

// Points with more observations than this keep their position in a local
// adjustment once their error is known.
const size_t kMaxLocalVariableTrackLength = 15;

}  // namespace

// Counts, for each other image, the observations it shares with image_id through image_id's 3D
// points. It returns the top local_ba_num_images - 1 of them, so with 6 and three sharing images
// all three come back; ties come in any order.
std::vector<image_t> IncrementalMapper::SelectLocalBundleImages(
    const Options& options, const image_t image_id) const {
  CHECK(options.Check());
  const Reconstruction& reconstruction = GetReconstruction();
  const Image& image = reconstruction.Image(image_id);
  CHECK(image.IsRegistered());

  std::unordered_map<image_t, size_t> shared_observations;
  for (const Point2D& point2D : image.Points2D()) {
    if (!point2D.HasPoint3D()) {
      continue;
    }
    for (const TrackElement& track_el :
         reconstruction.Point3D(point2D.Point3DId()).Track().Elements()) {
      if (track_el.image_id != image_id) {
        shared_observations[track_el.image_id] += 1;
      }
    }
  }

  std::vector<std::pair<image_t, size_t>> ranked(shared_observations.begin(),
                                                 shared_observations.end());
  const size_t num_images = std::min(
      static_cast<size_t>(options.local_ba_num_images - 1), ranked.size());
  std::partial_sort(
      ranked.begin(), ranked.begin() + num_images, ranked.end(),
      [](const std::pair<image_t, size_t>& a,
         const std::pair<image_t, size_t>& b) { return a.second > b.second; });
  std::vector<image_t> image_ids;
  image_ids.reserve(num_images);
  for (size_t i = 0; i < num_images; ++i) {
    image_ids.push_back(ranked[i].first);
  }
  return image_ids;
}

IncrementalMapper::LocalRefinementReport
IncrementalMapper::RunLocalBundleAdjustment(
    const Options& options, const BundleAdjuster::Options& ba_options,
    const IncrementalTriangulator::Options& tri_options, const image_t image_id,
    const std::unordered_set<point3D_t>& point3D_ids) {
  Reconstruction& reconstruction = GetReconstruction();
  CHECK(options.Check());
  LocalRefinementReport report;

  const std::vector<image_t> local_bundle =
      SelectLocalBundleImages(options, image_id);
  for (const image_t local_image_id : local_bundle) {
    std::cout << local_image_id << " ";
  }
  std::cout << "local ba" << std::endl;

  // An image that shares no point gets an empty bundle; then nothing is adjusted or tracked, and
  // only the filters below run.
  if (!local_bundle.empty()) {
    BundleAdjustmentConfig config;
    config.AddImage(image_id);
    for (const image_t local_image_id : local_bundle) {
      config.AddImage(local_image_id);
    }
    // The gauge: one whole pose and one translation component.
    if (local_bundle.size() == 1) {
      config.SetConstantPose(local_bundle[0]);
      config.SetConstantTvec(image_id, {0});
    } else {
      config.SetConstantPose(local_bundle[local_bundle.size() - 1]);
      config.SetConstantTvec(local_bundle[local_bundle.size() - 2], {0});
    }

    // Points the filters of an earlier round removed are skipped.
    std::unordered_set<point3D_t> variable_point3D_ids;
    for (const point3D_t point3D_id : point3D_ids) {
      if (!reconstruction.ExistsPoint3D(point3D_id)) {
        continue;
      }
      const Point3D& point3D = reconstruction.Point3D(point3D_id);
      // A point without an error yet is always variable. A point with an error stays variable only
      // up to kMaxLocalVariableTrackLength observations, so a track of 15 is adjusted and a track
      // of 16 is not.
      if (!point3D.HasError() ||
          point3D.Track().Length() <= kMaxLocalVariableTrackLength) {
        config.AddVariablePoint(point3D_id);
        variable_point3D_ids.insert(point3D_id);
      }
    }

    // A failed solve goes unnoticed: the track work and the filters run on
    // whatever the solver left.
    BundleAdjuster bundle_adjuster(ba_options, config);
    bundle_adjuster.Solve(&reconstruction);
    // Counts observations at two residuals each.
    report.adjusted_observations =
        static_cast<size_t>(bundle_adjuster.Summary().num_residuals) / 2;

    // Merging and completing work only on the points made variable; CompleteImage adds the new
    // image's own tracks when it is enabled.
    if (options.local_ba_merge_tracks) {
      report.merged_observations =
          triangulator_->MergeTracks(tri_options, variable_point3D_ids);
    }
    report.completed_observations =
        triangulator_->CompleteTracks(tri_options, variable_point3D_ids);
    if (options.local_ba_complete_image_tracks) {
      report.completed_observations +=
          triangulator_->CompleteImage(tri_options, image_id);
    }
  }

  // The filters run even with an empty bundle. They cover the points of the bundle images, then
  // the passed ids by error and by angle. The report sums the three counts.
  std::unordered_set<image_t> filter_image_ids(local_bundle.begin(),
                                               local_bundle.end());
  filter_image_ids.insert(image_id);
  report.filtered_observations =
      reconstruction.FilterPoints3DOfImages(options.filter_max_reproj_error,
                                            options.filter_min_tri_angle,
                                            filter_image_ids) +
      reconstruction.FilterPoints3DAboveReprojectionError(
          options.filter_max_reproj_error, point3D_ids) +
      reconstruction.FilterPoints3DBelowTriangulationAngle(
          options.filter_min_tri_angle, point3D_ids);
  return report;
}

// Needs two registered images. It drops observations behind cameras, then adjusts every registered
// image with the first pose held and the second's x translation held. A solver failure returns
// false before normalizing.
bool IncrementalMapper::RunGlobalBundleAdjustment(
    const Options& options, const BundleAdjuster::Options& ba_options) {
  Reconstruction& reconstruction = GetReconstruction();
  CHECK(options.Check());
  const std::vector<image_t> reg_image_ids = reconstruction.RegImageIds();
  CHECK_GE(reg_image_ids.size(), 2)
      << "At least two images must be registered for global bundle-adjustment";

  reconstruction.FilterObservationsBehindCamera();

  BundleAdjustmentConfig config;
  for (const image_t image_id : reg_image_ids) {
    config.AddImage(image_id);
  }
  config.SetConstantPose(reg_image_ids[0]);
  config.SetConstantTvec(reg_image_ids[1], {0});

  BundleAdjuster bundle_adjuster(ba_options, config);
  if (!bundle_adjuster.Solve(&reconstruction)) {
    return false;
  }

  // Normalize moves and scales the whole model, so the first image no longer keeps its place after
  // it.
  if (options.global_ba_normalize_extent > 0.0) {
    reconstruction.Normalize(options.global_ba_normalize_extent, 0.1, 0.9);
  }
  return true;
}

// Does nothing below 20 registered images. A filtered image is deregistered in the mapper's counts
// and removed from its camera's registered ids. It is also placed in filtered_out_images_, which
// makes FindNextImages rank it after untried images.
size_t IncrementalMapper::FilterImages(const Options& options) {
  Reconstruction& reconstruction = GetReconstruction();
  CHECK(options.Check());

  // Early in a model an image without points may still gain some.
  const size_t kMinNumImages = 20;
  if (reconstruction.NumRegImages() < kMinNumImages) {
    return 0;
  }

  const std::vector<image_t> image_ids =
      reconstruction.FilterImagesWithoutPoints();
  for (const image_t image_id : image_ids) {
    RecordDeregistration(image_id);
    reconstruction.Camera(reconstruction.Image(image_id).CameraId())
        .RegisteredImageIds()
        .erase(image_id);
    filtered_out_images_.insert(image_id);
  }
  return image_ids.size();
}

// Applies the reprojection and angle filters to every 3D point and returns the count of removed
// observations.
size_t IncrementalMapper::FilterPoints(const Options& options) {
  Reconstruction& reconstruction = GetReconstruction();
  CHECK(options.Check());
  return reconstruction.FilterAllPoints3D(options.filter_max_reproj_error,
                                          options.filter_min_tri_angle);
}

}  // namespace zephal
