#include "gui/scene_read/reader/reader_notes.h"

namespace zephal {

SceneReaderNotes::SceneReaderNotes(int socket)
    : socket_(socket), sender_([this] { Send(); }) {}

SceneReaderNotes::~SceneReaderNotes() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    ending_ = true;
  }
  changed_.notify_all();
  sender_.join();
}

void SceneReaderNotes::AllowMore(int64_t bytes, int64_t memory,
                                 int64_t quiet_ms) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    // A note of more to read tells of progress too.
    waiting_.kind = SceneReaderNote::kNamedFile;
    waiting_.bytes += bytes;
    waiting_.memory += memory;
    waiting_.quiet_ms += quiet_ms;
    anything_waits_ = true;
  }
  changed_.notify_all();
}

void SceneReaderNotes::Progress() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    anything_waits_ = true;
  }
  changed_.notify_all();
}

bool SceneReaderNotes::Answer(int64_t code) {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock,
                [this] { return failed_ || (!anything_waits_ && !sending_); });
  if (failed_) return false;
  SceneReaderNote answer;
  answer.kind = SceneReaderNote::kAnswer;
  answer.code = code;
  // The sender waits for more, which comes only after this answer.
  failed_ = !SendSceneReaderNote(socket_, answer);
  return !failed_;
}

void SceneReaderNotes::Send() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return anything_waits_ || ending_; });
    if (!anything_waits_) return;
    const SceneReaderNote note = waiting_;
    waiting_ = SceneReaderNote();
    anything_waits_ = false;
    if (failed_) continue;
    sending_ = true;
    lock.unlock();
    const bool sent = SendSceneReaderNote(socket_, note);
    lock.lock();
    sending_ = false;
    // A window gone takes nothing more: the read ends at its next answer.
    if (!sent) failed_ = true;
    changed_.notify_all();
  }
}

}  // namespace zephal
