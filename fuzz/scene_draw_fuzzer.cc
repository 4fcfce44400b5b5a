// The 3D views' read of a scene file, gate included
// (gui/scene_read/window/read_file.h), and one frame of what it admits drawn by
// a real viewer (scene_frame.h): whatever the file holds, neither the read nor
// the draw ends the process. The input's first byte picks the format by its
// value modulo 4 ('0' OSGB, '1' OBJ, '2' PLY, '3' STL); the rest is the file,
// and an OBJ model's input holds its material file after a line "--".

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_input.h"
#include "scene_frame.h"
#include "scene_input.h"

// OpenSceneGraph's plugins keep some of what they allocate for good (the
// PLY reader's property names, for one), and so do the OpenGL driver and
// the X library: not this program's leaks.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:osgdb_\nleak:libGLX\nleak:libGL.so\nleak:_dri.so\n"
         "leak:libLLVM\nleak:libX11\nleak:libxcb\n";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static const char* const kExtensions[] = {"osgb", "obj", "ply", "stl"};
  const std::string extension = kExtensions[data[0] % 4];
  std::string parts[2];
  zephal::fuzz::SplitInput(data + 1, size - 1, extension == "obj" ? 2 : 1,
                           parts);
  const zephal::SceneFileRead read = zephal::fuzz::ReadSceneInput(
      zephal::fuzz::WriteSceneInput(extension, parts));
  if (read.scene != nullptr) zephal::fuzz::DrawOneFrame(read.scene.get());
  return 0;
}
