// Filters, statistics and normalisation of a reconstruction.

#include <glog/logging.h>

#include <Eigen/Geometry>
#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

#include "base/projection.h"
#include "base/reconstruction.h"
#include "estimators/pose.h"
#include "estimators/triangulation.h"

namespace zephal {
namespace {

// A point lies in front of a camera only when its depth exceeds this.
constexpr double kMinDepth = std::numeric_limits<double>::epsilon();

// Dots the third row of the projection matrix with (x, y, z, 1). For an [R|t] matrix this is the
// point's depth in the camera frame: the identity rotation, t = (0, 0, 3) and the point (0, 0, 1)
// give 4.
double DepthOf(const Eigen::Matrix3x4d& proj_matrix,
               const Eigen::Vector3d& xyz) {
  return proj_matrix.row(2).dot(xyz.homogeneous());
}

// Per-call cache of what every track element of an image needs from its
// pose, computed at the image's first use.
template <typename Value,
          Value (*FromPose)(const Eigen::Vector4d&, const Eigen::Vector3d&)>
class PoseCache {
 public:
  explicit PoseCache(const Reconstruction& reconstruction)
      : reconstruction_(reconstruction) {}

  // On a miss, builds the value from the image's current Qvec and Tvec and stores it. References
  // into an unordered_map stay valid when it grows, so a caller can hold one value while getting
  // another.
  const Value& Get(image_t image_id) {
    const auto it = values_.find(image_id);
    if (it != values_.end()) {
      return it->second;
    }
    const Image& image = reconstruction_.Image(image_id);
    return values_.emplace(image_id, FromPose(image.Qvec(), image.Tvec()))
        .first->second;
  }

