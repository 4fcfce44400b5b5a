#ifndef ZEPHAL_SFM_MAPPER_TEST_MODEL_H_
#define ZEPHAL_SFM_MAPPER_TEST_MODEL_H_

// A mapper at work on a synthetic scene, for the tests of the mapper's
// steps. Header only: used by tests alone.

#include <glog/logging.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "sfm/incremental_mapper.h"
#include "testing/synthetic_reconstruction.h"
#include "testing/synthetic_scene.h"

namespace zephal {
namespace testing {

// The mapping input of every camera of the scene (a SyntheticRun; see there
// what each image sees), a model begun on a mapper of that input, and the
// initial pair registered. The reconstruction ends, kept, when the object goes
// away.
class SyntheticMapping {
 public:
  SyntheticMapping(const SyntheticScene& scene,
                   const IncrementalMapper::Options& options,
                   const image_t image_id1, const image_t image_id2,
                   const SyntheticRun::Visibility& sees = nullptr)
      : run_(std::make_unique<SyntheticRun>(scene, AllCameraIndices(scene),
                                            std::vector<std::pair<int, int>>(),
                                            sees)),
        mapper_(run_->Input()) {
    mapper_.BeginReconstruction(&reconstruction_);
    CHECK(mapper_.RegisterInitialImagePair(options, image_id1, image_id2));
  }
  ~SyntheticMapping() { mapper_.EndReconstruction(false); }
  SyntheticMapping(const SyntheticMapping&) = delete;
  SyntheticMapping& operator=(const SyntheticMapping&) = delete;

  // Registers the images from `first_image_id` on, in id order, until
  // `num_registered` are; each of them must register. What the mapper prints
  // meanwhile is swallowed.
  void RegisterInOrder(const IncrementalMapper::Options& options,
                       const image_t first_image_id,
                       const size_t num_registered) {
    for (image_t image_id = first_image_id;
         reconstruction_.NumRegImages() < num_registered; ++image_id) {
      ::testing::internal::CaptureStdout();
      const bool registered = mapper_.RegisterNextImage(options, image_id);
      ::testing::internal::GetCapturedStdout();
      CHECK(registered) << image_id;
    }
  }

  IncrementalMapper& Mapper() { return mapper_; }
  Reconstruction& Model() { return reconstruction_; }
  const SceneGraph& Graph() const { return run_->Graph(); }

 private:
  std::unique_ptr<SyntheticRun> run_;
  Reconstruction reconstruction_;
  IncrementalMapper mapper_;
};

}  // namespace testing
}  // namespace zephal

#endif  // ZEPHAL_SFM_MAPPER_TEST_MODEL_H_
