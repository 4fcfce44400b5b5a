// The 3D views' read of a scene file of one format (ZEPHAL_SCENE_EXTENSION),
// gate included: whatever the file holds, the read returns a scene or a
// reason, and the process that asked goes on. The reads go to reading
// processes kept from one input to the next, as the window keeps them; a
// reader that an input ends or stops is replaced. An OBJ model's input
// holds its material file after a line "--".

#include <sys/stat.h>

#include <QString>
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_input.h"
#include "gui/scene_file.h"
#include "util/file_writing.h"

// OpenSceneGraph's plugins keep some of what they allocate for good (the
// PLY reader's property names, for one): not this program's leaks.
extern "C" const char* __lsan_default_suppressions() { return "leak:osgdb_\n"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A folder of its own, where a model's material file lies beside it.
  static const std::string folder = [] {
    const std::string path = zephal::fuzz::ScratchPath("scene");
    mkdir(path.c_str(), 0700);
    return path;
  }();
  const std::string extension = ZEPHAL_SCENE_EXTENSION;
  std::string parts[2];
  zephal::fuzz::SplitInput(data, size, extension == "obj" ? 2 : 1, parts);
  const std::string path = folder + "/model." + extension;
  zephal::WriteFileContents(path, parts[0]);
  if (extension == "obj")
    zephal::WriteFileContents(folder + "/model.mtl", parts[1]);
  zephal::SceneCheckOptions check;
  check.program = ZEPHAL_SCENE_CHECK;
  // A reader that spins on an input is named within the fuzzer's own
  // time-out, which the clock keeps.
  check.stall_cpu_ms = 500;
  const zephal::SceneFileRead read =
      zephal::ReadSceneFile(QString::fromStdString(path), nullptr, check);
  if (read.scene != nullptr) read.scene->getBound();
  return 0;
}
