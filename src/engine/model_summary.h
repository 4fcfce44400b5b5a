#ifndef ZEPHAL_ENGINE_MODEL_SUMMARY_H_
#define ZEPHAL_ENGINE_MODEL_SUMMARY_H_

// What the run command prints after a run: per model the photographs
// registered of those given, the 3D points, the mean track length and
// reprojection error, every camera's refined focal length, principal point
// and distortion beside the values the engine started from, and the
// photographs the model left out, by name.

#include <string>
#include <vector>

#include "base/camera.h"

namespace zephal {

struct CameraSummary {
  // As the model holds it.
  Camera refined;
  // As the engine set it up from the input file: the focal length of the
  // EXIF data or the user, else the engine's default, the principal point
  // at the centre, no distortion.
  Camera prior;
  // Registered photographs of the model taken with it.
  size_t photographs = 0;
};

struct ModelSummary {
  int index = 0;
  size_t registered = 0;
  size_t given = 0;
  size_t points = 0;
  double mean_track_length = 0.0;
  double mean_reprojection_error = 0.0;
  // By camera id.
  std::vector<CameraSummary> cameras;
  // File names of the photographs of the input file that the model does not
  // hold, in the file's order.
  std::vector<std::string> unregistered;
};

// Reads the engine input file of the run and the result files of every
// model of run `run_number` in `folder` (ending in '/'), Cameras<n>_0.txt
// and on. False with a message when the input file or a model does not read
// or a model names a camera the input file does not hold.
bool SummarizeRun(const std::string& input_file, const std::string& folder,
                  int run_number, std::vector<ModelSummary>* models,
                  std::string* error);

// The lines of one model, ending in a line end.
std::string ModelSummaryText(const ModelSummary& model);

}  // namespace zephal

#endif  // ZEPHAL_ENGINE_MODEL_SUMMARY_H_
