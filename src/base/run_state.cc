/*
 * Defines the run-wide globals, each starting empty, zero or null, plus the stop check polled
 * between steps and the reset that tests call to return every one of them to that starting state.
 */
#include "base/run_state.h"

#include "base/pair_matrix.h"

namespace zephal {

std::string project_xml_path;
std::string project_dir;
std::map<camera_t, Camera> camera_records;
std::vector<std::string> photo_paths;
std::vector<PhotoRecord> photo_records;
std::vector<std::string> image_names;
std::vector<Image> image_records;
std::vector<FeatureKeypoints> image_keypoints;
std::vector<FeatureDescriptors> image_descriptors;
std::vector<FeatureColours> image_colours;
size_t photos_not_reached = 0;
std::unordered_map<image_t, Image> loaded_images;
SceneGraph* active_scene_graph = nullptr;
std::atomic<int32_t> user_interrupted{0};

void ThrowIfUserInterrupted() {
  if (user_interrupted) {
    throw VornException();
  }
}

void ResetRunState() {
  project_xml_path.clear();
  project_dir.clear();
  camera_records.clear();
  photo_paths.clear();
  photo_records.clear();
  image_names.clear();
  image_records.clear();
  image_keypoints.clear();
  image_descriptors.clear();
  image_colours.clear();
  photos_not_reached = 0;
  // The pair table lives in base/pair_matrix.h, so the reset reaches it through its own Reset
  // call.
  pair_matrix.Reset(0);
  loaded_images.clear();
  active_scene_graph = nullptr;
  // Cleared last so a later ThrowIfUserInterrupted call no longer throws.
  user_interrupted = 0;
}

}  // namespace zephal
