/*
 * Implements Image. A new image has no id, no camera, the identity pose and NaN priors. Its 2D
 * points are set once, and each gets a triangulated-correspondence count that starts at zero.
 * Linking a 2D point to a 3D point keeps a count of observing points, and each time a
 * correspondent gains or loses a 3D point, the per-point counts, the visible-point count and the
 * coverage pyramid move together. PrepareWithCamera sizes the pyramid to the camera's image. The
 * pose methods derive matrices and the centre from qvec and tvec.
 */
#include "base/image.h"

#include <glog/logging.h>

#include <limits>

#include "base/camera.h"
#include "base/projection.h"
#include "estimators/pose.h"

namespace zephal {
namespace {

// Levels of the coverage pyramid: 64 cells per side on the finest level.
const uint64_t kNumVisibilityPyramidLevels = 6;

}  // namespace

// The identity quaternion with zero translation makes camera coordinates equal world coordinates.
// NaN in every prior component marks the prior as absent.
Image::Image()
    : image_id_(kInvalidImageId),
      camera_id_(kInvalidCameraId),
      registered_(false),
      num_points3D_(0),
      num_observations_(0),
      num_correspondences_(0),
      num_visible_points3D_(0),
      qvec_(IdentityQuaternion()),
      tvec_(Eigen::Vector3d::Zero()),
      qvec_prior_(
          Eigen::Vector4d::Constant(std::numeric_limits<double>::quiet_NaN())),
      tvec_prior_(
          Eigen::Vector3d::Constant(std::numeric_limits<double>::quiet_NaN())) {
}

void Image::SetCameraId(const camera_t camera_id) {
  CHECK_NE(camera_id, kInvalidCameraId);
  camera_id_ = camera_id;
}

const class Point2D& Image::Point2D(const point2D_t point2D_idx) const {
  return points2D_.at(point2D_idx);
}

class Point2D& Image::Point2D(const point2D_t point2D_idx) {
  return points2D_.at(point2D_idx);
}

void Image::SetPoints2D(const std::vector<Eigen::Vector2d>& points) {
  // A second call is refused because it would throw away the existing links and counts.
  CHECK(points2D_.empty());
  points2D_.resize(points.size());
  for (size_t i = 0; i < points.size(); ++i) {
    points2D_[i].SetXY(points[i]);
  }
  // One zero count per 2D point keeps both vectors the same length, which the at() lookups in the
  // correspondence methods rely on.
  num_tri_correspondences_.assign(points.size(), 0);
}

void Image::SetPoints2D(const std::vector<class Point2D>& points) {
  CHECK(points2D_.empty());
  points2D_ = points;
  num_tri_correspondences_.assign(points.size(), 0);
}

void Image::PrepareWithCamera(const Camera& camera) {
  CHECK_EQ(camera_id_, camera.CameraId());
  // The pyramid is rebuilt empty, so any earlier coverage is discarded.
  visibility_pyramid_ = VisibilityPyramid(kNumVisibilityPyramidLevels,
                                          camera.Width(), camera.Height());
}

void Image::ReleaseVisibilityPyramid() {
  visibility_pyramid_ = VisibilityPyramid();
}

void Image::LinkPoint2DToPoint3D(const point2D_t point2D_idx,
                                 const point3D_t point3D_id) {
  CHECK_NE(point3D_id, kInvalidPoint3DId);
  // at() throws std::out_of_range before any count changes, so a bad index leaves num_points3D_ as
  // it was.
  class Point2D& point2D = points2D_.at(point2D_idx);
  // Only a previously unlinked point adds to the count: linking point 0 to 10 and then to 11
  // counts once.
  if (!point2D.HasPoint3D()) {
    num_points3D_ += 1;
  }
  point2D.SetPoint3DId(point3D_id);
}

void Image::UnlinkPoint2D(const point2D_t point2D_idx) {
  class Point2D& point2D = points2D_.at(point2D_idx);
  // Unlinking a point that observes nothing leaves the count alone, so the count cannot drop below
  // the number of linked points.
  if (!point2D.HasPoint3D()) {
    return;
  }
  point2D.SetPoint3DId(kInvalidPoint3DId);
  num_points3D_ -= 1;
}

bool Image::ObservesPoint3D(const point3D_t point3D_id) const {
  for (const class Point2D& point2D : points2D_) {
    if (point2D.Point3DId() == point3D_id) {
      return true;
    }
  }
  return false;
}

void Image::AddTriangulatedCorrespondence(const point2D_t point2D_idx) {
  // Both lookups use at() before anything changes, so an out-of-range index throws and leaves the
  // counts and the pyramid untouched.
  const class Point2D& point2D = points2D_.at(point2D_idx);
  point2D_t& count = num_tri_correspondences_.at(point2D_idx);
  count += 1;
  // The visible count rises only when a point's count goes from 0 to 1; two additions to one point
  // give count 2 but only one visible point.
  if (count == 1) {
    num_visible_points3D_ += 1;
  }
  // Repeated additions also go into the pyramid, so the pyramid stays in step with the per-point
  // count.
  visibility_pyramid_.AddPoint(point2D.X(), point2D.Y());
}

void Image::RemoveTriangulatedCorrespondence(const point2D_t point2D_idx) {
  const class Point2D& point2D = points2D_.at(point2D_idx);
  point2D_t& count = num_tri_correspondences_.at(point2D_idx);
  // Removing more than was added would wrap the unsigned count around.
  CHECK_GT(count, 0);
  count -= 1;
  // The visible count falls only when a point's count drops from 1 to 0.
  if (count == 0) {
    num_visible_points3D_ -= 1;
  }
  visibility_pyramid_.RemovePoint(point2D.X(), point2D.Y());
}

void Image::NormalizeRotation() { qvec_ = NormalizeQuaternion(qvec_); }

Eigen::Matrix3x4d Image::ProjectionMatrix() const {
  return ProjectionMatrixFromPose(qvec_, tvec_);
}

Eigen::Matrix3x4d Image::InverseProjectionMatrix() const {
  return InvertProjectionMatrix(ProjectionMatrix());
}

Eigen::Matrix3d Image::RotationMatrix() const {
  return RotationMatrixFromQuaternion(qvec_);
}

Eigen::Vector3d Image::ProjectionCenter() const {
  // -R^T·t is the world point whose camera coordinates are zero.
  return CameraCenterFromPose(qvec_, tvec_);
}

Eigen::Vector3d Image::ViewingDirection() const {
  // Row 2 of the world-to-camera R equals column 2 of R^T, which is where the camera's z axis
  // lands in world coordinates.
  return RotationMatrix().row(2);
}

}  // namespace zephal
