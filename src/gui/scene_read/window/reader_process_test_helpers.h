#ifndef ZEPHAL_GUI_SCENE_READ_WINDOW_READER_PROCESS_TEST_HELPERS_H_
#define ZEPHAL_GUI_SCENE_READ_WINDOW_READER_PROCESS_TEST_HELPERS_H_

// A read of one file by a reading process, as the window asks it, for
// tests. Header only: for tests.

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "gui/scene_read/window/handover.h"
#include "gui/scene_read/window/reader_process.h"
#include "util/file_opening.h"

namespace zephal {

// The read of the file at `path` by `process` within `limits`.
inline SceneReaderOutcome ReadWithin(SceneReaderProcess* process,
                                     const std::string& path,
                                     const SceneReaderLimits& limits) {
  std::string reason;
  SceneReadRequest request;
  request.file = path;
  request.file_descriptor = OpenFileToRead(path, &reason);
  request.handover_descriptor = MakeSceneHandoverFile();
  EXPECT_GE(request.file_descriptor, 0) << reason;
  const SceneReaderOutcome outcome = process->Read(request, limits, nullptr);
  close(request.file_descriptor);
  close(request.handover_descriptor);
  return outcome;
}

}  // namespace zephal

#endif  // ZEPHAL_GUI_SCENE_READ_WINDOW_READER_PROCESS_TEST_HELPERS_H_
