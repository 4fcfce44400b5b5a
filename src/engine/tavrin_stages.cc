/*
 * Builds the engine's stage table: extraction and mapping are lambdas that capture their stop
 * options, while matching, match export and reloading point straight at their functions.
 */
#include "engine/tavrin_stages.h"

namespace zephal {

EngineStages TavrinStages(const TavrinStageOptions& options) {
  EngineStages stages;
  // Inverted on purpose: stop_poll_per_photograph true passes false, so extraction polls only
  // before each photograph.
  stages.extract = [poll_within_photographs =
                        !options.stop_poll_per_photograph] {
    return GPUExtract(poll_within_photographs);
  };
  stages.match = &MatchFeatures;
  stages.export_matches = &ExportMatches;
  stages.load_previous_results = &LoadPreviousResults;
  stages.reconstruct_and_export = [stop_poll = options.stop_poll] {
    return ReconstructAndExport(stop_poll);
  };
  return stages;
}

}  // namespace zephal
