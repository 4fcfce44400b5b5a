#ifndef ZEPHAL_GUI_SCENE_READ_READER_HANDOVER_WRITE_H_
#define ZEPHAL_GUI_SCENE_READ_READER_HANDOVER_WRITE_H_

// The reading program's side of the hand-over
// (gui/scene_read/window/handover.h): the read written as plain data, never
// as the objects a reader made.

#include "gui/scene_read/shared/read_result.h"

namespace zephal {

// Writes `read` to `descriptor`, a file of MakeSceneHandoverFile, and seals
// the file against every change: its texts and the plain data of its
// scene, with what the data leaves out of it added to its left-out kinds.
// A scene that draws what it does not hold is handed over as a damaged
// file's read (gui/scene_read/window/gate.h's reason), without scene, as is
// one of a file in which the reader met a claim that the file's own bytes
// cannot hold (gui/scene_read/reader/read_budget_hooks.h). False
// when it cannot be written or sealed.
bool WriteSceneHandover(int descriptor, const SceneFileRead& read);

}  // namespace zephal

#endif  // ZEPHAL_GUI_SCENE_READ_READER_HANDOVER_WRITE_H_
