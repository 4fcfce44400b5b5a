#ifndef ZEPHAL_SFM_RIG_BUNDLE_ADJUSTMENT_H_
#define ZEPHAL_SFM_RIG_BUNDLE_ADJUSTMENT_H_

// Bundle adjustment of a reconstruction taken by camera rigs: the images of
// one snapshot share one rig pose (world to rig), and every rig camera one
// pose relative to the rig's reference camera, so an image's pose is
//   x_cam = R(rel_q)·(R(rig_q)·X + rig_t) + rel_t.
// Config images in a snapshot are adjusted through the snapshot's rig pose
// and their camera's relative pose (the reference camera's stays the
// identity); every other image as in BundleAdjuster. A constant pose of a
// rig image holds its snapshot's rig pose where that image puts it (so an
// image of the reference camera keeps its pose exactly); constant translation
// components apply to images outside rigs only. After the solve the config
// images of the rigs get their composed poses and the rigs their refined
// relative poses.

#include <vector>

#include "base/camera_rig.h"
#include "sfm/bundle_adjustment.h"

namespace zephal {

class RigBundleAdjuster : public BundleAdjuster {
 public:
  struct RigOptions {
    // Refine the relative poses of the non-reference rig cameras.
    bool refine_relative_poses = true;
  };

  RigBundleAdjuster(const Options& options, const RigOptions& rig_options,
                    const BundleAdjustmentConfig& config);

  // As BundleAdjuster::Solve. Every rig must pass CameraRig::Check on the
  // reconstruction, and an image may belong to one rig only.
  bool Solve(Reconstruction* reconstruction,
             std::vector<CameraRig>* camera_rigs);

 protected:
  void AddImageResiduals(image_t image_id,
                         Reconstruction* reconstruction) override;

 private:
  struct SnapshotOf {
    CameraRig* rig = nullptr;
    size_t snapshot_idx = 0;
  };
  struct RigPose {
    Eigen::Vector4d qvec = Eigen::Vector4d(1, 0, 0, 0);
    Eigen::Vector3d tvec = Eigen::Vector3d::Zero();
  };

  // The rig pose of every snapshot from the current image poses.
  void SetUpRigs(const Reconstruction& reconstruction,
                 std::vector<CameraRig>* camera_rigs);
  // The rig pose that a constant-pose config image of the snapshot implies;
  // false when the snapshot has none.
  bool HeldRigPose(const CameraRig& rig, const std::vector<image_t>& snapshot,
                   const Reconstruction& reconstruction, RigPose* pose) const;
  // The config images of the rigs posed from their rig and relative poses.
  void ComposeRigImagePoses(Reconstruction* reconstruction) const;

  RigOptions rig_options_;
  std::unordered_map<image_t, SnapshotOf> snapshot_of_image_;
  // Per rig (in the caller's order) and snapshot; sized before the problem
  // points into it.
  std::vector<std::vector<RigPose>> rig_poses_;
  std::vector<CameraRig>* camera_rigs_ = nullptr;
};

}  // namespace zephal

#endif  // ZEPHAL_SFM_RIG_BUNDLE_ADJUSTMENT_H_
