// PLY point clouds: points or TextFileError.

#include <cstddef>
#include <cstdint>

#include "base/ply.h"
#include "base/text_file.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path =
      zephal::fuzz::WriteScratchFile("points.ply", data, size);
  try {
    // The reader's TextFileError is how it refuses a file; any other exception escapes and counts
    // as a crash.
    zephal::ReadPlyPoints(path);
  } catch (const zephal::TextFileError&) {
  }
  return 0;
}
