#ifndef ZEPHAL_GUI_SCENE_READ_WINDOW_HANDOVER_H_
#define ZEPHAL_GUI_SCENE_READ_WINDOW_HANDOVER_H_

// What the gate's reading program
// (gui/scene_read/reader/lumeth_scene_check_main.cc) hands back to the window:
// the read's reason, refused files and what the scene holds that the views
// leave out, and the scene as plain data (gui/scene_read/shared/data.h) in the
// layout of gui/scene_read/shared/data_layout.h, never as an object a reader
// made. The window gets it in a file in memory that the program seals before it
// ends, so that the bytes cannot change once the window has its size; it
// reads the file into memory of its own, checks every array against every
// use there (gui/scene_read/shared/data_check.h) and builds every node, array,
// primitive set, texture and state it draws itself
// (gui/scene_read/window/data_build.h). A library
// reader that read a damaged file wrongly may have left anything in the
// reading program's scene: none of it reaches the window's draw, and the
// window opens no file the scene names.

#include "gui/scene_read/shared/read_cancel.h"
#include "gui/scene_read/shared/read_result.h"

namespace zephal {

// A new file in memory for a hand-over, which the reading program can seal,
// closed on exec; -1, with errno set, when it cannot be made.
int MakeSceneHandoverFile();

// What WriteSceneHandover (gui/scene_read/reader/handover_write.h) wrote to
// `descriptor`, with the scene built from
// the data once it was checked. A file not sealed against change, or not
// such a layout, gives a read without scene with the reason "cannot read
// the scene read apart from the window"; data that draws what it does not
// hold, a damaged file's read. Building a large scene takes a while: not
// for the window's own thread. Once `cancel` (when given) is asked to stop,
// the read stops within a part of the build
// (gui/scene_read/window/data_build.h) and gives a cancelled read without a
// scene.
SceneFileRead ReadSceneHandover(int descriptor,
                                const SceneReadCancel* cancel = nullptr);

}  // namespace zephal

#endif  // ZEPHAL_GUI_SCENE_READ_WINDOW_HANDOVER_H_
