#ifndef ZEPHAL_BASE_MAPPING_INPUT_H_
#define ZEPHAL_BASE_MAPPING_INPUT_H_

// What a reconstruction run maps: the cameras, the images prepared for
// mapping (with their 2D points and the graph's counts), the correspondence
// graph over them, and how many images gave features at all (those prepared
// for mapping are some of them). The engine's mapping stage gathers it from
// the run state and hands it to the reconstruction loop, which hands it to
// its mapper; neither reads the run state itself. Nothing here is owned:
// everything must outlive the loop and the mapper, the graph also every
// model begun from it until the model ends.

#include <cstddef>
#include <map>
#include <unordered_map>

#include "base/camera.h"
#include "base/image.h"
#include "util/types.h"

namespace zephal {

class SceneGraph;

struct MappingInput {
  const std::map<camera_t, Camera>* cameras = nullptr;
  const std::unordered_map<image_t, Image>* images = nullptr;
  const SceneGraph* scene_graph = nullptr;
  size_t num_extracted_images = 0;
};

}  // namespace zephal

#endif  // ZEPHAL_BASE_MAPPING_INPUT_H_
