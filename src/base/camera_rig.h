#ifndef ZEPHAL_BASE_CAMERA_RIG_H_
#define ZEPHAL_BASE_CAMERA_RIG_H_

// A rig of cameras mounted rigidly together that fire together. Each rig
// camera has a fixed pose relative to the reference camera,
//   x_cam = R(rel_qvec)·x_ref + rel_tvec,
// and a snapshot is the list of images the rig's cameras took at one instant.
// Image poses follow the usual convention x_cam = R(q)·X + t, quaternions are
// (w, x, y, z). The rig holds ids only: operations that need the images take
// the reconstruction that holds them.

#include <Eigen/Core>
#include <unordered_map>
#include <vector>

#include "util/types.h"

namespace zephal {

class Reconstruction;

class CameraRig {
 public:
  size_t NumCameras() const;
  size_t NumSnapshots() const;
  bool HasCamera(camera_t camera_id) const;

  // kInvalidCameraId until set.
  camera_t RefCameraId() const;
  void SetRefCameraId(camera_t camera_id);

  // The rig cameras, in the order of the rig's own map.
  std::vector<camera_t> CameraIds() const;

  const std::vector<std::vector<image_t>>& Snapshots() const;

  // Cameras can only be added before the first snapshot. The relative pose is
  // stored as given (not normalised).
  void AddCamera(camera_t camera_id,
                 const Eigen::Vector4d& rel_qvec = Eigen::Vector4d(1, 0, 0, 0),
                 const Eigen::Vector3d& rel_tvec = Eigen::Vector3d::Zero());

  // A snapshot holds at most one image per rig camera and no id twice in a
  // row; ids repeated further apart are caught by `Check`.
  void AddSnapshot(const std::vector<image_t>& image_ids);

  // Fatal unless the reference camera is set, every rig camera is in the
  // reconstruction, every snapshot is non-empty, no larger than the rig, holds
  // an image of the reference camera and only existing images of rig cameras,
  // and no image belongs to two snapshots or twice to one.
  void Check(const Reconstruction& reconstruction) const;

  // Relative pose of a rig camera; std::out_of_range for a camera not in the
  // rig.
  Eigen::Vector4d& RelativeQvec(camera_t camera_id);
  const Eigen::Vector4d& RelativeQvec(camera_t camera_id) const;
  Eigen::Vector3d& RelativeTvec(camera_t camera_id);
  const Eigen::Vector3d& RelativeTvec(camera_t camera_id) const;

  // Mean ratio of the distances between the rig cameras' relative centres to
  // the distances between the images' centres, over all image pairs of every
  // snapshot whose two distances both exceed 1e-6: rig units per
  // reconstruction unit. NaN when no pair qualifies.
  double ComputeScale(const Reconstruction& reconstruction) const;

  // Sets every relative pose to the mean over the snapshots of the pose of the
  // camera's image relative to the snapshot's reference image. Every rig
  // camera must share a snapshot with the reference camera.
  void ComputeRelativePoses(const Reconstruction& reconstruction);

  // The rig pose (the reference camera's pose) at one snapshot: the mean of
  // the poses implied by its images and the relative poses.
  // std::out_of_range for a snapshot index past the end.
  void ComputeAbsolutePose(size_t snapshot_idx,
                           const Reconstruction& reconstruction,
                           Eigen::Vector4d* abs_qvec,
                           Eigen::Vector3d* abs_tvec) const;

 private:
  struct RigCamera {
    Eigen::Vector4d rel_qvec = Eigen::Vector4d(1, 0, 0, 0);
    Eigen::Vector3d rel_tvec = Eigen::Vector3d::Zero();
  };

  camera_t ref_camera_id_ = kInvalidCameraId;
  std::unordered_map<camera_t, RigCamera> rig_cameras_;
  std::vector<std::vector<image_t>> snapshots_;
};

}  // namespace zephal

#endif  // ZEPHAL_BASE_CAMERA_RIG_H_
