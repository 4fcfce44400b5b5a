#include "engine/tavrin_stages.h"

#include <utility>

namespace zephal {

EngineStages TavrinStages(std::shared_ptr<StopPoll> stop_poll) {
  EngineStages stages;
  stages.extract = &GPUExtract;
  stages.match = &MatchFeatures;
  stages.export_matches = &ExportMatches;
  stages.load_previous_results = &LoadPreviousResults;
  stages.reconstruct_and_export = [stop_poll = std::move(stop_poll)] {
    return ReconstructAndExport(stop_poll);
  };
  return stages;
}

}  // namespace zephal
