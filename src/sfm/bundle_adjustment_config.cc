/*
 * Records, in hash sets and one hash map keyed by id, which images, points and cameras one bundle
 * adjustment covers and which image poses or translation components it holds fixed. Every setter
 * checks its invariant with a fatal CHECK before it changes any state. NumResiduals is the one
 * method that reads a Reconstruction; every other method only touches the sets.
 */
#include "sfm/bundle_adjustment_config.h"

#include <glog/logging.h>

#include <algorithm>

#include "base/reconstruction.h"
#include "util/vector_utils.h"

namespace zephal {

size_t BundleAdjustmentConfig::NumPoints() const {
  // The setters keep the two point sets disjoint, so this sum counts no point twice.
  return variable_point3D_ids_.size() + constant_point3D_ids_.size();
}

size_t BundleAdjustmentConfig::NumResiduals(
    const Reconstruction& reconstruction) const {
  // Each observation is counted once: first every observation of a config image, then only those
  // observations of config points that lie in images outside the config.
  size_t num_observations = 0;
  for (const image_t image_id : image_ids_) {
    num_observations += reconstruction.Image(image_id).NumPoints3D();
  }
  const auto count_outside_observations = [&](const point3D_t point3D_id) {
    for (const TrackElement& track_el :
         reconstruction.Point3D(point3D_id).Track().Elements()) {
      // An observation in a config image was already counted by the loop above, so it is skipped
      // here.
      if (!HasImage(track_el.image_id)) {
        ++num_observations;
      }
    }
  };
  for (const point3D_t point3D_id : variable_point3D_ids_) {
    count_outside_observations(point3D_id);
  }
  for (const point3D_t point3D_id : constant_point3D_ids_) {
    count_outside_observations(point3D_id);
  }
  // Each observation yields two residuals, one per image axis. For example, 2 config images seeing
  // 10 points each give 20 observations; one config point also seen by 2 outside images adds 2;
  // the result is 2 * 22 = 44.
  return 2 * num_observations;
}

void BundleAdjustmentConfig::AddImage(const image_t image_id) {
  image_ids_.insert(image_id);
}

bool BundleAdjustmentConfig::HasImage(const image_t image_id) const {
  return image_ids_.count(image_id) > 0;
}

void BundleAdjustmentConfig::RemoveImage(const image_t image_id) {
  // Points and cameras are left untouched here; only the image's own pose settings go with it.
  image_ids_.erase(image_id);
  // An image outside the config holds no pose settings.
  constant_poses_.erase(image_id);
  constant_tvecs_.erase(image_id);
}

void BundleAdjustmentConfig::SetConstantCamera(const camera_t camera_id) {
  constant_camera_ids_.insert(camera_id);
}

void BundleAdjustmentConfig::SetVariableCamera(const camera_t camera_id) {
  // Erasing an id that is absent does nothing, so calling this on a variable camera is harmless.
  constant_camera_ids_.erase(camera_id);
}

bool BundleAdjustmentConfig::IsConstantCamera(const camera_t camera_id) const {
  return constant_camera_ids_.count(camera_id) > 0;
}

void BundleAdjustmentConfig::SetConstantPose(const image_t image_id) {
  CHECK(HasImage(image_id));
  // An image may hold either its whole pose or some translation components, never both.
  CHECK(!HasConstantTvec(image_id));
  constant_poses_.insert(image_id);
}

void BundleAdjustmentConfig::SetVariablePose(const image_t image_id) {
  constant_poses_.erase(image_id);
}

bool BundleAdjustmentConfig::HasConstantPose(const image_t image_id) const {
  return constant_poses_.count(image_id) > 0;
}

void BundleAdjustmentConfig::SetConstantTvec(
    const image_t image_id, const std::vector<int>& tvec_idxs) {
  // Sorted, so that a repeated index is found wherever it stands.
  std::vector<int> idxs = tvec_idxs;
  std::sort(idxs.begin(), idxs.end());
  // The size checks run first, so a list such as {0, 1, 2, 0} dies on its size before the
  // duplicate check.
  CHECK_GT(idxs.size(), 0);
  CHECK_LE(idxs.size(), 3);
  CHECK(HasImage(image_id));
  CHECK(!HasConstantPose(image_id));
  CHECK(!VectorContainsDuplicateValues(idxs))
      << "Tvec indices must not contain duplicates";
  for (const int idx : idxs) {
    // Runs after the duplicate check, so {0, 0} dies as a duplicate, not on its range.
    CHECK(idx >= 0 && idx < 3) << "Tvec indices name x, y or z";
  }
  // emplace leaves an existing entry in place, so a second call keeps the first list. The list is
  // stored in the caller's order, not the sorted copy.
  constant_tvecs_.emplace(image_id, tvec_idxs);
}

void BundleAdjustmentConfig::RemoveConstantTvec(const image_t image_id) {
  constant_tvecs_.erase(image_id);
}

bool BundleAdjustmentConfig::HasConstantTvec(const image_t image_id) const {
  return constant_tvecs_.count(image_id) > 0;
}

const std::vector<int>& BundleAdjustmentConfig::ConstantTvec(
    const image_t image_id) const {
  // at throws std::out_of_range for an image without a list.
  return constant_tvecs_.at(image_id);
}

void BundleAdjustmentConfig::AddVariablePoint(const point3D_t point3D_id) {
  // Adding a point that is already variable is a no-op on the set; only the opposite kind is
  // fatal.
  CHECK(!HasConstantPoint(point3D_id));
  variable_point3D_ids_.insert(point3D_id);
}

void BundleAdjustmentConfig::AddConstantPoint(const point3D_t point3D_id) {
  CHECK(!HasVariablePoint(point3D_id));
  constant_point3D_ids_.insert(point3D_id);
}

bool BundleAdjustmentConfig::HasPoint(const point3D_t point3D_id) const {
  return HasVariablePoint(point3D_id) || HasConstantPoint(point3D_id);
}

bool BundleAdjustmentConfig::HasVariablePoint(
    const point3D_t point3D_id) const {
  return variable_point3D_ids_.count(point3D_id) > 0;
}

bool BundleAdjustmentConfig::HasConstantPoint(
    const point3D_t point3D_id) const {
  return constant_point3D_ids_.count(point3D_id) > 0;
}

void BundleAdjustmentConfig::RemoveVariablePoint(const point3D_t point3D_id) {
  // After removal the point may be added as constant without tripping the check in
  // AddConstantPoint.
  variable_point3D_ids_.erase(point3D_id);
}

void BundleAdjustmentConfig::RemoveConstantPoint(const point3D_t point3D_id) {
  constant_point3D_ids_.erase(point3D_id);
}

}  // namespace zephal
