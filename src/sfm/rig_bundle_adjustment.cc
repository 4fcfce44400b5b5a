/*
 * Adjusts rig images through one shared pose per snapshot plus one relative pose per rig camera,
 * and hands every other image to BundleAdjuster. Solve first builds the snapshot poses and an
 * image-to-snapshot map in SetUpRigs, then runs the base solve; the overridden AddImageResiduals
 * gives each rig image residuals over its rig pose, relative pose, point and camera blocks. After
 * the solve, or when it throws, ComposeRigImagePoses writes the composed poses back into the
 * images. The problem holds raw pointers into rig_poses_ and into the caller's rigs, so neither
 * may be resized while the problem lives.
 */
#include "sfm/rig_bundle_adjustment.h"

#include <glog/logging.h>

#include "base/cost_functions.h"
#include "base/vorn_exception.h"
#include "estimators/pose.h"

namespace zephal {

RigBundleAdjuster::RigBundleAdjuster(const Options& options,
                                     const RigOptions& rig_options,
                                     const BundleAdjustmentConfig& config)
    : BundleAdjuster(options, config), rig_options_(rig_options) {}

bool RigBundleAdjuster::Solve(Reconstruction* reconstruction,
                              std::vector<CameraRig>* camera_rigs) {
  CHECK_NOTNULL(reconstruction);
  CHECK_NOTNULL(camera_rigs);
  // A second Solve would also fail in SetUpRigs, where every image of the rigs would be entered
  // into snapshot_of_image_ a second time.
  CHECK(!problem_) << "Cannot use the same BundleAdjuster multiple times";
  // Has to run before the base solve, because AddImageResiduals looks up snapshot_of_image_ and
  // rig_poses_.
  SetUpRigs(*reconstruction, camera_rigs);

  bool solved = false;
  try {
    solved = BundleAdjuster::Solve(reconstruction);
  } catch (const VornException&) {
    // A stopped solve keeps what it reached, as the plain adjuster does.
    ComposeRigImagePoses(reconstruction);
    throw;
  }
  // Without residuals nothing was adjusted, so the images keep their own poses rather than ones
  // recomposed from the setup estimates.
  if (problem_->NumResiduals() > 0) {
    ComposeRigImagePoses(reconstruction);
  }
  return solved;
}

void RigBundleAdjuster::SetUpRigs(const Reconstruction& reconstruction,
                                  std::vector<CameraRig>* camera_rigs) {
  camera_rigs_ = camera_rigs;
  // Both levels are sized here, before any pointer into them is taken; growing them later would
  // move the data that Ceres points to.
  rig_poses_.assign(camera_rigs->size(), {});
  for (size_t rig_idx = 0; rig_idx < camera_rigs->size(); ++rig_idx) {
    CameraRig& rig = (*camera_rigs)[rig_idx];
    rig.Check(reconstruction);
    for (const camera_t camera_id : rig.CameraIds()) {
      // Normalized in place, because the problem's relative-pose blocks point at these very
      // vectors.
      rig.RelativeQvec(camera_id) =
          NormalizeQuaternion(rig.RelativeQvec(camera_id));
    }
    rig_poses_[rig_idx].resize(rig.NumSnapshots());
    for (size_t snapshot_idx = 0; snapshot_idx < rig.NumSnapshots();
         ++snapshot_idx) {
      RigPose& pose = rig_poses_[rig_idx][snapshot_idx];
      // A snapshot with a held image takes its rig pose from that image; otherwise
      // CameraRig::ComputeAbsolutePose supplies it.
      if (!HeldRigPose(rig, rig.Snapshots()[snapshot_idx], reconstruction,
                       &pose)) {
        rig.ComputeAbsolutePose(snapshot_idx, reconstruction, &pose.qvec,
                                &pose.tvec);
      }
      pose.qvec = NormalizeQuaternion(pose.qvec);
      for (const image_t image_id : rig.Snapshots()[snapshot_idx]) {
        // An image listed twice, in two rigs or in two snapshots of one rig, fails here.
        CHECK(
            snapshot_of_image_.emplace(image_id, SnapshotOf{&rig, snapshot_idx})
                .second)
            << "Image " << image_id << " belongs to two rigs";
      }
    }
  }
}

bool RigBundleAdjuster::HeldRigPose(const CameraRig& rig,
                                    const std::vector<image_t>& snapshot,
                                    const Reconstruction& reconstruction,
                                    RigPose* pose) const {
  for (const image_t image_id : snapshot) {
    // The first held config image of the snapshot decides the pose; images outside the config, or
    // with a free pose, are passed over.
    if (!config_.HasImage(image_id) || !config_.HasConstantPose(image_id)) {
      continue;
    }
    // image pose = relative pose after rig pose, so the rig pose is the
    // inverse relative pose after the image pose.
    const Image& image = reconstruction.Image(image_id);
    Eigen::Vector4d inv_rel_qvec;
    Eigen::Vector3d inv_rel_tvec;
    // The reference camera's relative pose is the identity, so for its image the rig pose comes
    // out equal to the image pose.
    InversePose(NormalizeQuaternion(rig.RelativeQvec(image.CameraId())),
                rig.RelativeTvec(image.CameraId()), &inv_rel_qvec,
                &inv_rel_tvec);
    ComposePoses(NormalizeQuaternion(image.Qvec()), image.Tvec(), inv_rel_qvec,
                 inv_rel_tvec, &pose->qvec, &pose->tvec);
    return true;
  }
  return false;
}

void RigBundleAdjuster::AddImageResiduals(const image_t image_id,
                                          Reconstruction* reconstruction) {
  const auto snapshot_it = snapshot_of_image_.find(image_id);
  // Images outside every rig passed to this Solve take the plain adjuster's path.
  if (snapshot_it == snapshot_of_image_.end()) {
    BundleAdjuster::AddImageResiduals(image_id, reconstruction);
    return;
  }

  Image& image = reconstruction->Image(image_id);
  image.SetQvec(NormalizeQuaternion(image.Qvec()));
  CHECK(image.HasCamera());
  Camera& camera = reconstruction->Camera(image.CameraId());
  CameraRig& rig = *snapshot_it->second.rig;
  // SnapshotOf keeps a pointer into the caller's vector, so pointer subtraction recovers the rig's
  // index into rig_poses_.
  const size_t rig_idx = static_cast<size_t>(&rig - camera_rigs_->data());
  RigPose& rig_pose = rig_poses_[rig_idx][snapshot_it->second.snapshot_idx];
  double* rig_qvec_data = rig_pose.qvec.data();
  double* rig_tvec_data = rig_pose.tvec.data();
  double* rel_qvec_data = rig.RelativeQvec(image.CameraId()).data();
  double* rel_tvec_data = rig.RelativeTvec(image.CameraId()).data();
  double* camera_params_data = camera.Params().data();

  const size_t num_observations = AddObservationBlocks(
      image, reconstruction,
      [&](const class Point2D& point2D, class Point3D* point3D) {
        problem_->AddResidualBlock(CreateRigBundleAdjustmentCostFunction(
                                       camera.ModelId(), point2D.XY()),
                                   residual_loss_function_, rig_qvec_data,
                                   rig_tvec_data, rel_qvec_data, rel_tvec_data,
                                   point3D->XYZ().data(), camera_params_data);
      });
  // With no observations none of these blocks were added, so setting manifolds or constancy on
  // them would refer to blocks that Ceres does not know.
  if (num_observations == 0) {
    return;
  }
  camera_ids_.insert(image.CameraId());

  // Blocks shared by several images get their settings once.
  for (double* qvec_data : {rig_qvec_data, rel_qvec_data}) {
    // A rig quaternion is shared by the images of its snapshot, and a relative quaternion by every
    // image of that camera, so the first image sets the manifold and later images skip it.
    if (!problem_->HasManifold(qvec_data)) {
      problem_->SetManifold(qvec_data, new ceres::QuaternionManifold);
    }
  }
  // One held image is enough to hold the whole snapshot's rig pose, which matches the pose
  // HeldRigPose derived from it.
  if (config_.HasConstantPose(image_id)) {
    problem_->SetParameterBlockConstant(rig_qvec_data);
    problem_->SetParameterBlockConstant(rig_tvec_data);
  }
  // Keeping the reference camera's relative pose constant stops the rig pose and the relative
  // poses from trading a common transform between them.
  if (!rig_options_.refine_relative_poses ||
      image.CameraId() == rig.RefCameraId()) {
    problem_->SetParameterBlockConstant(rel_qvec_data);
    problem_->SetParameterBlockConstant(rel_tvec_data);
  }
}

void RigBundleAdjuster::ComposeRigImagePoses(
    Reconstruction* reconstruction) const {
  for (const auto& [image_id, snapshot] : snapshot_of_image_) {
    // A rig image outside the config got no blocks, so its pose is left as it was.
    if (!config_.HasImage(image_id)) {
      continue;
    }
    Image& image = reconstruction->Image(image_id);
    const size_t rig_idx =
        static_cast<size_t>(snapshot.rig - camera_rigs_->data());
    const RigPose& rig_pose = rig_poses_[rig_idx][snapshot.snapshot_idx];
    Eigen::Vector4d qvec;
    Eigen::Vector3d tvec;
    // Image pose is the snapshot's rig pose followed by its camera's relative pose; for a
    // reference camera image this is the rig pose itself.
    ComposePoses(rig_pose.qvec, rig_pose.tvec,
                 snapshot.rig->RelativeQvec(image.CameraId()),
                 snapshot.rig->RelativeTvec(image.CameraId()), &qvec, &tvec);
    image.SetQvec(qvec);
    image.SetTvec(tvec);
  }
}

}  // namespace zephal
