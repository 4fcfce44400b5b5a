#ifndef ZEPHAL_GUI_SCENE_HANDOVER_H_
#define ZEPHAL_GUI_SCENE_HANDOVER_H_

// What the gate's reading program (scene_check_main.cc) hands back to the
// window: the read's reason and refused files, and the scene in
// OpenSceneGraph's binary format with its images inside, so that the
// window never runs a library reader on the damaged file itself (a reader
// that reads past what it allocated may crash one process and not
// another) and opens no file the scene names.

#include <string>

#include "gui/scene_file.h"

namespace zephal {

// The reading program's exit code when it read the file but could not hand
// the read over (no memory for it, say): no sign of a damaged file.
constexpr int kHandoverNotWrittenExitCode = 5;

// Writes `read` to the open `descriptor`; false when it cannot be written.
bool WriteSceneHandover(int descriptor, const SceneFileRead& read);

// What WriteSceneHandover wrote to `descriptor`, read from its start; a
// read without scene, with the reason, when it cannot be read.
SceneFileRead ReadSceneHandover(int descriptor);

}  // namespace zephal

#endif  // ZEPHAL_GUI_SCENE_HANDOVER_H_
