// Growing a model image by image: ranking the images that could be
// registered next, registering one by its absolute pose, and the
// triangulator's operations on the held model.

#include <glog/logging.h>

#include <algorithm>
#include <iostream>
#include <limits>
#include <unordered_set>
#include <utility>

#include "base/scene_graph.h"
#include "estimators/absolute_pose.h"
#include "estimators/pose_refinement.h"
#include "sfm/incremental_mapper.h"

namespace zephal {

namespace {

// Scores an image for FindNextImages by visible 3D points, by visible 3D points per observation,
// or by the visibility score; an unknown method aborts. E.g. 30 visible points out of 120
// observations gives a ratio of 0.25.
float ImageScore(const int image_selection_method, const Image& image) {
  switch (image_selection_method) {
    case IncrementalMapper::kMaxVisiblePointsNum:
      return static_cast<float>(image.NumVisiblePoints3D());
    case IncrementalMapper::kMaxVisiblePointsRatio:
      return static_cast<float>(image.NumVisiblePoints3D()) /
             static_cast<float>(image.NumObservations());
    case IncrementalMapper::kMinUncertainty:
      return static_cast<float>(image.Point3DVisibilityScore());
  }
  LOG(FATAL) << "Unknown image selection method " << image_selection_method;
  return 0.0f;
}

// Image ids by score, highest first; ties in any order.
std::vector<image_t> RankByScore(
    std::vector<std::pair<image_t, float>> scored_images) {
  // std::sort is not stable, so equal scores keep no particular order.
  std::sort(
      scored_images.begin(), scored_images.end(),
      [](const std::pair<image_t, float>& a,
         const std::pair<image_t, float>& b) { return a.second > b.second; });
  std::vector<image_t> image_ids;
  image_ids.reserve(scored_images.size());
  for (const auto& scored_image : scored_images) {
    image_ids.push_back(scored_image.first);
  }
  return image_ids;
}

// The 2D-3D correspondences of one registration attempt, in three parallel
// lists.
struct PoseCorrespondences {
  std::vector<std::pair<point2D_t, point3D_t>> ids;
  std::vector<Eigen::Vector2d> points2D;
  std::vector<Eigen::Vector3d> points3D;
};

// Every direct correspondence of each 2D point that observes a 3D point of
// the model, each 3D point once per 2D point, in 2D point order.
PoseCorrespondences CollectPoseCorrespondences(
    const Reconstruction& reconstruction, const SceneGraph& scene_graph,
    const Image& image) {
  PoseCorrespondences corrs;
  // Cleared for each 2D point. A 2D point whose matches lie on separate tracks pairs with each of
  // those 3D points, and each pairing is a separate entry for RANSAC to weigh.
  std::unordered_set<point3D_t> point3D_ids_of_point2D;
  for (point2D_t point2D_idx = 0; point2D_idx < image.NumPoints2D();
       ++point2D_idx) {
    point3D_ids_of_point2D.clear();
    for (const Correspondence& corr :
         scene_graph.FindCorrespondences(image.ImageId(), point2D_idx)) {
      if (!reconstruction.IsImageRegistered(corr.image_id)) {
        continue;
      }
      const Point2D& corr_point2D =
          reconstruction.Image(corr.image_id).Point2D(corr.point2D_idx);
      if (!corr_point2D.HasPoint3D() ||
          !point3D_ids_of_point2D.insert(corr_point2D.Point3DId()).second) {
        continue;
      }
      corrs.ids.emplace_back(point2D_idx, corr_point2D.Point3DId());
      corrs.points2D.push_back(image.Point2D(point2D_idx).XY());
      corrs.points3D.push_back(
          reconstruction.Point3D(corr_point2D.Point3DId()).XYZ());
    }
  }
  return corrs;
}

// Puts an image's pose and its camera's parameters back as they were at
// construction, unless the change was committed: a refused registration
// must not leave a camera that registered images share rescaled.
class PoseAndCameraRollback {
 public:
  // Snapshots the pose and parameters at construction, so it must be built before estimation
  // writes into them. Every return before Commit restores that state in the destructor.
  PoseAndCameraRollback(Image* image, Camera* camera)
      : image_(image),
        camera_(camera),
        qvec_(image->Qvec()),
        tvec_(image->Tvec()),
        params_(camera->Params()) {}
  ~PoseAndCameraRollback() {
    if (!committed_) {
      image_->SetQvec(qvec_);
      image_->SetTvec(tvec_);
      // Replaces the whole parameter vector, which undoes focal-length and extra-parameter changes
      // alike.
      camera_->Params() = params_;
    }
  }
  PoseAndCameraRollback(const PoseAndCameraRollback&) = delete;
  PoseAndCameraRollback& operator=(const PoseAndCameraRollback&) = delete;

