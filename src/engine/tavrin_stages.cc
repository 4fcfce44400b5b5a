#include "engine/tavrin_stages.h"

namespace zephal {

EngineStages TavrinStages() {
  EngineStages stages;
  stages.extract = &GPUExtract;
  stages.match = &MatchFeatures;
  stages.export_matches = &ExportMatches;
  stages.load_previous_results = &LoadPreviousResults;
  stages.reconstruct_and_export = &ReconstructAndExport;
  return stages;
}

}  // namespace zephal
