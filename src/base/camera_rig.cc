/*
 * Models a rigid camera rig as a map from camera id to a pose relative to the reference camera,
 * plus a list of snapshots, each a list of image ids. Cameras are added first, then the reference
 * is chosen, then snapshots are added; `AddCamera` dies once any snapshot exists. Every pose
 * computation reads image poses from the `Reconstruction` passed in, and the rig keeps only ids.
 * `ComputeRelativePoses` fills the per-camera poses by averaging over snapshots.
 * `ComputeAbsolutePose` and `ComputeScale` then read those poses back against the image poses.
 */
#include "base/camera_rig.h"

#include <glog/logging.h>

#include <limits>
#include <string>
#include <unordered_set>

#include "base/reconstruction.h"
#include "estimators/pose.h"
#include "util/vector_utils.h"

namespace zephal {

size_t CameraRig::NumCameras() const { return rig_cameras_.size(); }

size_t CameraRig::NumSnapshots() const { return snapshots_.size(); }

bool CameraRig::HasCamera(const camera_t camera_id) const {
  return rig_cameras_.count(camera_id) > 0;
}

camera_t CameraRig::RefCameraId() const { return ref_camera_id_; }

void CameraRig::SetRefCameraId(const camera_t camera_id) {
  // The camera must already be in the rig, so `AddCamera` has to run before this.
  CHECK(HasCamera(camera_id));
  ref_camera_id_ = camera_id;
}

std::vector<camera_t> CameraRig::CameraIds() const {
  std::vector<camera_t> camera_ids;
  camera_ids.reserve(rig_cameras_.size());
  for (const auto& rig_camera : rig_cameras_) {
    camera_ids.push_back(rig_camera.first);
  }
  return camera_ids;
}

const std::vector<std::vector<image_t>>& CameraRig::Snapshots() const {
  return snapshots_;
}

void CameraRig::AddCamera(const camera_t camera_id,
                          const Eigen::Vector4d& rel_qvec,
                          const Eigen::Vector3d& rel_tvec) {
  CHECK(!HasCamera(camera_id));
  CHECK_EQ(NumSnapshots(), 0);
  // `operator[]` default-constructs an identity pose, and both fields are then overwritten with
  // the given values.
  RigCamera& rig_camera = rig_cameras_[camera_id];
  rig_camera.rel_qvec = rel_qvec;
  rig_camera.rel_tvec = rel_tvec;
}

void CameraRig::AddSnapshot(const std::vector<image_t>& image_ids) {
  CHECK(!image_ids.empty());
  // A snapshot may cover only some of the rig, for example one image in a three-camera rig.
  CHECK_LE(image_ids.size(), NumCameras());
  CHECK(!VectorContainsDuplicateValues(image_ids));
  snapshots_.push_back(image_ids);
}

void CameraRig::Check(const Reconstruction& reconstruction) const {
  CHECK(HasCamera(ref_camera_id_));

  for (const auto& rig_camera : rig_cameras_) {
    CHECK(reconstruction.ExistsCamera(rig_camera.first));
  }

  // This set spans all snapshots, so an id used again in a later snapshot also fails the check
  // below.
  std::unordered_set<image_t> all_image_ids;
  for (const auto& snapshot : snapshots_) {
    CHECK(!snapshot.empty());
    CHECK_LE(snapshot.size(), NumCameras());
    bool has_ref_camera = false;
    for (const image_t image_id : snapshot) {
      CHECK(reconstruction.ExistsImage(image_id));
      CHECK_EQ(all_image_ids.count(image_id), 0);
      all_image_ids.insert(image_id);
      const Image& image = reconstruction.Image(image_id);
      CHECK(HasCamera(image.CameraId()));
      if (image.CameraId() == ref_camera_id_) {
        has_ref_camera = true;
      }
    }
    CHECK(has_ref_camera);
  }
}

Eigen::Vector4d& CameraRig::RelativeQvec(const camera_t camera_id) {
  return rig_cameras_.at(camera_id).rel_qvec;
}

const Eigen::Vector4d& CameraRig::RelativeQvec(const camera_t camera_id) const {
  return rig_cameras_.at(camera_id).rel_qvec;
}

Eigen::Vector3d& CameraRig::RelativeTvec(const camera_t camera_id) {
  return rig_cameras_.at(camera_id).rel_tvec;
}

const Eigen::Vector3d& CameraRig::RelativeTvec(const camera_t camera_id) const {
  return rig_cameras_.at(camera_id).rel_tvec;
}

double CameraRig::ComputeScale(const Reconstruction& reconstruction) const {
  CHECK_GT(NumSnapshots(), 0);
  CHECK_GT(NumCameras(), 0);

  // Distances below this are too short to give a meaningful ratio.
  const double kMinDistance = 1e-6;

  // The result is the plain mean of per-pair ratios rel_dist / abs_dist, so each qualifying pair
  // carries equal weight.
  double scale_sum = 0;
  size_t num_dists = 0;
  std::vector<Eigen::Vector3d> rel_centers;
  std::vector<Eigen::Vector3d> abs_centers;
  for (const auto& snapshot : snapshots_) {
    rel_centers.clear();
    abs_centers.clear();
    for (const image_t image_id : snapshot) {
      const Image& image = reconstruction.Image(image_id);
      const RigCamera& rig_camera = rig_cameras_.at(image.CameraId());
      rel_centers.push_back(
          CameraCenterFromPose(rig_camera.rel_qvec, rig_camera.rel_tvec));
      abs_centers.push_back(CameraCenterFromPose(image.Qvec(), image.Tvec()));
      // Each new image is paired with every earlier one, so each unordered pair is visited once
      // per snapshot: three images give the pairs (1,0), (2,0) and (2,1).
      const size_t i = rel_centers.size() - 1;
      for (size_t j = 0; j < i; ++j) {
        const double rel_dist = (rel_centers[i] - rel_centers[j]).norm();
        const double abs_dist = (abs_centers[i] - abs_centers[j]).norm();
        // Pairs with coincident centres are skipped, which also keeps abs_dist from being a
        // near-zero divisor; a one-image snapshot adds nothing.
        if (rel_dist > kMinDistance && abs_dist > kMinDistance) {
          scale_sum += rel_dist / abs_dist;
          num_dists += 1;
        }
      }
    }
  }

  if (num_dists == 0) {
    return std::numeric_limits<double>::quiet_NaN();
  }
  return scale_sum / num_dists;
}

void CameraRig::ComputeRelativePoses(const Reconstruction& reconstruction) {
  CHECK_GT(NumSnapshots(), 0);
  // The reference camera must have been set.
  CHECK_NE(ref_camera_id_, kInvalidCameraId);

  // Translations act as accumulators, summed over snapshots here and divided by the sample count
  // at the end.
  for (auto& rig_camera : rig_cameras_) {
    rig_camera.second.rel_tvec = Eigen::Vector3d::Zero();
  }

  std::unordered_map<camera_t, std::vector<Eigen::Vector4d>> rel_qvecs;
  for (const auto& snapshot : snapshots_) {
    // The last image of the reference camera is the snapshot's reference.
    const Image* ref_image = nullptr;
    for (const image_t image_id : snapshot) {
      const Image& image = reconstruction.Image(image_id);
      if (image.CameraId() == ref_camera_id_) {
        // There is no break, so the last matching image wins.
        ref_image = &image;
      }
    }
    // Dies when the snapshot has no image of the reference camera.
    CHECK_NOTNULL(ref_image);

    for (const image_t image_id : snapshot) {
      const Image& image = reconstruction.Image(image_id);
      if (image.CameraId() == ref_camera_id_) {
        continue;
      }
      const Eigen::Vector4d rel_qvec = MultiplyQuaternions(
          InverseQuaternion(ref_image->Qvec()), image.Qvec());
      // Substituting x_ref = R(q_ref)·X + t_ref into the rig relation gives t_img = R(rel)·t_ref +
      // rel_tvec, and the line solves that for rel_tvec.
      rig_cameras_.at(image.CameraId()).rel_tvec +=
          image.Tvec() - RotatePointByQuaternion(rel_qvec, ref_image->Tvec());
      // Each push here is paired with exactly one addition at the line above, so the vector's size
      // is also the number of summed translations.
      rel_qvecs[image.CameraId()].push_back(rel_qvec);
    }
  }

  RigCamera& ref_camera = rig_cameras_.at(ref_camera_id_);
  // The identity quaternion in (w, x, y, z) order.
  ref_camera.rel_qvec = Eigen::Vector4d(1, 0, 0, 0);
  ref_camera.rel_tvec = Eigen::Vector3d::Zero();

  for (auto& rig_camera : rig_cameras_) {
    if (rig_camera.first == ref_camera_id_) {
      continue;
    }
    CHECK_GT(rel_qvecs.count(rig_camera.first), 0)
        << "Need at least one snapshot with an image of camera "
        << rig_camera.first << " and the reference camera " << ref_camera_id_
        << " to compute its relative pose in the camera rig";
    const std::vector<Eigen::Vector4d>& camera_rel_qvecs =
        rel_qvecs.at(rig_camera.first);
    // Equal weights give every snapshot the same influence on the averaged rotation.
    const std::vector<double> weights(camera_rel_qvecs.size(), 1.0);
    rig_camera.second.rel_qvec = AverageQuaternions(camera_rel_qvecs, weights);
    rig_camera.second.rel_tvec /= camera_rel_qvecs.size();
  }
}

void CameraRig::ComputeAbsolutePose(const size_t snapshot_idx,
                                    const Reconstruction& reconstruction,
                                    Eigen::Vector4d* abs_qvec,
                                    Eigen::Vector3d* abs_tvec) const {
  const std::vector<image_t>& snapshot = snapshots_.at(snapshot_idx);

  std::vector<Eigen::Vector4d> rel_qvecs;
  rel_qvecs.reserve(snapshot.size());
  *abs_tvec = Eigen::Vector3d::Zero();
  // Inverting x_cam = R(rel)·x_ref + rel_tvec means each image implies a rig translation of
  // R(rel)⁻¹·(t_img − rel_tvec), and its rotation is combined with the inverse relative rotation.
  for (const image_t image_id : snapshot) {
    const Image& image = reconstruction.Image(image_id);
    const RigCamera& rig_camera = rig_cameras_.at(image.CameraId());
    const Eigen::Vector4d inv_rel_qvec = InverseQuaternion(rig_camera.rel_qvec);
    rel_qvecs.push_back(MultiplyQuaternions(image.Qvec(), inv_rel_qvec));
    *abs_tvec += RotatePointByQuaternion(inv_rel_qvec,
                                         image.Tvec() - rig_camera.rel_tvec);
  }

  // Rotations and translations are both averaged with equal weight over the snapshot's images.
  const std::vector<double> weights(rel_qvecs.size(), 1.0);
  *abs_qvec = AverageQuaternions(rel_qvecs, weights);
  *abs_tvec /= snapshot.size();
}

}  // namespace zephal
