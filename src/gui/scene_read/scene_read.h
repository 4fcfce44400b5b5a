#ifndef ZEPHAL_GUI_SCENE_READ_SCENE_READ_H_
#define ZEPHAL_GUI_SCENE_READ_SCENE_READ_H_

// The read of a scene file the 3D views show, as the views use it: a read
// on a thread of its own that the window may cancel (SceneReadJob), the
// read itself (ReadSceneFile), what it gave (SceneFileRead), and the files
// a shown scene loads later (CancelLaterReads when its view goes).
//
// The path of a read, folder by folder:
//   window/  the window's side, in the window's process: the read job and
//            ReadSceneFile open the file under the rule and hand it to the
//            gate (window/gate.h), which gets a reading process from the
//            pool (window/reader_pool.h, window/reader_process.h), watches
//            its memory and progress (window/read_watch.h), and reads its
//            hand-over (window/handover.h): checked, then built into the
//            only objects the view draws (window/data_build.h), a large
//            geometry as parts of a bounded size (window/data_split.h,
//            kSceneLargestBuiltGeometry). The pager's
//            later reads take the same path (window/later_reads.h).
//   reader/  the reading program's side, in lumeth-scene-check
//            (reader/lumeth_scene_check_main.cc): OpenSceneGraph's reader
//            reads the file it was handed (reader/read_opened_file.h), the
//            scene is taken out as plain data (reader/data_take.h) and
//            written to the hand-over (reader/handover_write.h).
//   shared/  what both sides know: the protocol between them
//            (shared/reader_protocol.h), the plain data (shared/data.h) with
//            its layout and its check, what a read may take
//            (shared/read_budget.h), and the files a scene names
//            (shared/named_files.h).
// The two sides never link each other (scripts/check-layers.py); they meet
// only in the protocol and the hand-over's bytes.

#include "gui/scene_read/shared/read_cancel.h"
#include "gui/scene_read/shared/read_result.h"
#include "gui/scene_read/window/data_split.h"
#include "gui/scene_read/window/later_reads.h"
#include "gui/scene_read/window/read_file.h"
#include "gui/scene_read/window/read_job.h"

#endif  // ZEPHAL_GUI_SCENE_READ_SCENE_READ_H_
