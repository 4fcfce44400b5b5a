#ifndef ZEPHAL_ENGINE_MAPPING_STAGE_H_
#define ZEPHAL_ENGINE_MAPPING_STAGE_H_

// The mapping-and-output stage, the last of every run: the images and
// verified pairs that extraction and matching (or the reload of an earlier
// run) left in the run state become the correspondence graph, incremental
// reconstruction makes up to four models (relaxing the initial pair while
// none results), and the models go into the result files
// (engine/mapping_results.h). Progress goes out as code 2 records; a stop
// request ends the stage with VornException from the bundle adjuster.

#include <cstdint>
#include <memory>
#include <vector>

#include "base/mapping_input.h"
#include "base/reconstruction_manager.h"
#include "engine/keypoint_colours.h"
#include "sfm/option_manager.h"
#include "sfm/termination_checking_callback.h"

namespace zephal {

class StatusSender;

// The reconstruction over `input` (the images prepared for mapping and
// their graph): returns 2 (nothing done) when fewer images are prepared than
// the minimum model size. Otherwise lays the run parameters over the mapper
// options of `option_manager`, runs the reconstruction loop with up to four
// relaxed attempts while `models` stays empty, colouring the points from
// `colours`, reporting progress on `status` and writing debug snapshots
// under switch 14, and returns 0.
int ReconstructLoadedImages(const MappingInput& input,
                            OptionManager* option_manager,
                            KeypointColours* colours,
                            ReconstructionManager* models,
                            StatusSender* status);

// The stage as the run driver calls it, and the one reader of the run state
// for mapping: it builds the graph from the verified pairs and the images
// that extraction or the reload left (LoadSceneDatabase) and maps them with
// the run's cameras. Returns the registered images of each model written, in
// model order; none when no model resulted or too few images were loaded to
// try. A result file that cannot be written raises FileWriteError
// (util/file_writing.h). Every bundle adjustment asks `stop_poll` (the run's,
// null for none) for a stop request.
std::vector<int32_t> ReconstructAndExport(std::shared_ptr<StopPoll> stop_poll);

}  // namespace zephal

#endif  // ZEPHAL_ENGINE_MAPPING_STAGE_H_
