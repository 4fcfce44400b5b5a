#ifndef ZEPHAL_GUI_CORE_DENSE_RUN_H_
#define ZEPHAL_GUI_CORE_DENSE_RUN_H_

// The command line of a dense run of the outside dense program and the
// state its settings dialog opens with.

#include <string>
#include <vector>

#include "gui/core/step_items.h"

namespace zephal {

// "App.exe", the engine input file and 25 positional values.
constexpr int kDenseTokenCount = 27;
constexpr int kDenseStageToken = 4;
constexpr int kDenseFormatToken = 20;
constexpr int kDenseReconNumberToken = 25;
constexpr int kDenseModelCountToken = 26;

// argv[2] to argv[26]: the application's defaults with the stage, the
// output format, the reconstruction number and its number of models. A
// format index outside the table sends the first format.
std::vector<std::string> DenseRunParameters(const MvsStepSettings& settings,
                                            int recon_number, int model_count);

// All 27 tokens; the input file is a plain path (the child gets an
// argument vector).
std::vector<std::string> DenseRunTokens(const MvsStepSettings& settings,
                                        const std::string& input_file,
                                        int recon_number, int model_count);

// What the dense settings dialog opens with on a reconstruction with these
// steps: the mesh stage can be chosen (and is preselected) once the dense
// point cloud exists.
struct MvsDialogState {
  int stage_selectable = 0;
  MvsStepSettings settings;
};
MvsDialogState MvsDialogStateOf(const std::vector<StepItem>& steps);

// How many step items a dense run of this stage keeps before it appends
// its running step: features and bundle adjustment, and for the mesh stage
// also the dense point cloud.
int DenseRunKeptSteps(int stage);

// The number of models the dense run works on: the bundle adjustment
// step's model count (0 without that step).
int DenseModelCountOf(const std::vector<StepItem>& steps);

}  // namespace zephal

#endif  // ZEPHAL_GUI_CORE_DENSE_RUN_H_
