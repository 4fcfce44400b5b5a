// The mapper's options, the start and end of a model and the bookkeeping of
// registrations across models. The initial pair, the next images and the
// refinement live in incremental_mapper_*.cc.

#include "sfm/incremental_mapper.h"

#include <glog/logging.h>

#include <limits>

#include "util/option_check.h"

namespace zephal {

// Each CHECK_OPTION test is evaluated in order, and the first one out of range makes the function
// return false.
bool IncrementalMapper::Options::Check() const {
  CHECK_OPTION_GT(init_min_num_inliers, 0);
  CHECK_OPTION_GT(init_max_error, 0.0);
  CHECK_OPTION_GE(init_max_forward_motion, 0.0);
  CHECK_OPTION_LE(init_max_forward_motion, 1.0);
  CHECK_OPTION_GE(init_min_tri_angle, 0.0);
  CHECK_OPTION_GE(init_max_reg_trials, 1);
  CHECK_OPTION_GT(abs_pose_max_error, 0.0);
  CHECK_OPTION_GT(abs_pose_min_num_inliers, 0);
  CHECK_OPTION_GE(abs_pose_min_inlier_ratio, 0.0);
  CHECK_OPTION_LE(abs_pose_min_inlier_ratio, 1.0);
  CHECK_OPTION_GE(local_ba_num_images, 2);
  CHECK_OPTION_GE(min_focal_length_ratio, 0.0);
  // This check keeps the focal-length search range non-empty.
  CHECK_OPTION_GE(max_focal_length_ratio, min_focal_length_ratio);
  CHECK_OPTION_GE(max_extra_param, 0.0);
  CHECK_OPTION_GE(filter_max_reproj_error, 0.0);
  CHECK_OPTION_GE(filter_min_tri_angle, 0.0);
  CHECK_OPTION_GE(max_reg_trials, 1);
  CHECK_OPTION_GE(global_ba_normalize_extent, 0.0);
  return true;
}

IncrementalMapper::IncrementalMapper(const MappingInput& input)
    : input_(input),
      last_initial_pair_id_(std::numeric_limits<image_pair_t>::max()) {
  CHECK_NOTNULL(input_.cameras);
  CHECK_NOTNULL(input_.images);
  CHECK_NOTNULL(input_.scene_graph);
}

IncrementalMapper::~IncrementalMapper() = default;

void IncrementalMapper::BeginReconstruction(Reconstruction* reconstruction) {
  // Only one model can be held at a time, so EndReconstruction must run before the next
  // BeginReconstruction.
  CHECK(reconstruction_ == nullptr);
  reconstruction_ = CHECK_NOTNULL(reconstruction);
  reconstruction_->Load(*input_.cameras, *input_.images, input_.scene_graph);
  reconstruction_->AttachSceneGraph(input_.scene_graph);
  triangulator_.reset(
      new IncrementalTriangulator(input_.scene_graph, reconstruction_));

  // Only the shared count starts again for each model; the total count and the per-image counts
  // carry over from earlier models. Images already registered in the loaded model are recorded
  // again here.
  shared_registered_images_ = 0;
  for (const image_t image_id : reconstruction_->RegImageIds()) {
    RecordRegistration(image_id);
  }

  // The per-model state is cleared here, while the initial-pair trials and the tried pairs carry
  // over across models.
  last_initial_pair_id_ = std::numeric_limits<image_pair_t>::max();
  last_initial_geometry_ = TwoViewGeometry();
  calibrated_cameras_.clear();
  filtered_out_images_.clear();
  registration_trials_.clear();
}

void IncrementalMapper::EndReconstruction(const bool discard) {
  CHECK_NOTNULL(reconstruction_);
  // Discarding takes back every registration of this model, reversing the counts that
  // RecordRegistration added.
  if (discard) {
    for (const image_t image_id : reconstruction_->RegImageIds()) {
      RecordDeregistration(image_id);
    }
  }
  reconstruction_->PruneUnregistered();
  // The graph may go before the model does.
  reconstruction_->DetachSceneGraph();
  // The triangulator, created together with the model in BeginReconstruction, is released here as
  // well.
  reconstruction_ = nullptr;
  triangulator_.reset();
}

Reconstruction& IncrementalMapper::GetReconstruction() const {
  CHECK_NOTNULL(reconstruction_);
  return *reconstruction_;
}

IncrementalTriangulator& IncrementalMapper::Triangulator() const {
  CHECK_NOTNULL(reconstruction_);
  // Checking reconstruction_ is enough, because triangulator_ is set and reset together with it.
  return *triangulator_;
}

void IncrementalMapper::RecordRegistration(const image_t image_id) {
  // An unseen image starts at a count of 0. For example, when image 7 is registered in a first
  // model its count becomes 1 and the total grows; registered again in a second model, its count
  // becomes 2 and the shared count grows instead.
  size_t& num_registrations = image_registration_counts_[image_id];
  num_registrations += 1;
  if (num_registrations == 1) {
    total_registered_images_ += 1;
  } else {
    shared_registered_images_ += 1;
  }
}

void IncrementalMapper::RecordDeregistration(const image_t image_id) {
  // For an unseen image, operator[] inserts a count of 0, and the check below then fails fatally.
  size_t& num_registrations = image_registration_counts_[image_id];
  // Only a registration recorded before can be given back.
  CHECK_GT(num_registrations, 0);
  num_registrations -= 1;
  // Going from 2 to 1 only lowers the shared count, while going from 1 to 0 removes the image from
  // the total.
  if (num_registrations == 0) {
    total_registered_images_ -= 1;
  } else {
    shared_registered_images_ -= 1;
  }
}

}  // namespace zephal
