#include "gui/core/file_edit_thread.h"

#include <atomic>
#include <mutex>
#include <utility>

namespace zephal {

// What the edit's thread and the window's share. The calls handed to the
// window's thread hold it, so that one made after the FileEditThread is gone
// finds it still there (and nothing asked).
struct FileEditThread::Shared {
  EditStepOf step;
  std::atomic<bool> cancelled{false};

  std::mutex mutex;
  std::condition_variable changed;
  // A call of the step that the edit waits for: the bytes it reads, and
  // its answer once made.
  bool asked = false;
  bool making = false;
  bool made = false;
  const QByteArray* bytes = nullptr;
  EditStep answer;
  // The edit's end.
  bool ended = false;
  FileEditReport report;

  // Makes the call of the step that the edit waits for, if one does; on
  // the window's thread.
  void MakeAskedStep() {
    std::unique_lock<std::mutex> lock(mutex);
    if (!asked || making || made) return;
    making = true;
    const QByteArray* read = bytes;
    lock.unlock();
    EditStep made_step = step(read);
    lock.lock();
    answer = std::move(made_step);
    making = false;
    made = true;
    changed.notify_all();
  }

  // The step as the edit's thread calls it: made on the window's thread.
  EditStep StepOnWindowThread(const Post& post,
                              const std::shared_ptr<Shared>& self,
                              const QByteArray* read) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      asked = true;
      made = false;
      bytes = read;
    }
    post([self] { self->MakeAskedStep(); });
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [this] { return made; });
    asked = false;
    made = false;
    bytes = nullptr;
    return std::move(answer);
  }
};

FileEditThread::FileEditThread(Edit edit, EditStepOf step,
                               FileEditOptions options, Post post,
                               std::function<void()> on_end)
    : shared_(std::make_shared<Shared>()) {
  shared_->step = std::move(step);
  const std::function<bool()> also = options.cancelled;
  std::shared_ptr<Shared> shared = shared_;
  options.cancelled = [shared, also] {
    return shared->cancelled.load() || (also && also());
  };
  thread_ =
      std::thread([shared, edit = std::move(edit), options = std::move(options),
                   post = std::move(post), on_end = std::move(on_end)] {
        const EditStepOf step = [&](const QByteArray* bytes) {
          return shared->StepOnWindowThread(post, shared, bytes);
        };
        FileEditReport report = edit(step, options);
        {
          std::lock_guard<std::mutex> lock(shared->mutex);
          shared->report = std::move(report);
          shared->ended = true;
          shared->changed.notify_all();
        }
        post(on_end ? on_end : std::function<void()>([] {}));
      });
}

FileEditThread::~FileEditThread() {
  Cancel();
  // The edit may wait for a call of its step that was handed to an event
  // loop that no longer runs: it is made here.
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(shared_->mutex);
      shared_->changed.wait(lock, [this] {
        return shared_->ended || (shared_->asked && !shared_->made);
      });
      if (shared_->ended) break;
    }
    shared_->MakeAskedStep();
  }
  thread_.join();
}

void FileEditThread::Cancel() { shared_->cancelled = true; }

bool FileEditThread::cancel_asked() const { return shared_->cancelled; }

bool FileEditThread::ended() const {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  return shared_->ended;
}

FileEditReport FileEditThread::report() const {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  return shared_->report;
}

}  // namespace zephal
