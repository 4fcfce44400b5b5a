#ifndef ZEPHAL_FUZZ_SCENE_INPUT_H_
#define ZEPHAL_FUZZ_SCENE_INPUT_H_

// What the scene targets share: each input's model file (and an OBJ
// model's material file beside it) in a folder of the process's own, read
// as the 3D views read it.

#include <sys/stat.h>

#include <QString>
#include <string>

#include "fuzz_input.h"
#include "gui/scene_read/window/read_file.h"
#include "util/file_writing.h"

namespace zephal {
namespace fuzz {

// Writes `parts` (the model, and for "obj" its material file) as
// model.`extension` in the process's scene folder; returns the model's path.
inline std::string WriteSceneInput(const std::string& extension,
                                   const std::string* parts) {
  static const std::string folder = [] {
    const std::string path = ScratchPath("scene");
    mkdir(path.c_str(), 0700);
    return path;
  }();
  const std::string path = folder + "/model." + extension;
  WriteFileContents(path, parts[0]);
  if (extension == "obj") WriteFileContents(folder + "/model.mtl", parts[1]);
  return path;
}

// The views' read of `path`, gate included, by this build's reading program.
inline SceneFileRead ReadSceneInput(const std::string& path) {
  SceneCheckOptions check;
  check.program = ZEPHAL_SCENE_CHECK;
  // A reader that spins on an input is named after half a second of its
  // processor time without progress, however busy the machine: the fuzz
  // script leaves such hangs to this rule rather than to its clock.
  check.stall_cpu_ms = 500;
  return ReadSceneFile(QString::fromStdString(path), nullptr, check);
}

}  // namespace fuzz
}  // namespace zephal

#endif  // ZEPHAL_FUZZ_SCENE_INPUT_H_
