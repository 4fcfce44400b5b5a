#ifndef ZEPHAL_GUI_SCENE_READ_READER_SERVICE_H_
#define ZEPHAL_GUI_SCENE_READ_READER_SERVICE_H_

// The work of the reading process
// (gui/scene_read/reader/lumeth_scene_check_main.cc): it reads the scene files
// that the window sends over `socket`
// (gui/scene_read/shared/reader_protocol.h), one after another, as the window
// would (gui/scene_read/reader/read_opened_file.h, a PLY file's layout
// checked first), and hands each read over
// (gui/scene_read/reader/handover_write.h). Each file the scene names, each
// picture and compressed stream inside the file
// (gui/scene_read/reader/read_budget_hooks.h), what an OBJ model holds
// (gui/scene_read/shared/scene_counts.h, a face naming what the model does
// not hold found damaged first) and the hand-over of what the reader made
// are told to the window with what reading them may take, by a thread that
// never holds the read up (gui/scene_read/reader/reader_notes.h). In a build
// without sanitizers the process's own limit on its data (RLIMIT_DATA) lies
// past what the machine can spare: a reader that allocates past it ends the
// process with kSceneReaderOverMemoryExitCode. The process answers once the
// hand-over is written, and only then releases the scene
// (gui/scene_read/shared/scene_release.h) and gives back to the system what
// the read took (malloc_trim), before it takes the next request: the window
// judges a read until its answer, never on what comes after it. It tells
// the window as it takes each request, so that what it did before is no
// part of the next read.

#include <functional>

#include "gui/scene_read/shared/reader_protocol.h"

namespace zephal {

// Called before each read, once the read's limits hold (for the tests'
// stand-in of the reading program).
using BeforeSceneRead = std::function<void(const SceneReadRequest& request)>;

// Reads until the window closes its end of `socket` (0) or sends what is
// no request (2); ends the process when the window closes its end during a
// read too.
int ServeSceneReads(int socket, const BeforeSceneRead& before_read = nullptr);

// The reading program: `argv` names the socket and the window's process
// (Usage: PROGRAM SOCKET WINDOW_PID); its exit status. It ends at once when
// the window's process has ended already, and is killed when the thread
// that started it ends.
int RunSceneReader(int argc, char** argv,
                   const BeforeSceneRead& before_read = nullptr);

}  // namespace zephal

#endif  // ZEPHAL_GUI_SCENE_READ_READER_SERVICE_H_
