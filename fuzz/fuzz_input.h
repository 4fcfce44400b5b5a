#ifndef ZEPHAL_FUZZ_FUZZ_INPUT_H_
#define ZEPHAL_FUZZ_FUZZ_INPUT_H_

// Helpers shared by the fuzz targets: the readers under test take paths, so
// each input is written to a file of the fuzzing process's own.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

namespace zephal {
namespace fuzz {

// A path in the temporary folder, distinct per process and per `name`.
inline std::string ScratchPath(const std::string& name) {
  const char* folder = std::getenv("TMPDIR");
  return std::string(folder != nullptr ? folder : "/tmp") + "/zephal-fuzz-" +
         std::to_string(getpid()) + "-" + name;
}

inline std::string WriteScratchFile(const std::string& name,
                                    const uint8_t* data, size_t size) {
  const std::string path = ScratchPath(name);
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(data),
             static_cast<std::streamsize>(size));
  return path;
}

// Splits the input into up to `count` parts at the separator line "\n--\n",
// for targets that read several files at once.
inline void SplitInput(const uint8_t* data, size_t size, int count,
                       std::string* parts) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::string separator = "\n--\n";
  size_t begin = 0;
  for (int i = 0; i < count; ++i) {
    const size_t end =
        i + 1 < count ? input.find(separator, begin) : std::string::npos;
    if (end == std::string::npos) {
      parts[i] = input.substr(begin);
      begin = input.size();
    } else {
      parts[i] = input.substr(begin, end - begin);
      begin = end + separator.size();
    }
  }
}

}  // namespace fuzz
}  // namespace zephal

#endif  // ZEPHAL_FUZZ_FUZZ_INPUT_H_
