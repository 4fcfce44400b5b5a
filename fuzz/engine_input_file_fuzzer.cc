// The engine input file (工程%d.xml) as the engine reads it. The engine has
// no writer of it, so the oracle is what a read promises: one camera record
// per photograph, the camera of every photograph exists, group cameras are
// numbered below the own cameras, sizes are positive and focal lengths
// finite and positive; a refusal says why.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/camera_models.h"
#include "engine/input_file.h"
#include "fuzz_input.h"

namespace {

void CheckInput(const zephal::EngineInput& input) {
  if (input.photo_paths.size() != input.photo_records.size()) std::abort();
  for (const zephal::PhotoRecord& record : input.photo_records) {
    if (record.width <= 0 || record.height <= 0 ||
        input.cameras.count(static_cast<zephal::camera_t>(record.camera_id)) ==
            0) {
      std::abort();
    }
  }
  for (const auto& [camera_id, camera] : input.cameras) {
    const bool own = camera_id >= zephal::kOwnCameraIdBase;
    if (camera.CameraId() != camera_id ||
        (own &&
         camera_id >= zephal::kOwnCameraIdBase +
                          static_cast<int64_t>(input.photo_records.size())) ||
        camera.Width() == 0 || camera.Height() == 0 ||
        !std::isfinite(camera.InitialFocalLength()) ||
        !(camera.InitialFocalLength() > 0)) {
      std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const int kModelId = zephal::CameraModelIdFromName("RADIAL");
  const std::string path =
      zephal::fuzz::WriteScratchFile("input.xml", data, size);
  zephal::EngineInput input;
  std::string error;
  if (zephal::ReadEngineInputFile(path, kModelId, &input, &error)) {
    CheckInput(input);
  } else if (error.empty()) {
    std::abort();
  }
  return 0;
}
