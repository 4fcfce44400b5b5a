#ifndef ZEPHAL_GUI_SCENE_READ_WINDOW_GATE_H_
#define ZEPHAL_GUI_SCENE_READ_WINDOW_GATE_H_

// The gate before OpenSceneGraph's readers get a scene file the 3D views
// show. Those readers trust what they read: a PLY product cut short by a
// killed run or a full disk, or an OSGB result with a few bytes changed,
// makes them read past what they allocated, allocate without end or loop
// for good, which would end or freeze the window. So the window never
// reads a scene file itself: a reading process of ours
// (gui/scene_read/reader/lumeth_scene_check_main.cc, kept for the window's life
// by gui/scene_read/window/reader_pool.h) gets the file's descriptor, checks
// what can be checked without a reader (a PLY file's layout, base/ply_layout.h,
// which finds a file cut short), reads it with the reader and hands back what
// it read (gui/scene_read/window/handover.h), drawing only what it holds
// (gui/scene_read/shared/data_check.h).
//
// The file is damaged only on evidence of damage: when the reading process
// ends on it (a crash, or a reader's failure), when what it hands over
// draws what it does not hold, when the reader takes memory past what the
// file and what it holds can need (gui/scene_read/shared/read_budget.h)
// without reading any more of it, or when it spends processor time without
// getting on with the read (gui/scene_read/window/read_watch.h). A read that
// needs more memory than the reads' share of the machine leaves it, or goes
// on while the machine lies below the floor the share keeps for the user's
// other programs (gui/scene_read/window/read_share.h), is stopped and named
// with what the reads were left, which says nothing of the file. A read is
// never stopped for the time it takes by the clock: on a busy machine a sound
// file takes longer, and the user may cancel.

#include <cstdint>
#include <functional>
#include <string>

#include "gui/scene_read/shared/read_cancel.h"
#include "gui/scene_read/shared/read_result.h"

namespace zephal {

class SceneReadShare;

struct SceneCheckOptions {
  // The program that reads the file
  // (gui/scene_read/reader/lumeth_scene_check_main.cc); empty for the one
  // beside the running program, as it is installed.
  std::string program;
  // The processor time of the reading process that it may spend without
  // reading, writing or taking memory anew before the file is taken for
  // one it never finishes: `stall_cpu_ms`, plus what a reader of the file's
  // format may spend on a file of its size
  // (gui/scene_read/shared/read_budget.h).
  int64_t stall_cpu_ms = 3000;
  // The most memory a read may take, whatever the file; 0 for none beyond
  // the share's.
  int64_t memory_cap = 0;
  // The share of the machine the read draws from; null for this process's
  // (SceneReadShare::OfThisProcess). Outlives the read.
  SceneReadShare* share = nullptr;
  // Called on the reading thread once the reading program has answered,
  // before the window reads and builds what it handed over: for the tests
  // and the desktop's drive, which arrange what comes during the build.
  // Null for nothing.
  std::function<void()> answered;

  bool Check() const;
};

// The reason given for a read stopped because it needed more memory than
// the reads were left, `megabytes` (the reads' share of the machine, or
// what they held and the machine spared above its floor, or the cap of the
// check's options, whichever was least), or its reading process could not
// allocate past what it was left: nothing is said of the file.
std::string SceneReadMemoryShortReason(int64_t megabytes);

// Whether `reason` is one of SceneReadMemoryShortReason's.
bool IsSceneReadMemoryShortReason(const std::string& reason);
// Whether `words` (a line that quotes a read's reason, as the window's log
// pane shows it) hold one of SceneReadMemoryShortReason's.
bool HoldsSceneReadMemoryShortReason(const std::string& words);

// The reading program as installed, beside the running program.
std::string SceneCheckProgramBesideThis();

// The scene of the file open at `descriptor` (at `file`, read by the
// reader of its extension with the osgDB option string `option_string`),
// read apart from the window, and drawing only what it holds: with the
// reason and among the refused files, the file itself, when it is damaged.
// A read whose `cancel` (when given) is asked to stop ends within a few
// hundredths of a second, cancelled, whether the reading program still
// reads or the window builds what it handed over. The descriptor stays
// open. Safe to
// call from several threads at once: each read gets a process of its own.
SceneFileRead ReadSceneApart(int descriptor, const std::string& file,
                             const std::string& option_string,
                             const SceneCheckOptions& options,
                             const SceneReadCancel* cancel = nullptr);

}  // namespace zephal

#endif  // ZEPHAL_GUI_SCENE_READ_WINDOW_GATE_H_
