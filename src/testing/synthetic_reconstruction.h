#ifndef ZEPHAL_TESTING_SYNTHETIC_RECONSTRUCTION_H_
#define ZEPHAL_TESTING_SYNTHETIC_RECONSTRUCTION_H_

// The scene-model part of the synthetic scenes: models and mapping runs of a
// synthetic scene with known truth, and checks of a model against them.

#include <cstddef>
#include <functional>
#include <map>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/mapping_input.h"
#include "base/reconstruction.h"
#include "base/scene_graph.h"
#include "testing/synthetic_scene.h"

namespace zephal {
namespace testing {

// A model of the scene as the mapper would leave it, without a scene graph:
// camera 1, a SIMPLE_PINHOLE of the scene's calibration; for each listed
// camera index c, image c + 1 named "image<c + 1>.jpg" at its true pose and
// registered, whose 2D point k is the observed pixel of point k; and, in
// point order, each point at its true position observed by 2D point k of
// every listed image (so point k gets id k + 1). With `track_length` > 0
// (at most the number of listed images), point k is observed only by the
// listed images at positions k, k + 1, ... (wrapping around), `track_length`
// of them, as large sparse scenes are.
Reconstruction MakeSyntheticReconstruction(
    const SyntheticScene& scene, const std::vector<int>& camera_indices,
    size_t track_length = 0);

// The mapping input of a run over the scene, as the mapping stage hands it
// to the mapper: camera 1 (a SIMPLE_PINHOLE of the scene's calibration); for
// each listed camera index c, image c + 1 named "image<c + 1>.jpg", whose 2D
// point k is the observed pixel of point k, with the observation and
// correspondence counts of the graph; and the finalised scene graph, in
// which 2D point k of one image corresponds to 2D point k of another when
// the two images are matched and both see point k. Every camera of the scene
// counts as an extracted image. The object owns all of it; Input() points
// into it.
class SyntheticRun {
 public:
  // Whether camera index c sees point k.
  typedef std::function<bool(int c, int k)> Visibility;

  // Every pair of listed cameras is matched unless `matched_pairs` (pairs of
  // camera indices) is given; every camera sees every point unless `sees` is.
  SyntheticRun(const SyntheticScene& scene, std::vector<int> camera_indices,
               const std::vector<std::pair<int, int>>& matched_pairs = {},
               const Visibility& sees = nullptr);
  SyntheticRun(const SyntheticRun&) = delete;
  SyntheticRun& operator=(const SyntheticRun&) = delete;

  MappingInput Input() const;
  // A test may change a camera or an image before a model begins.
  std::map<camera_t, Camera>& Cameras() { return cameras_; }
  std::unordered_map<image_t, Image>& Images() { return images_; }
  const SceneGraph& Graph() const { return graph_; }
  SceneGraph& Graph() { return graph_; }

  // A model loaded from the input and attached to the graph: every image at
  // its true pose, none registered, no 3D points.
  Reconstruction LoadReconstruction() const;

 private:
  size_t num_extracted_images_;
  std::map<camera_t, Camera> cameras_;
  std::unordered_map<image_t, Image> images_;
  SceneGraph graph_;
};

// Root mean square reprojection error, in pixels, over every observation of
// every 3D point of the model.
double RMSReprojectionError(const Reconstruction& reconstruction);

// Recounts every counter of every image and image pair of the model from its
// points and the scene graph, and expects the model's bookkeeping to agree
// (GoogleTest expectations).
void ExpectConsistentBookkeeping(const Reconstruction& reconstruction,
                                 const SceneGraph& graph);

}  // namespace testing
}  // namespace zephal

#endif  // ZEPHAL_TESTING_SYNTHETIC_RECONSTRUCTION_H_
