#ifndef ZEPHAL_GUI_SCENE_READ_SHARED_READER_TEST_HELPERS_H_
#define ZEPHAL_GUI_SCENE_READ_SHARED_READER_TEST_HELPERS_H_

// Helpers of the tests of the 3D views' reading processes. Header only: for
// tests.

#include <sys/types.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "gui/scene_read/shared/data.h"

namespace zephal {

// The process that the tests' stand-in reading program
// (gui/scene_read/reader/fake_reader_main.cc) reads the file at `path` in, once
// it acts on it; 0 when it does not within a minute.
inline pid_t StandInReaderOf(const std::string& path) {
  for (int look = 0; look < 6000; ++look) {
    std::ifstream file(path + ".pid");
    pid_t pid = 0;
    if (file >> pid) return pid;
    usleep(10000);
  }
  return 0;
}

// The bytes of `values`, for plain scene data made by hand.
template <typename T>
SceneBytes BytesOf(const std::vector<T>& values) {
  return {reinterpret_cast<const uint8_t*>(values.data()),
          values.size() * sizeof(T)};
}

}  // namespace zephal

#endif  // ZEPHAL_GUI_SCENE_READ_SHARED_READER_TEST_HELPERS_H_
