// The 3D views' read of a scene file of one format (ZEPHAL_SCENE_EXTENSION),
// gate included: whatever the file holds, the read returns a scene or a
// reason, and the process that asked goes on. The reads go to reading
// processes kept from one input to the next, as the window keeps them; a
// reader that an input ends or stops is replaced. An OBJ model's input
// holds its material file after a line "--".

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_input.h"
#include "scene_input.h"

// OpenSceneGraph's plugins keep some of what they allocate for good (the
// PLY reader's property names, for one): not this program's leaks.
extern "C" const char* __lsan_default_suppressions() { return "leak:osgdb_\n"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string extension = ZEPHAL_SCENE_EXTENSION;
  std::string parts[2];
  zephal::fuzz::SplitInput(data, size, extension == "obj" ? 2 : 1, parts);
  const zephal::SceneFileRead read = zephal::fuzz::ReadSceneInput(
      zephal::fuzz::WriteSceneInput(extension, parts));
  if (read.scene != nullptr) read.scene->getBound();
  return 0;
}
