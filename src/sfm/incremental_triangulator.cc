/*
 * Triangulates 3D points for registered images of a Reconstruction from the scene graph's
 * correspondences, and extends, merges and completes existing tracks. Each public entry point
 * checks the options and clears merge_trials_; Find gathers the registered correspondents of a 2D
 * point as CorrData, Continue attaches an untriangulated observation to the best-fitting existing
 * point, and Create robustly triangulates a new point from untriangulated observations and retries
 * on the rest. MergeTrack and CompleteTrack act on one existing point and run over id sets through
 * ForEachPoint. Every point created, extended or merged is added to modified_point3D_ids_, which
 * ModifiedPoints3D prunes of ids that no longer exist; re_num_trials_ is not reset by ClearCaches.
 */
#include "sfm/incremental_triangulator.h"

#include <glog/logging.h>

#include <Eigen/Geometry>
#include <iostream>
#include <limits>
#include <utility>

#include "base/pair_id.h"
#include "base/projection.h"
#include "estimators/pose.h"
#include "estimators/robust_triangulation.h"
#include "util/math.h"
#include "util/option_check.h"

namespace zephal {
namespace {

// Degrees-to-radians factor, pi / 180.
constexpr double kDegToRad = 0.017453292519943295;

// Tracks of at most this many observations try every pair of them.
constexpr size_t kMaxTrackLengthForAllPairs = 15;

// Depth is the third row of P times the homogeneous point; it must exceed machine epsilon, so a
// point on the image plane counts as behind.
bool HasPointPositiveDepth(const Eigen::Matrix3x4d& proj_matrix,
                           const Eigen::Vector3d& xyz) {
  return proj_matrix.row(2).dot(xyz.homogeneous()) >
         std::numeric_limits<double>::epsilon();
}

// Whether `xyz` lies in front of the image and reprojects within
// `max_reproj_error` pixels of the 2D point (exactly the limit passes).
bool ReprojectsWithin(const Eigen::Vector3d& xyz,
                      const Eigen::Matrix3x4d& proj_matrix,
                      const Camera& camera, const Eigen::Vector2d& point2D,
                      const double max_reproj_error) {
  // Depth is checked first because a point behind the camera can still project close to the
  // observation.
  if (!HasPointPositiveDepth(proj_matrix, xyz)) {
    return false;
  }
  return (ProjectToImage(xyz, proj_matrix, camera) - point2D).norm() <=
         max_reproj_error;
}

// The robust triangulation of a new point from `num_observations`
// candidates; `max_error` in the residual's unit (radians or pixels).
TriangulationOptions NewPointOptions(
    const IncrementalTriangulator::Options& options,
    const TriangulationEstimator::ResidualType residual_type,
    const double max_error, const size_t num_observations) {
  TriangulationOptions tri_options;
  tri_options.min_tri_angle = options.min_angle * kDegToRad;
  tri_options.residual_type = residual_type;
  // The tracks printed, the input of every robust triangulation too.
  tri_options.print_input = options.print_tracks;
  tri_options.ransac_options.max_error = max_error;
  tri_options.ransac_options.min_inlier_ratio = 0.02;
  tri_options.ransac_options.confidence = 0.9999;
  tri_options.ransac_options.max_num_trials = 10000;
  // For a track of at most 15 observations the minimum trial count is the number of pairs, e.g. 5
  // observations give C(5, 2) = 10 trials; longer tracks set no minimum and leave the count to the
  // confidence and the 10000 cap.
  tri_options.ransac_options.min_num_trials =
      num_observations <= kMaxTrackLengthForAllPairs
          ? BinomialCoefficient(num_observations, 2)
          : 0;
  return tri_options;
}

// Fills two arrays index-aligned with corrs_data; both pixel and normalized coordinates are given,
// since the residual may be measured in pixels or as an angle.
void MakeTriangulationData(
    const std::vector<IncrementalTriangulator::CorrData>& corrs_data,
    std::vector<TriangulationEstimator::PointData>* point_data,
    std::vector<TriangulationEstimator::PoseData>* pose_data) {
  // Resizing to the track's size lets callers reuse the buffers across tracks of different length.
  point_data->resize(corrs_data.size());
  pose_data->resize(corrs_data.size());
  for (size_t i = 0; i < corrs_data.size(); ++i) {
    const IncrementalTriangulator::CorrData& corr_data = corrs_data[i];
    (*point_data)[i].point = corr_data.point2D->XY();
    (*point_data)[i].point_normalized =
        corr_data.camera->PixelToNormalized(corr_data.point2D->XY());
    (*pose_data)[i].proj_matrix = corr_data.proj_matrix;
    (*pose_data)[i].proj_center =
        CameraCenterFromPose(corr_data.image->Qvec(), corr_data.image->Tvec());
    (*pose_data)[i].camera = corr_data.camera;
  }
}

void PrintTrack(
    const std::vector<IncrementalTriangulator::CorrData>& corrs_data) {
  // One line: the observation count, then each observation's image id.
  std::cout << corrs_data.size() << " ";
  for (const IncrementalTriangulator::CorrData& corr_data : corrs_data) {
    std::cout << corr_data.image_id << " ";
  }
  std::cout << std::endl;
}

}  // namespace

bool IncrementalTriangulator::Options::Check() const {
  // Transitivities and trial counts may be zero, every error limit and min_angle must be positive,
  // and re_min_ratio lies in [0, 1].
  CHECK_OPTION_GE(max_transitivity, 0);
  CHECK_OPTION_GT(create_max_angle_error, 0);
  CHECK_OPTION_GT(continue_max_angle_error, 0);
  CHECK_OPTION_GT(merge_max_reproj_error, 0);
  CHECK_OPTION_GT(complete_max_reproj_error, 0);
  CHECK_OPTION_GE(complete_max_transitivity, 0);
  CHECK_OPTION_GT(re_max_angle_error, 0);
  CHECK_OPTION_GE(re_min_ratio, 0);
  CHECK_OPTION_LE(re_min_ratio, 1);
  CHECK_OPTION_GE(re_max_trials, 0);
  CHECK_OPTION_GT(min_angle, 0);
  return true;
}

// Aborts on a null scene graph or reconstruction; CorrData later points into the reconstruction,
// so it must outlive the calls that use them.
IncrementalTriangulator::IncrementalTriangulator(const SceneGraph* scene_graph,
                                                 Reconstruction* reconstruction)
    : scene_graph_(CHECK_NOTNULL(scene_graph)),
      reconstruction_(CHECK_NOTNULL(reconstruction)) {}

// Returns the number of observations added: 1 per observation Continue attaches plus the track
// length of each point Create adds.
size_t IncrementalTriangulator::TriangulateImage(const Options& options,
                                                 const image_t image_id) {
  CHECK(options.Check());
  // Merge trials are per call; an unregistered image returns 0 before any work.
  ClearCaches();

  const Image& image = reconstruction_->Image(image_id);
  if (!image.IsRegistered()) {
    return 0;
  }

  size_t num_tris = 0;
  std::vector<CorrData> corrs_data;
  for (point2D_t point2D_idx = 0; point2D_idx < image.NumPoints2D();
       ++point2D_idx) {
    // Correspondents in unregistered images are already dropped, and the return counts those that
    // observe a 3D point.
    const size_t num_triangulated =
        Find(image_id, point2D_idx, options.max_transitivity, &corrs_data);
    if (corrs_data.empty()) {
      continue;
    }

    // CorrData's point2D pointer reads the live 2D point, so once Continue attaches the reference,
    // Create below sees it as triangulated and leaves it out.
    const CorrData ref_corr_data = MakeCorrData(image_id, point2D_idx);
    // Continue only has candidates when some correspondent already observes a point.
    if (num_triangulated > 0) {
      num_tris += Continue(options, ref_corr_data, corrs_data);
    }
    // Also when the reference has a point by now: its untriangulated
    // correspondents may still form one of their own.
    corrs_data.push_back(ref_corr_data);
    num_tris += Create(options, corrs_data);
  }
  return num_tris;
}

// Extends the tracks of the image's triangulated points, and triangulates a new point only where
// no registered correspondent observes one, with a reprojection limit in pixels instead of an
// angle.
size_t IncrementalTriangulator::CompleteImage(const Options& options,
                                              const image_t image_id) {
  CHECK(options.Check());
  ClearCaches();

  const Image& image = reconstruction_->Image(image_id);
  if (!image.IsRegistered()) {
    return 0;
  }

  size_t num_tris = 0;
  std::vector<CorrData> corrs_data;
  std::vector<TriangulationEstimator::PointData> point_data;
  std::vector<TriangulationEstimator::PoseData> pose_data;
  for (point2D_t point2D_idx = 0; point2D_idx < image.NumPoints2D();
       ++point2D_idx) {
    const Point2D& point2D = image.Point2D(point2D_idx);
    if (point2D.HasPoint3D()) {
      // An observation with a point goes to CompleteTrack, which adds its unobserved
      // correspondents to that point.
      num_tris += CompleteTrack(options, point2D.Point3DId());
      continue;
    }
    if (options.ignore_two_view_tracks &&
        scene_graph_->IsTwoViewPoint(image_id, point2D_idx)) {
      continue;
    }

    const size_t num_triangulated =
        Find(image_id, point2D_idx, options.max_transitivity, &corrs_data);
    // Unlike TriangulateImage, nothing is continued here and no retry on leftover observations
    // follows.
    if (num_triangulated > 0 || corrs_data.empty()) {
      continue;
    }
    corrs_data.push_back(MakeCorrData(image_id, point2D_idx));

    // The buffers are reused from the previous 2D point; MakeTriangulationData resizes them to
    // this track.
    MakeTriangulationData(corrs_data, &point_data, &pose_data);
    const TriangulationOptions tri_options =
        NewPointOptions(options, TriangulationEstimator::REPROJECTION_ERROR,
                        options.complete_max_reproj_error, corrs_data.size());
    // The mask is index-aligned with corrs_data and marks which observations join the point.
    std::vector<char> inlier_mask;
    Eigen::Vector3d xyz;
    if (RobustTriangulate(tri_options, point_data, pose_data, &inlier_mask,
                          &xyz)) {
      num_tris += AddPointOfInliers(corrs_data, inlier_mask, xyz);
    }
  }
  return num_tris;
}

// Both apply CompleteTrack to each id in turn; ids that no longer exist add 0.
size_t IncrementalTriangulator::CompleteTracks(
    const Options& options, const std::unordered_set<point3D_t>& point3D_ids) {
  return ForEachPoint(options, point3D_ids,
                      &IncrementalTriangulator::CompleteTrack);
}

size_t IncrementalTriangulator::CompleteAllTracks(const Options& options) {
  return CompleteTracks(options, reconstruction_->Point3DIds());
}

// Each id is tried in turn; an id already merged away earlier in the walk fails MergeTrack's
// existence check and adds 0.
size_t IncrementalTriangulator::MergeTracks(
    const Options& options, const std::unordered_set<point3D_t>& point3D_ids) {
  return ForEachPoint(options, point3D_ids,
                      &IncrementalTriangulator::MergeTrack);
}

size_t IncrementalTriangulator::MergeAllTracks(const Options& options) {
  return MergeTracks(options, reconstruction_->Point3DIds());
}

// Revisits image pairs with a low share of triangulated correspondences, both images registered
// and trials left, continuing with the looser re_max_angle_error and creating two-view points.
size_t IncrementalTriangulator::Retriangulate(const Options& options) {
  CHECK(options.Check());
  ClearCaches();

  Options re_options = options;
  // Only Continue reads the looser angle; Create below is given the unchanged options.
  re_options.continue_max_angle_error = options.re_max_angle_error;

  // The walk adds points, and the model's pair table may gain entries while
  // it does; so walk a list of the pairs and read each one's counts live.
  std::vector<image_pair_t> pair_ids;
  pair_ids.reserve(reconstruction_->ImagePairs().size());
  for (const auto& image_pair : reconstruction_->ImagePairs()) {
    pair_ids.push_back(image_pair.first);
  }

  size_t num_tris = 0;
  for (const image_pair_t pair_id : pair_ids) {
    const Reconstruction::ImagePairStat& stat =
        reconstruction_->ImagePairs().at(pair_id);
    // stat.first over stat.second, e.g. 30 of 100 gives 0.3, which is revisited only when
    // re_min_ratio exceeds 0.3.
    const double tri_ratio =
        static_cast<double>(stat.first) / static_cast<double>(stat.second);
    if (tri_ratio >= options.re_min_ratio) {
      continue;
    }

    image_t image_id1;
    image_t image_id2;
    SplitPairId(pair_id, &image_id1, &image_id2);
    const Image& image1 = reconstruction_->Image(image_id1);
    if (!image1.IsRegistered()) {
      continue;
    }
    const Image& image2 = reconstruction_->Image(image_id2);
    if (!image2.IsRegistered()) {
      continue;
    }

    // operator[] creates a zero count on a pair's first visit, and ClearCaches leaves it, so the
    // count accumulates over calls.
    int& num_re_trials = re_num_trials_[pair_id];
    if (num_re_trials >= options.re_max_trials) {
      continue;
    }
    // Counted before the attempt, whether or not it adds anything.
    num_re_trials += 1;

    for (const auto& corr :
         scene_graph_->CorrespondencesBetweenImages(image_id1, image_id2)) {
      const Point2D& point2D1 = image1.Point2D(corr.first);
      const Point2D& point2D2 = image2.Point2D(corr.second);
      // Both sides already triangulated: nothing to attach or create.
      if (point2D1.HasPoint3D() && point2D2.HasPoint3D()) {
        continue;
      }
      const CorrData corr_data1 = MakeCorrData(image_id1, corr.first);
      const CorrData corr_data2 = MakeCorrData(image_id2, corr.second);
      // Exactly one side triangulated: try attaching the other side's observation to that point.
      if (point2D1.HasPoint3D()) {
        if (options.retriangulate_continue) {
          num_tris += Continue(re_options, corr_data2, {corr_data1});
        }
      } else if (point2D2.HasPoint3D()) {
        if (options.retriangulate_continue) {
          num_tris += Continue(re_options, corr_data1, {corr_data2});
        }
      } else if (options.retriangulate_create) {
        num_tris += Create(options, {corr_data1, corr_data2});
      }
    }
  }
  return num_tris;
}

// Non-const because ids of points that no longer exist are erased before the set is returned.
const std::unordered_set<point3D_t>&
IncrementalTriangulator::ModifiedPoints3D() {
  for (auto it = modified_point3D_ids_.begin();
       it != modified_point3D_ids_.end();) {
    if (reconstruction_->ExistsPoint3D(*it)) {
      ++it;
    } else {
      it = modified_point3D_ids_.erase(it);
    }
  }
  return modified_point3D_ids_;
}

void IncrementalTriangulator::ClearModifiedPoints3D() {
  modified_point3D_ids_.clear();
}

// The pointers refer into the reconstruction, while the projection matrix is computed from the
// image's pose at this moment and does not follow later pose changes.
IncrementalTriangulator::CorrData IncrementalTriangulator::MakeCorrData(
    const image_t image_id, const point2D_t point2D_idx) const {
  CorrData corr_data;
  corr_data.image_id = image_id;
  corr_data.point2D_idx = point2D_idx;
  corr_data.image = &reconstruction_->Image(image_id);
  corr_data.camera = &reconstruction_->Camera(corr_data.image->CameraId());
  corr_data.point2D = &corr_data.image->Point2D(point2D_idx);
  corr_data.proj_matrix = ProjectionMatrixFromPose(corr_data.image->Qvec(),
                                                   corr_data.image->Tvec());
  return corr_data;
}

size_t IncrementalTriangulator::Find(const image_t image_id,
                                     const point2D_t point2D_idx,
                                     const int transitivity,
                                     std::vector<CorrData>* corrs_data) const {
  // Transitivity is the depth of correspondence chains followed in the scene graph.
  const std::vector<Correspondence> corrs =
      scene_graph_->CollectTransitiveCorrespondences(
          image_id, point2D_idx, static_cast<uint64_t>(transitivity));

  // Cleared so the caller's buffer holds only this 2D point's correspondents.
  corrs_data->clear();
  corrs_data->reserve(corrs.size());
  size_t num_triangulated = 0;
  for (const Correspondence& corr : corrs) {
    if (!reconstruction_->Image(corr.image_id).IsRegistered()) {
      continue;
    }
    corrs_data->push_back(MakeCorrData(corr.image_id, corr.point2D_idx));
    if (corrs_data->back().point2D->HasPoint3D()) {
      num_triangulated += 1;
    }
  }
  return num_triangulated;
}

size_t IncrementalTriangulator::Create(
    const Options& options, const std::vector<CorrData>& corrs_data) {
  std::vector<CorrData> create_corrs_data;
  create_corrs_data.reserve(corrs_data.size());
  // Only observations without a point may join a new one.
  for (const CorrData& corr_data : corrs_data) {
    if (!corr_data.point2D->HasPoint3D()) {
      create_corrs_data.push_back(corr_data);
    }
  }

  // A point needs at least two views.
  if (create_corrs_data.size() < 2) {
    return 0;
  }
  // Checked on the first observation alone, since a two-view track has only the one pair.
  if (options.ignore_two_view_tracks && create_corrs_data.size() == 2 &&
      scene_graph_->IsTwoViewPoint(create_corrs_data[0].image_id,
                                   create_corrs_data[0].point2D_idx)) {
    return 0;
  }

  std::vector<TriangulationEstimator::PointData> point_data;
  std::vector<TriangulationEstimator::PoseData> pose_data;
  MakeTriangulationData(create_corrs_data, &point_data, &pose_data);
  if (options.print_tracks) {
    PrintTrack(create_corrs_data);
  }

  const TriangulationOptions tri_options = NewPointOptions(
      options, TriangulationEstimator::ANGULAR_ERROR,
      options.create_max_angle_error * kDegToRad, create_corrs_data.size());
  std::vector<char> inlier_mask;
  Eigen::Vector3d xyz;
  if (!RobustTriangulate(tri_options, point_data, pose_data, &inlier_mask,
                         &xyz)) {
    return 0;
  }

  const size_t track_length =
      AddPointOfInliers(create_corrs_data, inlier_mask, xyz);
  size_t num_tris = track_length;
  // The inliers have their point now and drop out of the retry, which gives
  // the remaining observations a second chance.
  if (create_corrs_data.size() - track_length >= 3) {
    num_tris += Create(options, create_corrs_data);
  }
  return num_tris;
}

size_t IncrementalTriangulator::Continue(
    const Options& options, const CorrData& ref_corr_data,
    const std::vector<CorrData>& corrs_data) {
  // An observation that already has a point is left alone.
  if (ref_corr_data.point2D->HasPoint3D()) {
    return 0;
  }

  double best_angle_error = std::numeric_limits<double>::max();
  point3D_t best_point3D_id = kInvalidPoint3DId;
  for (const CorrData& corr_data : corrs_data) {
    if (!corr_data.point2D->HasPoint3D()) {
      continue;
    }
    const point3D_t point3D_id = corr_data.point2D->Point3DId();
    const Eigen::Vector3d& xyz = reconstruction_->Point3D(point3D_id).XYZ();
    // Candidates behind the reference camera cannot be the point it sees.
    if (!HasPointPositiveDepth(ref_corr_data.proj_matrix, xyz)) {
      continue;
    }
    const double angle_error =
        ComputeAngularError(ref_corr_data.point2D->XY(), xyz,
                            ref_corr_data.proj_matrix, *ref_corr_data.camera);
    // Strictly smaller, so that the earlier of equal candidates stays.
    if (angle_error < best_angle_error) {
      best_angle_error = angle_error;
      best_point3D_id = point3D_id;
    }
  }

  // No candidate, or a best error above continue_max_angle_error degrees, attaches nothing; an
  // error exactly at the limit is accepted.
  if (best_point3D_id == kInvalidPoint3DId ||
      best_angle_error > options.continue_max_angle_error * kDegToRad) {
    return 0;
  }

  reconstruction_->AddObservation(
      best_point3D_id,
      TrackElement(ref_corr_data.image_id, ref_corr_data.point2D_idx));
  modified_point3D_ids_.insert(best_point3D_id);
  return 1;
}

// Tries each pair of distinct points linked by a correspondence once per call, recorded both ways
// in merge_trials_, at their track-length-weighted mean; a merge is kept only if every observation
// of both tracks reprojects within merge_max_reproj_error. The merged point is then merged
// further, and the length of the last merged track is returned, e.g. 3 + 2 = 5 and then 5 + 4 = 9
// returns 9; 0 means no merge.
size_t IncrementalTriangulator::MergeTrack(const Options& options,
                                           const point3D_t point3D_id) {
  if (!reconstruction_->ExistsPoint3D(point3D_id)) {
    return 0;
  }

  const Point3D& point3D = reconstruction_->Point3D(point3D_id);
  for (const TrackElement& track_el : point3D.Track().Elements()) {
    for (const Correspondence& corr : scene_graph_->FindCorrespondences(
             track_el.image_id, track_el.point2D_idx)) {
      const Image& corr_image = reconstruction_->Image(corr.image_id);
      if (!corr_image.IsRegistered()) {
        continue;
      }
      const Point2D& corr_point2D = corr_image.Point2D(corr.point2D_idx);
      // Correspondents without a point, or already of this point, have nothing to merge.
      if (!corr_point2D.HasPoint3D() ||
          corr_point2D.Point3DId() == point3D_id) {
        continue;
      }

      const point3D_t other_point3D_id = corr_point2D.Point3DId();
      std::unordered_set<point3D_t>& tried = merge_trials_[point3D_id];
      if (tried.count(other_point3D_id) > 0) {
        continue;
      }
      tried.insert(other_point3D_id);
      merge_trials_[other_point3D_id].insert(point3D_id);

      const Point3D& other_point3D = reconstruction_->Point3D(other_point3D_id);
      const double length1 = static_cast<double>(point3D.Track().Length());
      const double length2 =
          static_cast<double>(other_point3D.Track().Length());
      // Weighted by track length, e.g. lengths 3 and 1 at x = 0 and x = 4 give x = (0 + 4) / 4 =
      // 1.
      const Eigen::Vector3d merged_xyz =
          (length1 * point3D.XYZ() + length2 * other_point3D.XYZ()) /
          (length1 + length2);

      bool merge_success = true;
      for (const Track* track : {&point3D.Track(), &other_point3D.Track()}) {
        for (const TrackElement& test_track_el : track->Elements()) {
          const Image& test_image =
              reconstruction_->Image(test_track_el.image_id);
          if (!ReprojectsWithin(
                  merged_xyz, test_image.ProjectionMatrix(),
                  reconstruction_->Camera(test_image.CameraId()),
                  test_image.Point2D(test_track_el.point2D_idx).XY(),
                  options.merge_max_reproj_error)) {
            merge_success = false;
            break;
          }
        }
        if (!merge_success) {
          break;
        }
      }
      if (!merge_success) {
        continue;
      }

      // Computed before MergePoints3D, while both points can still be read.
      const size_t merged_length =
          point3D.Track().Length() + other_point3D.Track().Length();
      // Both points are gone after this; nothing of them is read again.
      const point3D_t merged_point3D_id =
          reconstruction_->MergePoints3D(point3D_id, other_point3D_id);
      modified_point3D_ids_.erase(point3D_id);
      modified_point3D_ids_.erase(other_point3D_id);
      modified_point3D_ids_.insert(merged_point3D_id);

      // Returns at once, since the loops above walk the track of a point that no longer exists.
      const size_t num_merged_further = MergeTrack(options, merged_point3D_id);
      return num_merged_further == 0 ? merged_length : num_merged_further;
    }
  }
  return 0;
}

// Walks correspondences breadth-first up to complete_max_transitivity hops from the track, adding
// each untriangulated 2D point of a registered image onto which the point reprojects within
// complete_max_reproj_error; a transitivity of 0 adds nothing.
size_t IncrementalTriangulator::CompleteTrack(const Options& options,
                                              const point3D_t point3D_id) {
  if (!reconstruction_->ExistsPoint3D(point3D_id) ||
      options.complete_max_transitivity <= 0) {
    return 0;
  }

  const Point3D& point3D = reconstruction_->Point3D(point3D_id);
  size_t num_completed = 0;
  // A copy, because AddObservation changes the track while the walk runs.
  std::vector<TrackElement> queue = point3D.Track().Elements();
  const int max_transitivity = options.complete_max_transitivity;
  for (int transitivity = 0; transitivity < max_transitivity; ++transitivity) {
    if (queue.empty()) {
      break;
    }
    const std::vector<TrackElement> pass = std::move(queue);
    // A moved-from vector has an unspecified state; clear makes it empty before the next hop is
    // queued.
    queue.clear();

    for (const TrackElement& queue_el : pass) {
      for (const Correspondence& corr : scene_graph_->FindCorrespondences(
               queue_el.image_id, queue_el.point2D_idx)) {
        const Image& image = reconstruction_->Image(corr.image_id);
        if (!image.IsRegistered()) {
          continue;
        }
        const Point2D& point2D = image.Point2D(corr.point2D_idx);
        // A 2D point that already observes any point, this one included, is skipped, so no
        // observation is added twice.
        if (point2D.HasPoint3D()) {
          continue;
        }
        if (!ReprojectsWithin(point3D.XYZ(), image.ProjectionMatrix(),
                              reconstruction_->Camera(image.CameraId()),
                              point2D.XY(),
                              options.complete_max_reproj_error)) {
          continue;
        }

        reconstruction_->AddObservation(
            point3D_id, TrackElement(corr.image_id, corr.point2D_idx));
        modified_point3D_ids_.insert(point3D_id);
        num_completed += 1;
        // The last hop queues nothing, since no pass follows it; e.g. with 2 hops, observations
        // found in the first pass seed the second and those of the second are not queued.
        if (transitivity < max_transitivity - 1) {
          queue.emplace_back(corr.image_id, corr.point2D_idx);
        }
      }
    }
  }
  return num_completed;
}

size_t IncrementalTriangulator::ForEachPoint(
    const Options& options, const std::unordered_set<point3D_t>& point3D_ids,
    const TrackStep step) {
  CHECK(options.Check());
  ClearCaches();

  size_t total = 0;
  for (const point3D_t point3D_id : point3D_ids) {
    // Calls the member function through the pointer and sums what each call returns.
    total += (this->*step)(options, point3D_id);
  }
  return total;
}

// Builds the track from the masked observations, adds the point and returns the track's length;
// inlier_mask must have an entry for every element of corrs_data.
size_t IncrementalTriangulator::AddPointOfInliers(
    const std::vector<CorrData>& corrs_data,
    const std::vector<char>& inlier_mask, const Eigen::Vector3d& xyz) {
  Track track;
  track.Reserve(corrs_data.size());
  for (size_t i = 0; i < corrs_data.size(); ++i) {
    if (inlier_mask[i]) {
      track.AddElement(corrs_data[i].image_id, corrs_data[i].point2D_idx);
    }
  }
  const size_t track_length = track.Length();
  const point3D_t point3D_id =
      reconstruction_->AddPoint3D(xyz, std::move(track));
  modified_point3D_ids_.insert(point3D_id);
  return track_length;
}

// Only merge trials are cleared; re_num_trials_ and the modified points are kept.
void IncrementalTriangulator::ClearCaches() { merge_trials_.clear(); }

}  // namespace zephal
