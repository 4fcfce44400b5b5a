#ifndef ZEPHAL_BASE_RUN_STATE_H_
#define ZEPHAL_BASE_RUN_STATE_H_

// The engine-wide state of one run besides the positional parameters
// (sfm/run_parameters.h): the photographs, the extracted features, the
// cameras, the images prepared for mapping, the scene graph of the mapping
// stage and the stop flag. Each is filled by one stage and read by the later
// ones; all live as long as the process.
//
// Indexing: the photo index is a photograph's 0-based position in the input
// file and its image id is photo index + 1. The per-image lists (names,
// keypoints, descriptors) hold only the photographs that gave features, so
// their position (the image index) equals the photo index only while no
// photograph was skipped.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/camera.h"
#include "base/features.h"
#include "base/image.h"
#include "base/vorn_exception.h"
#include "util/types.h"

namespace zephal {

class SceneGraph;

// A photograph as the input file describes it.
struct PhotoRecord {
  int32_t width = 0;
  int32_t height = 0;
  int32_t camera_id = 0;
};

// argv[1] unchanged, and its folder up to and including the last separator:
// the prefix of every file the engine reads or writes.
extern std::string project_xml_path;
extern std::string project_dir;

// The cameras of the run by camera id, filled from the input file before any
// stage runs.
extern std::map<camera_t, Camera> camera_records;

// Per photograph, in input-file order.
extern std::vector<std::string> photo_paths;
extern std::vector<PhotoRecord> photo_records;

// Per image that gave features, in image-index order.
extern std::vector<std::string> image_names;
extern std::vector<Image> image_records;
extern std::vector<FeatureKeypoints> image_keypoints;
// L1-root normalised, one row per keypoint.
extern std::vector<FeatureDescriptors> image_descriptors;
// The photograph's colour at each keypoint, taken by extraction; empty for
// an image whose features came from files (the files hold no colours).
extern std::vector<FeatureColours> image_colours;

// How many photographs of the input file the extraction never finished
// because a stop request came first (neither used nor skipped for a reason
// of their own).
extern size_t photos_not_reached;

// The images prepared for mapping (every image in at least one verified
// pair) by image id, with their 2D points and scene-graph counts.
extern std::unordered_map<image_t, Image> loaded_images;

// The run's one correspondence graph, owned by the mapping stage while it
// runs; null otherwise.
extern SceneGraph* active_scene_graph;

// 1 once a stop request was seen. Set by the stop pollers of extraction and
// matching, which may run on other threads, and by the mapping stage when a
// bundle adjustment stopped.
extern std::atomic<int32_t> user_interrupted;

// Throws VornException when a stop request was seen.
void ThrowIfUserInterrupted();

// Empties every container (the pair table of base/pair_matrix.h too),
// clears the flag and the scene-graph pointer (it does not delete the
// graph); for tests.
void ResetRunState();

}  // namespace zephal

#endif  // ZEPHAL_BASE_RUN_STATE_H_
