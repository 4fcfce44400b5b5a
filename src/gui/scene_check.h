#ifndef ZEPHAL_GUI_SCENE_CHECK_H_
#define ZEPHAL_GUI_SCENE_CHECK_H_

// The gate before OpenSceneGraph's readers get a scene file the 3D views
// show. Those readers trust what they read: a PLY product cut short by a
// killed run or a full disk, or an OSGB result with a few bytes changed,
// makes them read past what they allocated or loop for good, which would
// end or freeze the window. What can be checked is checked here (a PLY
// file's layout, base/ply_layout.h, which finds a file cut short without
// a reader); then a program of ours reads the file in a process of its own
// with the same reader, within a time limit, and only a file that it read
// to the end, well or with the reader's error, is read in the window: a
// reader's trust goes beyond a file's layout (OpenSceneGraph's PLY reader
// reads a face element without its list of vertex numbers past its end).

#include <cstdint>
#include <string>

#include "gui/scene_read.h"

namespace zephal {

struct SceneCheckOptions {
  // The program that reads the file first (scene_check_main.cc); empty
  // for the one beside the running program, as it is installed.
  std::string program;
  // The trial read may take `time_limit_ms`, plus `time_limit_ms_per_mb`
  // for each megabyte of the file, before the file is taken for one that
  // the reader never finishes.
  int64_t time_limit_ms = 30000;
  int64_t time_limit_ms_per_mb = 100;
  // The memory the trial read may take, in megabytes; 0 for half the
  // machine's. A damaged count can make a reader allocate without end,
  // and the window would hold what the trial read takes as well.
  int64_t memory_limit_mb = 0;
};

// The reading program as installed, beside the running program.
std::string SceneCheckProgramBesideThis();

// The reason given for a damaged file, with what is wrong in it.
std::string DamagedFileReason(const std::string& why);

// The scene of the file open at `descriptor` (at `file`, read by the
// reader of its extension with the osgDB option string `option_string`),
// read apart from the window, and drawing only what it holds
// (gui/scene_geometry_check.h): with the reason and among the refused
// files, the file itself, when it is damaged. The descriptor stays open.
SceneFileRead ReadSceneApart(int descriptor, const std::string& file,
                             const std::string& option_string,
                             const SceneCheckOptions& options);

}  // namespace zephal

#endif  // ZEPHAL_GUI_SCENE_CHECK_H_
