// The initial image pair of a model: candidate first images and partners,
// the two-view estimation that accepts a pair, and its registration with the
// first points of the model.

#include <glog/logging.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "base/camera_models.h"
#include "base/pair_id.h"
#include "base/projection.h"
#include "base/scene_graph.h"
#include "estimators/pose.h"
#include "estimators/triangulation.h"
#include "sfm/incremental_mapper.h"

namespace zephal {

namespace {

// A candidate image of the initial pair with what ranks it.
struct InitialImageCandidate {
  image_t image_id;
  // Ranks before the count: a candidate with a prior focal length comes ahead of any candidate
  // without one, however many correspondences each has.
  bool has_prior_focal_length;
  // For a first image this is its total number of correspondences; for a second image it is the
  // number it shares with the chosen first image.
  size_t num_correspondences;
};

// Prior focal length first, then most correspondences first; ties in any
// order.
std::vector<image_t> RankInitialImageCandidates(
    std::vector<InitialImageCandidate> candidates) {
  // std::sort is not stable, so equal candidates may come out in any order. E.g. {A: no prior,
  // 500}, {B: prior, 20}, {C: prior, 80} ranks as C, B, A.
  std::sort(candidates.begin(), candidates.end(),
            [](const InitialImageCandidate& a, const InitialImageCandidate& b) {
              // When exactly one of the two has a prior, a comes first only if it is the one that
              // has it.
              if (a.has_prior_focal_length != b.has_prior_focal_length) {
                return a.has_prior_focal_length;
              }
              return a.num_correspondences > b.num_correspondences;
            });
  std::vector<image_t> image_ids;
  image_ids.reserve(candidates.size());
  for (const InitialImageCandidate& candidate : candidates) {
    image_ids.push_back(candidate.image_id);
  }
  return image_ids;
}

// Reads a count without inserting into the map, so const methods can query it; an id that is
// absent counts as 0.
size_t CountOf(const std::unordered_map<image_t, size_t>& counts,
               const image_t image_id) {
  const auto it = counts.find(image_id);
  return it == counts.end() ? 0 : it->second;
}

// Fixed thresholds for estimating the initial pair; only the RANSAC pixel error and the sample
// printing come from the mapper options.
TwoViewGeometry::Options InitialTwoViewGeometryOptions(
    const IncrementalMapper::Options& options) {
  TwoViewGeometry::Options two_view_options;
  two_view_options.min_num_inliers = 15;
  two_view_options.min_E_F_inlier_ratio = 0.95;
  two_view_options.max_H_inlier_ratio = 0.8;
  two_view_options.watermark_min_inlier_ratio = 0.7;
  two_view_options.watermark_border_size = 0.1;
  two_view_options.watermark_check = true;
  two_view_options.skip_watermark_in_multiple = true;
  two_view_options.ransac_options.max_error = options.init_max_error;
  two_view_options.ransac_options.min_inlier_ratio = 0.1;
  two_view_options.ransac_options.confidence = 0.99;
  two_view_options.ransac_options.min_num_trials = 0;
  // The cap is the largest size_t, so it does not bound the number of draws in practice.
  two_view_options.ransac_options.max_num_trials =
      std::numeric_limits<size_t>::max();
  two_view_options.ransac_options.print_samples = options.print_ransac_samples;
  return two_view_options;
}

// Pixel positions of every 2D point in index order, so the point2D index of a match picks its
// position from this list.
std::vector<Eigen::Vector2d> PixelsOf(const Image& image) {
  std::vector<Eigen::Vector2d> points;
  points.reserve(image.NumPoints2D());
  for (const Point2D& point2D : image.Points2D()) {
    points.push_back(point2D.XY());
  }
  return points;
}

// Removes the camera's intrinsics through its camera model, giving coordinates that suit the
// pose-only projection matrices used for triangulation.
Eigen::Vector2d PixelToNormalized(const Camera& camera,
                                  const Eigen::Vector2d& pixel) {
  Eigen::Vector2d normalized;
  CameraModelPixelToNormalized(camera.ModelId(), camera.Params(), pixel.x(),
                               pixel.y(), &normalized.x(), &normalized.y());
  return normalized;
}

// Applies the third row of a pose-only projection matrix to the homogeneous point, which gives its
// z in that camera's frame. E.g. an identity pose and xyz (1, 2, 5) give a depth of 5.
double DepthOf(const Eigen::Matrix3x4d& proj_matrix,
               const Eigen::Vector3d& xyz) {
  return proj_matrix.row(2).dot(xyz.homogeneous());
}

}  // namespace

// All three tests must pass: enough inlier matches, |tvec.z| below the forward-motion limit, and a
// triangulation angle above the limit converted to radians. E.g. init_min_tri_angle 16 needs more
// than about 0.279 rad.
bool IsAcceptableInitialGeometry(const IncrementalMapper::Options& options,
                                 const TwoViewGeometry& geometry) {
  return geometry.inlier_matches.size() >=
             static_cast<size_t>(options.init_min_num_inliers) &&
         std::abs(geometry.tvec.z()) < options.init_max_forward_motion &&
         geometry.triangulation_angle >
             options.init_min_tri_angle * kDegreesToRadians;
}

// The angle test is inclusive here, unlike the strict test on the pair, and both depths must
// exceed machine epsilon so the point lies in front of both cameras.
bool IsAcceptableInitialPoint(const IncrementalMapper::Options& options,
                              const double tri_angle, const double depth1,
                              const double depth2) {
  const double kMinDepth = std::numeric_limits<double>::epsilon();
  return tri_angle >= options.init_min_tri_angle * kDegreesToRadians &&
         depth1 > kMinDepth && depth2 > kMinDepth;
}

// Candidates exclude images without correspondences, images already counted init_max_reg_trials
// times in initial-pair attempts, and images with a recorded registration. E.g. with
// init_max_reg_trials 2, an image drops out after its second RegisterInitialImagePair call.
std::vector<image_t> IncrementalMapper::FindFirstInitialImage(
    const Options& options) const {
  const Reconstruction& reconstruction = GetReconstruction();
  std::vector<InitialImageCandidate> candidates;
  candidates.reserve(reconstruction.NumImages());
  for (const auto& entry : reconstruction.Images()) {
    const Image& image = entry.second;
    if (image.NumCorrespondences() == 0 ||
        CountOf(initial_pair_trials_, entry.first) >=
            static_cast<size_t>(options.init_max_reg_trials) ||
        CountOf(image_registration_counts_, entry.first) > 0) {
      continue;
    }
    candidates.push_back(
        {entry.first,
         reconstruction.Camera(image.CameraId()).HasPriorFocalLength(),
         image.NumCorrespondences()});
  }
  return RankInitialImageCandidates(std::move(candidates));
}

// Counts the correspondences of image1's 2D points per other image, skipping images with a
// recorded registration. A 2D point with several matches in the same image adds one for each
// match.
std::vector<image_t> IncrementalMapper::FindSecondInitialImage(
    const Options& options, const image_t image_id1) const {
  const Reconstruction& reconstruction = GetReconstruction();
  const SceneGraph& scene_graph = *input_.scene_graph;
  const Image& image1 = reconstruction.Image(image_id1);

  std::unordered_map<image_t, size_t> num_correspondences;
  for (point2D_t point2D_idx = 0; point2D_idx < image1.NumPoints2D();
       ++point2D_idx) {
    for (const Correspondence& corr :
         scene_graph.FindCorrespondences(image_id1, point2D_idx)) {
      if (CountOf(image_registration_counts_, corr.image_id) == 0) {
        num_correspondences[corr.image_id] += 1;
      }
    }
  }

  std::vector<InitialImageCandidate> candidates;
  for (const auto& entry : num_correspondences) {
    // A partner with fewer correspondences than init_min_num_inliers could never reach enough
    // inliers, so it is dropped before any estimation.
    if (entry.second < static_cast<size_t>(options.init_min_num_inliers)) {
      continue;
    }
    const Image& image2 = reconstruction.Image(entry.first);
    candidates.push_back(
        {entry.first,
         reconstruction.Camera(image2.CameraId()).HasPriorFocalLength(),
         entry.second});
  }
  return RankInitialImageCandidates(std::move(candidates));
}

// The ids are in-out. When exactly one id is given, only it is tried as the first image; when both
// or neither are given, the ranked first images are searched. On success both ids hold the
// accepted pair.
bool IncrementalMapper::FindInitialImagePair(const Options& options,
                                             image_t* image_id1,
                                             image_t* image_id2) {
  CHECK(options.Check());
  const Reconstruction& reconstruction = GetReconstruction();

  std::vector<image_t> first_image_ids;
  const bool given1 = *image_id1 != kInvalidImageId;
  const bool given2 = *image_id2 != kInvalidImageId;
  if (given1 != given2) {
    const image_t given_id = given1 ? *image_id1 : *image_id2;
    // An unknown given id ends the search and leaves both ids as they were passed.
    if (!reconstruction.ExistsImage(given_id)) {
      return false;
    }
    first_image_ids.push_back(given_id);
  } else {
    first_image_ids = FindFirstInitialImage(options);
  }

  for (const image_t first_id : first_image_ids) {
    *image_id1 = first_id;
    for (const image_t second_id : FindSecondInitialImage(options, first_id)) {
      *image_id2 = second_id;
      const image_pair_t pair_id = ComposePairId(first_id, second_id);
      // A pair already in tried_initial_pairs_ fails the insert and is skipped, including pairs
      // that RegisterInitialImagePair marked. So each pair id is estimated at most once by this
      // search.
      if (!tried_initial_pairs_.insert(pair_id).second) {
        continue;
      }
      // The first acceptable pair wins, and its geometry stays cached for
      // RegisterInitialImagePair.
      if (EstimateInitialTwoViewGeometry(options, first_id, second_id)) {
        return true;
      }
    }
  }

  *image_id1 = kInvalidImageId;
  *image_id2 = kInvalidImageId;
  // Reached when every candidate pair was either rejected or already tried; both ids have been
  // reset to kInvalidImageId.
  return false;
}

// Caches one accepted result. If the pair id equals last_initial_pair_id_, the stored geometry is
// reused and nothing is estimated. A rejected pair leaves the cache untouched.
bool IncrementalMapper::EstimateInitialTwoViewGeometry(
    const Options& options, const image_t image_id1, const image_t image_id2) {
  const image_pair_t pair_id = ComposePairId(image_id1, image_id2);
  if (pair_id == last_initial_pair_id_) {
    return true;
  }

  const Reconstruction& reconstruction = GetReconstruction();
  const Image& image1 = reconstruction.Image(image_id1);
  const Image& image2 = reconstruction.Image(image_id2);
  const Camera& camera1 = reconstruction.Camera(image1.CameraId());
  const Camera& camera2 = reconstruction.Camera(image2.CameraId());

  // Each match is a pair of 2D point indices, which index into the PixelsOf lists passed below.
  FeatureMatches matches;
  for (const auto& corr :
       input_.scene_graph->CorrespondencesBetweenImages(image_id1, image_id2)) {
    matches.emplace_back(corr.first, corr.second);
  }

  TwoViewGeometry geometry;
  geometry.EstimateWithRelativePose(camera1, PixelsOf(image1), camera2,
                                    PixelsOf(image2), matches,
                                    InitialTwoViewGeometryOptions(options));
  if (!IsAcceptableInitialGeometry(options, geometry)) {
    return false;
  }
  last_initial_pair_id_ = pair_id;
  last_initial_geometry_ = std::move(geometry);
  return true;
}

// Requires an empty model. Trials and the tried pair are recorded before estimation, so a rejected
// pair still counts toward init_max_reg_trials and is skipped by later searches.
bool IncrementalMapper::RegisterInitialImagePair(const Options& options,
                                                 const image_t image_id1,
                                                 const image_t image_id2) {
  Reconstruction& reconstruction = GetReconstruction();
  CHECK_EQ(reconstruction_->NumRegImages(), 0);
  CHECK(options.Check());

  initial_pair_trials_[image_id1] += 1;
  initial_pair_trials_[image_id2] += 1;
  registration_trials_[image_id1] += 1;
  registration_trials_[image_id2] += 1;
  tried_initial_pairs_.insert(ComposePairId(image_id1, image_id2));

  // Cheap right after FindInitialImagePair accepted this pair, because the cached geometry is
  // reused.
  if (!EstimateInitialTwoViewGeometry(options, image_id1, image_id2)) {
    return false;
  }

  Image& image1 = reconstruction.Image(image_id1);
  Image& image2 = reconstruction.Image(image_id2);
  // The first image fixes the world frame at identity. The second image takes the relative pose of
  // the two-view geometry, so the model's scale is that of its tvec.
  image1.SetQvec(IdentityQuaternion());
  image1.SetTvec(Eigen::Vector3d::Zero());
  image2.SetQvec(last_initial_geometry_.qvec);
  image2.SetTvec(last_initial_geometry_.tvec);

  const Eigen::Matrix3x4d proj_matrix1 =
      ProjectionMatrixFromPose(image1.Qvec(), image1.Tvec());
  const Eigen::Matrix3x4d proj_matrix2 =
      ProjectionMatrixFromPose(image2.Qvec(), image2.Tvec());
  const Eigen::Vector3d proj_center1 =
      CameraCenterFromPose(image1.Qvec(), image1.Tvec());
  const Eigen::Vector3d proj_center2 =
      CameraCenterFromPose(image2.Qvec(), image2.Tvec());

  // Each image is registered in the model, added to its camera's registered ids and counted by
  // RecordRegistration.
  for (const image_t image_id : {image_id1, image_id2}) {
    reconstruction.RegisterImage(image_id);
    reconstruction.Camera(reconstruction.Image(image_id).CameraId())
        .RegisteredImageIds()
        .insert(image_id);
    RecordRegistration(image_id);
  }

  const Camera& camera1 = reconstruction.Camera(image1.CameraId());
  const Camera& camera2 = reconstruction.Camera(image2.CameraId());
  // Every match between the two images is triangulated from normalized coordinates. Only points
  // that pass IsAcceptableInitialPoint become 3D points, each with a two-element track; rejected
  // matches get no 3D point.
  for (const auto& corr :
       input_.scene_graph->CorrespondencesBetweenImages(image_id1, image_id2)) {
    const Eigen::Vector2d point1 =
        PixelToNormalized(camera1, image1.Point2D(corr.first).XY());
    const Eigen::Vector2d point2 =
        PixelToNormalized(camera2, image2.Point2D(corr.second).XY());
    const Eigen::Vector3d xyz =
        TriangulatePoint(proj_matrix1, proj_matrix2, point1, point2);
    const double tri_angle =
        TriangulationAngle(proj_center1, proj_center2, xyz);
    if (!IsAcceptableInitialPoint(options, tri_angle,
                                  DepthOf(proj_matrix1, xyz),
                                  DepthOf(proj_matrix2, xyz))) {
      continue;
    }
    Track track;
    track.AddElement(image_id1, corr.first);
    track.AddElement(image_id2, corr.second);
    reconstruction.AddPoint3D(xyz, std::move(track));
  }
  // Returns true even when no match produced a point.
  return true;
}

}  // namespace zephal
