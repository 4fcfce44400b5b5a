#ifndef ZEPHAL_GUI_CORE_RESULT_TABS_H_
#define ZEPHAL_GUI_CORE_RESULT_TABS_H_

// What the result tabs of a reconstruction can show and the files they read
// from its project folder (r the reconstruction number, i the model index).

#include <QString>
#include <vector>

#include "gui/core/step_items.h"

namespace zephal {

// <folder>/sfm<r>.osgb: the scene of an AT run.
QString SfmSceneFilePath(const QString& project_folder, int recon_number);
// <folder>/Cameras<r>_<i>.txt and <folder>/Images<r>_<i>.txt.
QString CamerasFilePath(const QString& project_folder, int recon_number,
                        int model_index);
QString ImagesFilePath(const QString& project_folder, int recon_number,
                       int model_index);
// <folder>/输出模型/Product<r>_<i>.<format>, the format being one of
// kOutputFormats (empty for an index outside it).
QString DenseProductFilePath(const QString& project_folder, int recon_number,
                             int model_index, int format_index);
// <folder>/输出模型: where the dense program puts its products.
QString DenseOutputFolder(const QString& project_folder);
// Why the folder of the dense products (DenseOutputFolder) cannot be
// opened, naming it: nothing is there yet, or something other than a
// folder; empty when it is a folder.
QString DenseOutputFolderProblem(const QString& project_folder);

// The results of a reconstruction, from its step items.
struct ResultAvailability {
  // AT results: two steps of which the last is done, or three or more.
  bool sparse = false;
  // Dense products: four steps of which the last is done.
  bool dense = false;
  // The second step's number of models (0 without a second step).
  int model_count = 0;
  // The fourth step's output format (-1 without a fourth step).
  int dense_format = -1;
};

ResultAvailability ResultAvailabilityOfSteps(
    const std::vector<StepItem>& steps);

}  // namespace zephal

#endif  // ZEPHAL_GUI_CORE_RESULT_TABS_H_
