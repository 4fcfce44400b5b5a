#ifndef ZEPHAL_ENGINE_RUN_DRIVER_H_
#define ZEPHAL_ENGINE_RUN_DRIVER_H_

// One run of the engine after start-up: the command line and the input file
// into the engine-wide state, the stages in their order, and the outcome as
// the final status record and the exit code:
//
//   0  all stages returned and the final record {2, n + 2, counts} was queued
//   1  not 35 tokens (usage, no record), or stopped by a stop request
//      (record {1, 0})
//   2  the input file path has no folder (no record), or a stage failed
//      with any other exception (record {0, 0}), a result file that could
//      not be written among them
//   3  no status queues; a project folder whose path the result files
//      cannot hold, an input file that is no regular file, cannot be read
//      or is refused (no record); a project folder that takes no new files,
//      is held by another engine or cannot get its lock file, or a result
//      file's name that cannot take a file (engine/result_names.h) (record
//      {0, 0}, before any stage); or the final record of a finished run
//      could not be queued
//
// What the stages return does not stop the run; only the final record tells
// the outcome. A failed write is not a return value but an exception: a run
// whose files are lost never reports success.

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/camera.h"
#include "engine/status_sender.h"
#include "util/types.h"

namespace zephal {

// argv[2].
enum EngineStage : int {
  kStageFlannExhaustive = 0,
  kStageFlannSequential = 1,
  kStageCascadeExhaustive = 2,
  kStageCascadeSequential = 3,
  kStageReuseMatches = 4,
};

// Below this mean pixel count per camera (1280 x 720) cascade hashing gives
// way to the kd-tree matcher.
constexpr int64_t kSmallImageArea = 921600;

// The stages as the driver calls them; their results are not looked at.
struct EngineStages {
  std::function<int()> extract;
  // (1 kd-tree / 0 cascade hashing, 1 every earlier image / 0 window).
  std::function<int(int use_kd_tree, int all_earlier_images)> match;
  std::function<int()> export_matches;
  std::function<int()> load_previous_results;
  // The registered images of each model written (none without a model).
  std::function<std::vector<int32_t>()> reconstruct_and_export;
};

// The small-image rule: stages 2 and 3 become 0 and 1 when the cameras'
// mean pixel count (integer division) is below kSmallImageArea; any other
// stage, and any stage without cameras, stays.
int StageAfterSmallImageRule(int stage,
                             const std::map<camera_t, Camera>& cameras);

// Runs the engine on the 35 tokens of its command line. `queue_error` is
// the message of a failed opening of the status queues at start-up (empty
// when they are open); `sender` carries every record.
int RunEngine(const std::vector<std::string>& tokens,
              const EngineStages& stages, StatusSender* sender,
              const std::string& queue_error);

}  // namespace zephal

#endif  // ZEPHAL_ENGINE_RUN_DRIVER_H_
