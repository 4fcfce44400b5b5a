// A whole model folder (cameras, images and 3D points, separated in the
// input by a line "--"): a model that reads must also write and read back
// to the same numbers of cameras, images and points.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>

#include "base/reconstruction_io.h"
#include "base/text_file.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string parts[3];
  zephal::fuzz::SplitInput(data, size, 3, parts);
  const char* const kNames[3] = {"cameras.txt", "images.txt", "points3D.txt"};
  std::string paths[3];
  for (int i = 0; i < 3; ++i) {
    paths[i] = zephal::fuzz::WriteScratchFile(
        kNames[i], reinterpret_cast<const uint8_t*>(parts[i].data()),
        parts[i].size());
  }
  zephal::Reconstruction reconstruction;
  try {
    zephal::ReadText(paths[0], paths[1], paths[2], &reconstruction);
  } catch (const zephal::TextFileError&) {
    return 0;
  } catch (const std::domain_error&) {
    return 0;
  }

  // What was read must survive a write and a second read.
  std::string written[3];
  for (int i = 0; i < 3; ++i) {
    written[i] = zephal::fuzz::ScratchPath(std::string("written-") + kNames[i]);
  }
  zephal::WriteText(reconstruction, written[0], written[1], written[2]);
  zephal::Reconstruction again;
  zephal::ReadText(written[0], written[1], written[2], &again);
  if (again.NumCameras() != reconstruction.NumCameras() ||
      again.NumImages() != reconstruction.NumImages() ||
      again.NumPoints3D() != reconstruction.NumPoints3D()) {
    std::abort();
  }
  return 0;
}