  void Commit() { committed_ = true; }

 private:
  Image* image_;
  Camera* camera_;
  const Eigen::Vector4d qvec_;
  const Eigen::Vector3d tvec_;
  const std::vector<double> params_;
  bool committed_ = false;
};

}  // namespace

// Skips registered images, images with fewer visible 3D points than abs_pose_min_num_inliers, and
// images at max_reg_trials. It lists untried images first, then images tried before or filtered
// out, each group ranked by score.
std::vector<image_t> IncrementalMapper::FindNextImages(const Options& options) {
  const Reconstruction& reconstruction = GetReconstruction();
  CHECK(options.Check());

  std::vector<std::pair<image_t, float>> untried;
  std::vector<std::pair<image_t, float>> tried_or_filtered;
  for (const auto& entry : reconstruction.Images()) {
    const Image& image = entry.second;
    if (image.IsRegistered() ||
        image.NumVisiblePoints3D() <
            static_cast<point2D_t>(options.abs_pose_min_num_inliers)) {
      continue;
    }
    // operator[] adds a zero count for an image that has never been tried.
    const size_t num_trials = registration_trials_[entry.first];
    if (num_trials >= static_cast<size_t>(options.max_reg_trials)) {
      continue;
    }
    const float score = ImageScore(options.image_selection_method, image);
    if (num_trials > 0 || filtered_out_images_.count(entry.first) > 0) {
      tried_or_filtered.emplace_back(entry.first, score);
    } else {
      untried.emplace_back(entry.first, score);
    }
  }

  std::vector<image_t> image_ids = RankByScore(std::move(untried));
  const std::vector<image_t> later = RankByScore(std::move(tried_or_filtered));
  image_ids.insert(image_ids.end(), later.begin(), later.end());
  return image_ids;
}

// Needs at least two registered images and an unregistered image. The trial is counted first, so
// every refusal counts toward max_reg_trials. Any failed step returns false with the pose and
// camera restored.
bool IncrementalMapper::RegisterNextImage(const Options& options,
                                          const image_t image_id) {
  Reconstruction& reconstruction = GetReconstruction();
  CHECK_GE(reconstruction_->NumRegImages(), 2);
  CHECK(options.Check());
  Image& image = reconstruction.Image(image_id);
  Camera& camera = reconstruction.Camera(image.CameraId());
  CHECK(!image.IsRegistered()) << "Image cannot be registered multiple times";

  registration_trials_[image_id] += 1;
  const size_t min_num_inliers =
      static_cast<size_t>(options.abs_pose_min_num_inliers);
  if (image.NumVisiblePoints3D() < min_num_inliers) {
    return false;
  }

  const PoseCorrespondences corrs =
      CollectPoseCorrespondences(reconstruction, *input_.scene_graph, image);
  if (corrs.ids.size() < min_num_inliers) {
    return false;
  }

  // The focal length of a camera is searched at most once per model, and
  // only without a prior.
  const bool calibrated = calibrated_cameras_.count(camera.CameraId()) > 0;
  AbsolutePoseOptions abs_pose_options;
  // E.g. a camera without a prior, not yet in calibrated_cameras_, has its focal length sampled
  // when abs_pose_refine_focal_length is set. Once it registers an image, later images of that
  // camera reuse its parameters.
  abs_pose_options.estimate_focal_length = !calibrated &&
                                           !camera.HasPriorFocalLength() &&
                                           options.abs_pose_refine_focal_length;
  abs_pose_options.num_focal_length_samples = 30;
  abs_pose_options.min_focal_length_ratio = options.min_focal_length_ratio;
  abs_pose_options.max_focal_length_ratio = options.max_focal_length_ratio;
  abs_pose_options.num_threads = options.num_threads;
  abs_pose_options.ransac_options.max_error = options.abs_pose_max_error;
  abs_pose_options.ransac_options.min_inlier_ratio =
      options.abs_pose_min_inlier_ratio;
  abs_pose_options.ransac_options.confidence = 0.9999;
  abs_pose_options.ransac_options.min_num_trials = 30;
  abs_pose_options.ransac_options.max_num_trials =
      std::numeric_limits<size_t>::max();
  abs_pose_options.ransac_options.print_samples = options.print_ransac_samples;

  PoseRefinementOptions refinement_options;
  refinement_options.gradient_tolerance = 1.0;
  refinement_options.max_num_iterations = 100;
  refinement_options.loss_function_scale = 1.0;
  // Unlike sampling, refining the focal length ignores a prior; it needs only an uncalibrated
  // camera and both options set.
  refinement_options.refine_focal_length =
      !calibrated && options.abs_pose_refine_focal_length &&
      options.abs_pose_allow_refine_focal_length;
  refinement_options.refine_extra_params =
      options.abs_pose_refine_extra_params &&
      options.abs_pose_allow_refine_extra_params;
  refinement_options.print_summary = true;
  refinement_options.bound_camera_parameters =
      options.abs_pose_bound_camera_parameters;
  refinement_options.hold_camera_parameters =
      options.abs_pose_hold_camera_parameters;
  refinement_options.bounds = options.camera_bounds;

  PoseAndCameraRollback rollback(&image, &camera);
  size_t num_inliers = 0;
  std::vector<char> inlier_mask;
  // The estimate writes straight into the image's pose and the camera; inlier_mask marks each
  // entry of corrs.
  if (!EstimateAbsolutePose(abs_pose_options, corrs.points2D, corrs.points3D,
                            &image.Qvec(), &image.Tvec(), &camera, &num_inliers,
                            &inlier_mask) ||
      num_inliers < min_num_inliers) {
    return false;
  }
  std::cout << "pose:" << image.Qvec() << " " << image.Tvec() << " "
            << num_inliers << std::endl;

  if (!RefineAbsolutePose(refinement_options, inlier_mask, corrs.points2D,
                          corrs.points3D, &image.Qvec(), &image.Tvec(),
                          &camera)) {
    return false;
  }
  // From here on the new pose and camera parameters stay, even if nothing below is added.
  rollback.Commit();

  reconstruction.RegisterImage(image_id);
  camera.RegisteredImageIds().insert(image_id);
  RecordRegistration(image_id);

  // Only inlier pairs are added, and a 2D point that already holds a 3D point is skipped. Entries
  // follow 2D point order, so of several inlier 3D points for one 2D point the first listed is
  // offered first.
  for (size_t i = 0; i < corrs.ids.size(); ++i) {
    const point2D_t point2D_idx = corrs.ids[i].first;
    if (inlier_mask[i] && !image.Point2D(point2D_idx).HasPoint3D()) {
      reconstruction.AddObservation(corrs.ids[i].second,
                                    TrackElement(image_id, point2D_idx));
    }
  }

  // Later images of this camera skip focal sampling and focal refinement in this model.
  calibrated_cameras_.insert(camera.CameraId());
  return true;
}

// This and the next three methods only forward to Triangulator() and return the count it reports.
size_t IncrementalMapper::TriangulateImage(
    const IncrementalTriangulator::Options& tri_options,
    const image_t image_id) {
  return Triangulator().TriangulateImage(tri_options, image_id);
}

size_t IncrementalMapper::Retriangulate(
    const IncrementalTriangulator::Options& tri_options) {
  return Triangulator().Retriangulate(tri_options);
}

size_t IncrementalMapper::CompleteTracks(
    const IncrementalTriangulator::Options& tri_options) {
  return Triangulator().CompleteAllTracks(tri_options);
}

size_t IncrementalMapper::MergeTracks(
    const IncrementalTriangulator::Options& tri_options) {
  return Triangulator().MergeAllTracks(tri_options);
}

}  // namespace zephal
