// Camera parameter lists and model names as users type them.

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/camera.h"
#include "base/camera_models.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The same bytes serve as a model name and as a comma-separated parameter list.
  const std::string text(reinterpret_cast<const char*>(data), size);
  zephal::CSVToVector(text);
  zephal::Camera named;
  named.SetModelByName(text);
  // The parameters are parsed and printed only when the text names a valid model.
  if (named.ModelId() != zephal::kInvalidCameraModelId) {
    named.SetParamsFromCSV(text);
    named.ParamsToCSV();
  }
  // These three fixed models let the parameter parser run on text that names no model; the
  // parameters are printed back only after a parse that succeeds.
  for (const char* name : {"SIMPLE_RADIAL", "OPENCV", "FOV"}) {
    zephal::Camera camera;
    camera.SetModelByName(name);
    if (camera.SetParamsFromCSV(text)) {
      camera.ParamsToCSV();
    }
  }
  return 0;
}
