#ifndef ZEPHAL_GUI_SCENE_READ_READER_READER_NOTES_H_
#define ZEPHAL_GUI_SCENE_READ_READER_READER_NOTES_H_

// The notes the reading program sends the window during a read
// (gui/scene_read/shared/reader_protocol.h), sent by a thread of their own.
// The window takes them between the looks of its watch, and a read that
// meets thousands of small files one after another would fill the socket
// and wait in each send for the window's next turn: here the read goes on,
// and what it met while a send waited is added up into the next note, which
// carries all of it. The answer goes after every note before it.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "gui/scene_read/shared/reader_protocol.h"

namespace zephal {

class SceneReaderNotes {
 public:
  // Sends over `socket`, which stays the caller's.
  explicit SceneReaderNotes(int socket);
  // Sends what waits first.
  ~SceneReaderNotes();
  SceneReaderNotes(const SceneReaderNotes&) = delete;
  SceneReaderNotes& operator=(const SceneReaderNotes&) = delete;

  // The read met `bytes` more to read (a file the scene names), or more
  // inside what it reads: it may take `memory` more, and `quiet_ms` more of
  // its processor time without progress. Never waits for the window.
  void AllowMore(int64_t bytes, int64_t memory, int64_t quiet_ms);
  // A step of the read is done. Never waits for the window.
  void Progress();
  // Sends every note that waits, then the answer `code`; false when they
  // cannot be sent (the window has gone).
  bool Answer(int64_t code);

 private:
  // Sends what waits, as it comes, until told to end.
  void Send();

  const int socket_;
  std::mutex mutex_;
  std::condition_variable changed_;
  // What waits to be sent: the sum of the notes met since the last send.
  SceneReaderNote waiting_;
  bool anything_waits_ = false;
  bool sending_ = false;
  bool failed_ = false;
  bool ending_ = false;
  std::thread sender_;
};

}  // namespace zephal

#endif  // ZEPHAL_GUI_SCENE_READ_READER_READER_NOTES_H_
