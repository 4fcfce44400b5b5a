#ifndef ZEPHAL_SFM_BUNDLE_ADJUSTMENT_CONFIG_H_
#define ZEPHAL_SFM_BUNDLE_ADJUSTMENT_CONFIG_H_

// Which part of a reconstruction one bundle adjustment refines:
// - the images whose observations become residuals, some of them with a
//   constant pose or constant translation components;
// - further points that take part with all their observations (variable or
//   constant position), also those seen by images outside the config;
// - cameras whose whole parameter block stays constant.
// Every set is a hash set; walks follow its own order. The setters keep the
// invariants: a point is never both variable and constant, an image never
// has both a constant pose and constant translation components, and either
// needs the image in the config. Broken invariants are fatal checks.

#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "util/types.h"

namespace zephal {

class Reconstruction;

class BundleAdjustmentConfig {
 public:
  size_t NumImages() const { return image_ids_.size(); }
  size_t NumPoints() const;
  size_t NumConstantCameras() const { return constant_camera_ids_.size(); }
  size_t NumConstantPoses() const { return constant_poses_.size(); }
  size_t NumConstantTvecs() const { return constant_tvecs_.size(); }
  size_t NumVariablePoints() const { return variable_point3D_ids_.size(); }
  size_t NumConstantPoints() const { return constant_point3D_ids_.size(); }

  // The residuals the config gives rise to over `reconstruction`: two per
  // observation of a config image, and two per observation of a config point
  // in an image outside the config.
  size_t NumResiduals(const Reconstruction& reconstruction) const;

  void AddImage(image_t image_id);
  bool HasImage(image_t image_id) const;
  void RemoveImage(image_t image_id);

  void SetConstantCamera(camera_t camera_id);
  void SetVariableCamera(camera_t camera_id);
  bool IsConstantCamera(camera_t camera_id) const;

  // The image must be in the config and have no constant components.
  void SetConstantPose(image_t image_id);
  void SetVariablePose(image_t image_id);
  bool HasConstantPose(image_t image_id) const;

  // Holds the listed translation components (0 = x, 1 = y, 2 = z): one to
  // three distinct indices, of an image in the config without a constant
  // pose. An image that already has a list keeps its first one.
  void SetConstantTvec(image_t image_id, const std::vector<int>& idxs);
  void RemoveConstantTvec(image_t image_id);
  bool HasConstantTvec(image_t image_id) const;
  // std::out_of_range for an image without a list.
  const std::vector<int>& ConstantTvec(image_t image_id) const;

  const std::unordered_set<image_t>& Images() const { return image_ids_; }
  const std::unordered_set<point3D_t>& VariablePoints() const {
    return variable_point3D_ids_;
  }
  const std::unordered_set<point3D_t>& ConstantPoints() const {
    return constant_point3D_ids_;
  }

  void AddVariablePoint(point3D_t point3D_id);
  void AddConstantPoint(point3D_t point3D_id);
  bool HasPoint(point3D_t point3D_id) const;
  bool HasVariablePoint(point3D_t point3D_id) const;
  bool HasConstantPoint(point3D_t point3D_id) const;
  void RemoveVariablePoint(point3D_t point3D_id);
  void RemoveConstantPoint(point3D_t point3D_id);

 private:
  std::unordered_set<camera_t> constant_camera_ids_;
  std::unordered_set<image_t> image_ids_;
  std::unordered_set<point3D_t> variable_point3D_ids_;
  std::unordered_set<point3D_t> constant_point3D_ids_;
  std::unordered_set<image_t> constant_poses_;
  std::unordered_map<image_t, std::vector<int>> constant_tvecs_;
};

}  // namespace zephal

#endif  // ZEPHAL_SFM_BUNDLE_ADJUSTMENT_CONFIG_H_
