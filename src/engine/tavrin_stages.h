#ifndef ZEPHAL_ENGINE_TAVRIN_STAGES_H_
#define ZEPHAL_ENGINE_TAVRIN_STAGES_H_

// The stages of the engine program, in the order a run calls them; each is
// defined by the library that builds it (extraction, pair matching, mapping).

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/run_driver.h"
#include "sfm/termination_checking_callback.h"

namespace zephal {

// Extracts the features of every photograph and writes the feature files;
// with `poll_within_photographs` false a stop is polled only before each
// photograph.
int GPUExtract(bool poll_within_photographs);
// Matches and verifies the image pairs into the pair table.
int MatchFeatures(int use_kd_tree, int all_earlier_images);
// Writes the match files of the verified pairs.
int ExportMatches();
// Reloads the feature and match files of an earlier run.
int LoadPreviousResults();
// Maps and writes the result files; returns the registered images of each
// model written, for the final record. Its bundle adjustments ask
// `stop_poll` for a stop request.
std::vector<int32_t> ReconstructAndExport(std::shared_ptr<StopPoll> stop_poll);

// How the program's stages poll for a stop, as its start-up chose.
struct TavrinStageOptions {
  // The bundle adjustments' poll (and its spacing).
  std::shared_ptr<StopPoll> stop_poll;
  // One poll before each photograph of the extraction and none within it,
  // so that a test can count the polls of a run.
  bool stop_poll_per_photograph = false;
};

// The table of the functions above with their options.
EngineStages TavrinStages(const TavrinStageOptions& options);

}  // namespace zephal

#endif  // ZEPHAL_ENGINE_TAVRIN_STAGES_H_
