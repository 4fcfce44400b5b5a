// The three model files one at a time: a reader either returns records or
// raises its documented errors.

#include <cstddef>
#include <cstdint>
#include <stdexcept>

#include "base/reconstruction_io.h"
#include "base/text_file.h"
#include "fuzz_input.h"

#ifndef ZEPHAL_MODEL_FILE
#error "ZEPHAL_MODEL_FILE names the file: 0 cameras, 1 images, 2 3D points"
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path =
      zephal::fuzz::WriteScratchFile("model.txt", data, size);
  try {
    switch (ZEPHAL_MODEL_FILE) {
      case 0:
        zephal::ReadCamerasText(path);
        break;
      case 1:
        zephal::ReadImagesText(path);
        break;
      default:
        zephal::ReadPoints3DText(path);
        break;
    }
  } catch (const zephal::TextFileError&) {
  } catch (const std::domain_error&) {
  }
  return 0;
}
