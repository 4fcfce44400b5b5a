#ifndef ZEPHAL_GUI_SCENE_READ_SHARED_READER_PROTOCOL_H_
#define ZEPHAL_GUI_SCENE_READ_SHARED_READER_PROTOCOL_H_

// What the window and its reading process
// (gui/scene_read/reader/lumeth_scene_check_main.cc) tell each other over a
// socket pair of the kind that keeps each message whole (SOCK_SEQPACKET). The
// window sends a read: the scene file's name and the osgDB option string, with
// the descriptors of the file, opened under the rule, and of the hand-over file
// (gui/scene_read/window/handover.h) attached, so that the process reads the
// very file the window opened and never opens it by name. The process answers
// with notes: progress as it reads (each file the scene names, with the memory
// and time it may take for it), then the answer, the read's outcome once the
// hand-over is written. A message that is not one of these, or descriptors
// where none belong, is a fault of the other side.

#include <fcntl.h>

#include <cstdint>
#include <string>

namespace zephal {

// The reading program's exit code when it read the file but could not hand
// the read over (no memory for it, say): no sign of a damaged file.
constexpr int kHandoverNotWrittenExitCode = 5;

// The seals of a written hand-over (gui/scene_read/window/handover.h): no
// write, and no change of size.
constexpr int kSceneHandoverSeals = F_SEAL_WRITE | F_SEAL_SHRINK | F_SEAL_GROW;

// The reading process's exit code when a reader took more memory than the
// read may (gui/scene_read/shared/read_budget.h) and the allocation failed.
constexpr int kSceneReaderOverMemoryExitCode = 7;

// A read asked of the reading process.
struct SceneReadRequest {
  std::string file;
  std::string option_string;
  int file_descriptor = -1;
  int handover_descriptor = -1;
};

// What the reading process tells the window during a read.
struct SceneReaderNote {
  enum Kind : uint32_t {
    // A step of the read is done (the file's layout checked, the reader
    // returned).
    kProgress = 1,
    // The read opened a file the scene names, or met more inside the file
    // (a picture, a compressed stream, objects, the scene to hand over):
    // `bytes` the size of a file opened, `memory` what reading it may take
    // beyond the file's own allowance, and `quiet_ms` the processor time it
    // may spend on it without progress (gui/scene_read/shared/read_budget.h).
    // What the read met while the window took no note comes added up in
    // one.
    kNamedFile = 2,
    // The read is over: `code` 0 when the hand-over was written, or
    // kHandoverNotWrittenExitCode.
    kAnswer = 3,
  };
  Kind kind = kProgress;
  int64_t bytes = 0;
  int64_t memory = 0;
  int64_t quiet_ms = 0;
  int64_t code = 0;
};

// Sends `request` with its two descriptors, which stay open; false, with
// errno set, when the message cannot be sent (the process has ended:
// EPIPE, never the signal).
bool SendSceneReadRequest(int socket, const SceneReadRequest& request);

// How a wait for a message ended.
enum class SceneMessageOutcome { kReceived, kEnded, kFault };

// Receives the next request, waiting for it; kEnded when the window has
// closed its end, kFault for a message that is no request. The received
// descriptors are the caller's.
SceneMessageOutcome ReceiveSceneReadRequest(int socket,
                                            SceneReadRequest* request);

// Sends `note`; false, with errno set, when it cannot be sent.
bool SendSceneReaderNote(int socket, const SceneReaderNote& note);

// Receives the next note, waiting for it; kEnded when the process has
// closed its end (it ended), kFault for a message that is no note.
SceneMessageOutcome ReceiveSceneReaderNote(int socket, SceneReaderNote* note);

}  // namespace zephal

#endif  // ZEPHAL_GUI_SCENE_READ_SHARED_READER_PROTOCOL_H_
