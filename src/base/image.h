#ifndef ZEPHAL_BASE_IMAGE_H_
#define ZEPHAL_BASE_IMAGE_H_

// One photograph as the mapper sees it: id, name and camera, registration,
// pose, position prior, its 2D feature points with their links to 3D points,
// and the counters and coverage pyramid that the choice of the next image to
// register reads.
//
// The pose (qvec, tvec) maps a world point X to camera coordinates
// R(qvec)·X + tvec; the camera looks along +z with x to the right and y
// downwards in the image. The counters are kept consistent by the
// reconstruction that edits the image, not by the image itself.

#include <Eigen/Core>
#include <string>
#include <vector>

#include "base/point2d.h"
#include "estimators/visibility_pyramid.h"
#include "util/types.h"

namespace zephal {

class Camera;

class Image {
 public:
  Image();

  image_t ImageId() const { return image_id_; }
  void SetImageId(image_t image_id) { image_id_ = image_id; }

  // The photograph's path as the engine read it.
  const std::string& Name() const { return name_; }
  void SetName(const std::string& name) { name_ = name; }

  camera_t CameraId() const { return camera_id_; }
  void SetCameraId(camera_t camera_id);
  bool HasCamera() const { return camera_id_ != kInvalidCameraId; }

  bool IsRegistered() const { return registered_; }
  void SetRegistered(bool registered) { registered_ = registered; }

  point2D_t NumPoints2D() const {
    return static_cast<point2D_t>(points2D_.size());
  }
  // How many 2D points observe a 3D point.
  point2D_t NumPoints3D() const { return num_points3D_; }
  // How many 2D points have at least one correspondence in the scene graph.
  point2D_t NumObservations() const { return num_observations_; }
  void SetNumObservations(point2D_t num_observations) {
    num_observations_ = num_observations;
  }
  // How many correspondences the 2D points have in the scene graph in all.
  point2D_t NumCorrespondences() const { return num_correspondences_; }
  void SetNumCorrespondences(point2D_t num_correspondences) {
    num_correspondences_ = num_correspondences;
  }
  // How many 2D points have a correspondent that observes a 3D point.
  point2D_t NumVisiblePoints3D() const { return num_visible_points3D_; }
  // Per 2D point: how many of its correspondents observe a 3D point.
  const std::vector<point2D_t>& NumTriCorrespondences() const {
    return num_tri_correspondences_;
  }

  // Coverage of the image by the 2D points that have a triangulated
  // correspondent; empty until the image is prepared with its camera.
  const VisibilityPyramid& Point3DVisibilityPyramid() const {
    return visibility_pyramid_;
  }
  uint64_t Point3DVisibilityScore() const {
    return visibility_pyramid_.Score();
  }

  const Eigen::Vector4d& Qvec() const { return qvec_; }
  Eigen::Vector4d& Qvec() { return qvec_; }
  double Qvec(int idx) const { return qvec_(idx); }
  double& Qvec(int idx) { return qvec_(idx); }
  void SetQvec(const Eigen::Vector4d& qvec) { qvec_ = qvec; }

  const Eigen::Vector3d& Tvec() const { return tvec_; }
  Eigen::Vector3d& Tvec() { return tvec_; }
  double Tvec(int idx) const { return tvec_(idx); }
  double& Tvec(int idx) { return tvec_(idx); }
  void SetTvec(const Eigen::Vector3d& tvec) { tvec_ = tvec; }

  // Rotation prior; NaN when absent (no stage sets it).
  const Eigen::Vector4d& QvecPrior() const { return qvec_prior_; }
  void SetQvecPrior(const Eigen::Vector4d& qvec) { qvec_prior_ = qvec; }
  // Position prior (GPS latitude, longitude in decimal degrees, altitude);
  // all three NaN when absent.
  const Eigen::Vector3d& TvecPrior() const { return tvec_prior_; }
  void SetTvecPrior(const Eigen::Vector3d& tvec) { tvec_prior_ = tvec; }

  const std::vector<class Point2D>& Points2D() const { return points2D_; }
  // Throws std::out_of_range for an index past the end.
  const class Point2D& Point2D(point2D_t point2D_idx) const;
  class Point2D& Point2D(point2D_t point2D_idx);

  // Gives the image its 2D points, once: positions without 3D points, or
  // records copied as they are (their 3D point ids included, the 3D point
  // count untouched).
  void SetPoints2D(const std::vector<Eigen::Vector2d>& points);
  void SetPoints2D(const std::vector<class Point2D>& points);

  // Builds an empty coverage pyramid over the camera's image size. The
  // camera must be the image's own.
  void PrepareWithCamera(const Camera& camera);
  // Replaces the pyramid by an empty one, releasing its memory.
  void ReleaseVisibilityPyramid();

  // The 2D point observes `point3D_id` from now on (replacing an earlier
  // link without changing the count).
  void LinkPoint2DToPoint3D(point2D_t point2D_idx, point3D_t point3D_id);
  void UnlinkPoint2D(point2D_t point2D_idx);
  // Linear scan of the 2D points.
  bool ObservesPoint3D(point3D_t point3D_id) const;

  // One more (or one fewer) scene-graph correspondent of the 2D point
  // observes a 3D point. The pyramid counts every such event, so a point
  // leaves it only after as many removals as additions.
  void AddTriangulatedCorrespondence(point2D_t point2D_idx);
  void RemoveTriangulatedCorrespondence(point2D_t point2D_idx);

  // Normalises the quaternion (a zero quaternion becomes the identity).
  void NormalizeRotation();

  // [R | t], world to camera.
  Eigen::Matrix3x4d ProjectionMatrix() const;
  // [R^T | -R^T·t], camera to world.
  Eigen::Matrix3x4d InverseProjectionMatrix() const;
  Eigen::Matrix3d RotationMatrix() const;
  // -R^T·t.
  Eigen::Vector3d ProjectionCenter() const;
  // The camera's z axis in world coordinates.
  Eigen::Vector3d ViewingDirection() const;

 private:
  image_t image_id_;
  std::string name_;
  camera_t camera_id_;
  bool registered_;
  point2D_t num_points3D_;
  point2D_t num_observations_;
  point2D_t num_correspondences_;
  point2D_t num_visible_points3D_;
  Eigen::Vector4d qvec_;
  Eigen::Vector3d tvec_;
  Eigen::Vector4d qvec_prior_;
  Eigen::Vector3d tvec_prior_;
  std::vector<class Point2D> points2D_;
  std::vector<point2D_t> num_tri_correspondences_;
  VisibilityPyramid visibility_pyramid_;
};

}  // namespace zephal

#endif  // ZEPHAL_BASE_IMAGE_H_