 private:
  // Held by reference, so the cache must not outlive the reconstruction. Pose changes made after
  // an image's first Get are not seen.
  const Reconstruction& reconstruction_;
  std::unordered_map<image_t, Value> values_;
};

typedef PoseCache<Eigen::Matrix3x4d, ProjectionMatrixFromPose>
    ProjectionMatrixCache;
typedef PoseCache<Eigen::Vector3d, CameraCenterFromPose> ProjectionCenterCache;

}  // namespace

// Ids that no longer exist are skipped. A point with fewer than two track elements is deleted
// without adding to the count. Elements behind the camera count as bad without computing their
// error.
size_t Reconstruction::FilterPoints3DAboveReprojectionError(
    const double max_reproj_error,
    const std::unordered_set<point3D_t>& point3D_ids) {
  size_t num_filtered = 0;
  ProjectionMatrixCache proj_matrices(*this);
  std::vector<TrackElement> bad_track_els;

  for (const point3D_t point3D_id : point3D_ids) {
    if (!ExistsPoint3D(point3D_id)) {
      continue;
    }
    class Point3D& point3D = points3D_.at(point3D_id);
    const size_t track_length = point3D.Track().Length();
    if (track_length < 2) {
      DeletePoint3D(point3D_id);
      continue;
    }

    bad_track_els.clear();
    double reproj_error_sum = 0.0;
    for (const TrackElement& track_el : point3D.Track().Elements()) {
      const class Image& image = images_.at(track_el.image_id);
      const Eigen::Matrix3x4d& proj_matrix =
          proj_matrices.Get(track_el.image_id);
      if (DepthOf(proj_matrix, point3D.XYZ()) <= kMinDepth) {
        bad_track_els.push_back(track_el);
        continue;
      }
      const double reproj_error = ComputeReprojectionError(
          image.Point2D(track_el.point2D_idx).XY(), point3D.XYZ(), proj_matrix,
          cameras_.at(image.CameraId()));
      if (reproj_error > max_reproj_error) {
        bad_track_els.push_back(track_el);
      } else {
        reproj_error_sum += reproj_error;
      }
    }

    // Deletes the whole point when at most one good element would remain, counting its full track.
    // With length 3 and 2 bad, 3 >= 3 deletes the point and adds 3. With length 4 and 2 bad, only
    // the 2 observations are removed.
    if (bad_track_els.size() + 1 >= track_length) {
      num_filtered += track_length;
      DeletePoint3D(point3D_id);
    } else {
      num_filtered += bad_track_els.size();
      for (const TrackElement& track_el : bad_track_els) {
        DeleteObservation(track_el.image_id, track_el.point2D_idx);
      }
      // Only good elements were summed, and only they remain, so this is their mean error.
      point3D.SetError(reproj_error_sum / point3D.Track().Length());
    }
  }
  return num_filtered;
}

size_t Reconstruction::FilterPoints3DBelowTriangulationAngle(
    const double min_tri_angle,
    const std::unordered_set<point3D_t>& point3D_ids) {
  // Converts degrees to radians (π/180).
  const double min_tri_angle_rad = min_tri_angle * 0.017453292519943295;
  size_t num_filtered = 0;
  ProjectionCenterCache proj_centers(*this);

  // A point is kept when any pair of its track images sees it under at least the minimum angle. A
  // point with fewer than two elements has no pair and is deleted.
  for (const point3D_t point3D_id : point3D_ids) {
    if (!ExistsPoint3D(point3D_id)) {
      continue;
    }
    const class Point3D& point3D = points3D_.at(point3D_id);
    const std::vector<TrackElement>& track_els = point3D.Track().Elements();

    bool keep_point = false;
    for (size_t i1 = 0; i1 < track_els.size() && !keep_point; ++i1) {
      const Eigen::Vector3d& proj_center1 =
          proj_centers.Get(track_els[i1].image_id);
      // The pairs i2 < i1 visit each unordered pair once; the inner break and the outer condition
      // stop at the first pair that passes.
      for (size_t i2 = 0; i2 < i1; ++i2) {
        const Eigen::Vector3d& proj_center2 =
            proj_centers.Get(track_els[i2].image_id);
        if (TriangulationAngle(proj_center1, proj_center2, point3D.XYZ()) >=
            min_tri_angle_rad) {
          keep_point = true;
          break;
        }
      }
    }

    if (!keep_point) {
      DeletePoint3D(point3D_id);
      num_filtered += 1;
    }
  }
  return num_filtered;
}

// The reprojection pass runs first, so the angle test sees the pruned tracks. Points it deleted
// are skipped by the ExistsPoint3D check in the second pass.
size_t Reconstruction::FilterPoints3D(
    const double max_reproj_error, const double min_tri_angle,
    const std::unordered_set<point3D_t>& point3D_ids) {
  size_t num_filtered =
      FilterPoints3DAboveReprojectionError(max_reproj_error, point3D_ids);
  num_filtered +=
      FilterPoints3DBelowTriangulationAngle(min_tri_angle, point3D_ids);
  return num_filtered;
}

size_t Reconstruction::FilterPoints3DOfImages(
    const double max_reproj_error, const double min_tri_angle,
    const std::unordered_set<image_t>& image_ids) {
  // A set, so that a point seen from several of the images is filtered once.
  std::unordered_set<point3D_t> point3D_ids;
  for (const image_t image_id : image_ids) {
    for (const class Point2D& point2D : images_.at(image_id).Points2D()) {
      if (point2D.HasPoint3D()) {
        point3D_ids.insert(point2D.Point3DId());
      }
    }
  }
  return FilterPoints3D(max_reproj_error, min_tri_angle, point3D_ids);
}

size_t Reconstruction::FilterAllPoints3D(const double max_reproj_error,
                                         const double min_tri_angle) {
  return FilterPoints3D(max_reproj_error, min_tri_angle, Point3DIds());
}

// Only registered images are checked. Each observation with depth at most kMinDepth is removed and
// counted.
size_t Reconstruction::FilterObservationsBehindCamera() {
  size_t num_filtered = 0;
  for (const image_t image_id : registered_image_ids_) {
    const class Image& image = images_.at(image_id);
    const Eigen::Matrix3x4d proj_matrix =
        ProjectionMatrixFromPose(image.Qvec(), image.Tvec());
    for (point2D_t point2D_idx = 0; point2D_idx < image.NumPoints2D();
         ++point2D_idx) {
      const class Point2D& point2D = image.Point2D(point2D_idx);
      if (point2D.HasPoint3D() &&
          DepthOf(proj_matrix, points3D_.at(point2D.Point3DId()).XYZ()) <=
              kMinDepth) {
        DeleteObservation(image_id, point2D_idx);
        num_filtered += 1;
      }
    }
  }
  return num_filtered;
}

std::vector<image_t> Reconstruction::FilterImagesWithoutPoints() {
  std::vector<image_t> filtered_image_ids;
  for (const image_t image_id : registered_image_ids_) {
    const class Image& image = images_.at(image_id);
    // Every registered image must have its camera.
    static_cast<void>(cameras_.at(image.CameraId()));
    if (image.NumPoints3D() == 0) {
      filtered_image_ids.push_back(image_id);
    }
  }
  // Unregistering runs after the loop, because UnregisterImage may change registered_image_ids_,
  // which the first loop walks.
  for (const image_t image_id : filtered_image_ids) {
    UnregisterImage(image_id);
  }
  return filtered_image_ids;
}

// Counts only observations in registered images, through each image's NumPoints3D.
size_t Reconstruction::CountObservations() const {
  size_t num_observations = 0;
  for (const image_t image_id : registered_image_ids_) {
    num_observations += images_.at(image_id).NumPoints3D();
  }
  return num_observations;
}

double Reconstruction::MeanObservationsPerRegImage() const {
  if (registered_image_ids_.empty()) {
    return 0.0;
  }
  return static_cast<double>(CountObservations()) /
         registered_image_ids_.size();
}

// Registered observations divided by all points; 0 when there are no points.
double Reconstruction::MeanTrackLength() const {
  if (points3D_.empty()) {
    return 0.0;
  }
  return static_cast<double>(CountObservations()) / points3D_.size();
}

// Points without an error are left out of the mean; 0 when none has one.
double Reconstruction::MeanReprojectionError() const {
  double error_sum = 0.0;
  size_t num_valid_errors = 0;
  for (const auto& point3D : points3D_) {
    if (point3D.second.HasError()) {
      error_sum += point3D.second.Error();
      num_valid_errors += 1;
    }
  }
  return num_valid_errors == 0 ? 0.0 : error_sum / num_valid_errors;
}

// Moves and scales the model so that the box of the middle projection centres (p0 to p1 along each
// axis) is centred at the origin and has the given diagonal. Rotations are unchanged. With fewer
// than two registered images nothing happens.
void Reconstruction::Normalize(const double extent, const double p0,
                               const double p1) {
  CHECK_GT(extent, 0);
  CHECK_GE(p0, 0);
  CHECK_LE(p0, 1);
  CHECK_GE(p1, 0);
  CHECK_LE(p1, 1);
  CHECK_LE(p0, p1);

  if (registered_image_ids_.size() < 2) {
    return;
  }

  std::vector<Eigen::Vector3d> proj_centers;
  proj_centers.reserve(registered_image_ids_.size());
  // Sorted per axis on its own, in single precision.
  std::vector<float> coords[3];
  for (const image_t image_id : registered_image_ids_) {
    const class Image& image = images_.at(image_id);
    proj_centers.push_back(CameraCenterFromPose(image.Qvec(), image.Tvec()));
    for (int axis = 0; axis < 3; ++axis) {
      coords[axis].push_back(static_cast<float>(proj_centers.back()(axis)));
    }
  }
  for (std::vector<float>& axis_coords : coords) {
    std::sort(axis_coords.begin(), axis_coords.end());
  }

  const size_t num_centers = proj_centers.size();
  size_t idx0 = 0;
  size_t idx1 = num_centers - 1;
  // Percentiles apply only with more than 3 centres. With 11 centres, p0 = 0.1 and p1 = 0.9 give
  // indices 1 and 9 by truncation, and the mean is taken over the sorted values 1 to 9.
  if (num_centers > 3) {
    idx0 = static_cast<size_t>(p0 * (num_centers - 1));
    idx1 = static_cast<size_t>(p1 * (num_centers - 1));
  }

  Eigen::Vector3d bbox_min;
  Eigen::Vector3d bbox_max;
  Eigen::Vector3d mean_coord;
  for (int axis = 0; axis < 3; ++axis) {
    bbox_min(axis) = coords[axis][idx0];
    bbox_max(axis) = coords[axis][idx1];
    double sum = 0.0;
    for (size_t i = idx0; i <= idx1; ++i) {
      sum += coords[axis][i];
    }
    mean_coord(axis) = sum / (idx1 - idx0 + 1);
  }

  const double old_extent = (bbox_max - bbox_min).norm();
  // A degenerate box (all centres together) keeps scale 1, so the model is only shifted.
  const double scale = old_extent < kMinDepth ? 1.0 : extent / old_extent;

  for (size_t i = 0; i < num_centers; ++i) {
    // registered_image_ids_[i] matches proj_centers[i], since both follow the same order.
    class Image& image = images_.at(registered_image_ids_[i]);
    const Eigen::Vector3d new_center = scale * (proj_centers[i] - mean_coord);
    // With the centre c = -Rᵀt, the new translation is t = R(-c), so only the centre changes.
    image.SetTvec(RotatePointByQuaternion(image.Qvec(), -new_center));
  }
  // Points take the same shift and scale as the centres, which keeps their projections unchanged.
  for (auto& point3D : points3D_) {
    point3D.second.SetXYZ(scale * (point3D.second.XYZ() - mean_coord));
  }
}

}  // namespace zephal
