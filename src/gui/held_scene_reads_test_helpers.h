#ifndef ZEPHAL_GUI_HELD_SCENE_READS_TEST_HELPERS_H_
#define ZEPHAL_GUI_HELD_SCENE_READS_TEST_HELPERS_H_

// Scene reads for the tests of the views' reads that go on, on their
// reading threads, until the test lets them end, as the read of a large
// product on a busy machine does. A read asked to cancel goes on waiting
// all the same and then gives the file's scene, as a reader that ends late
// does: what the window let go must never show. Header only: for tests.

#include <QCoreApplication>
#include <QString>
#include <QThreadPool>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "gui/hang_bound_test_helpers.h"
#include "gui/scene_read/scene_read.h"

namespace zephal {

class HeldSceneReads {
 public:
  HeldSceneReads() : state_(std::make_shared<State>()) {}
  // No read waits for a test that ended.
  ~HeldSceneReads() { Release(); }
  HeldSceneReads(const HeldSceneReads&) = delete;
  HeldSceneReads& operator=(const HeldSceneReads&) = delete;

  // The reads, for NimbrelSetup::read_scene or a SceneReadJob. A read
  // gives ReadSceneFileToShow of its file, with what SetLeftOut gave as
  // what the file holds that the views leave out.
  SceneReadFunction Function() const {
    const std::shared_ptr<State> state = state_;
    return [state](const QString& path, const osgDB::Options* options,
                   const SceneReadCancel* cancel) {
      const std::vector<std::string> left_out = state->Hold(path, *cancel);
      // Read whatever was asked, as a reader that ends late.
      SceneFileRead read = ReadSceneFileToShow(path, options, nullptr);
      read.left_out = left_out;
      return read;
    };
  }

  void SetLeftOut(std::vector<std::string> left_out) {
    const std::lock_guard<std::mutex> lock(state_->mutex);
    state_->left_out = std::move(left_out);
  }

  // Lets every read, those to come too, go on to read its file.
  void Release() { ReleaseFirst(kAll); }
  // Lets the first `count` reads, in the order they started, go on.
  void ReleaseFirst(int count) {
    const std::lock_guard<std::mutex> lock(state_->mutex);
    state_->released = std::max(state_->released, count);
    state_->changed.notify_all();
  }

  int started() const {
    const std::lock_guard<std::mutex> lock(state_->mutex);
    return static_cast<int>(state_->paths.size());
  }
  // The file of read `index`, in the order the reads started.
  std::string path(int index) const {
    const std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->paths.at(index).toStdString();
  }
  // Whether read `index` was asked to cancel while it was held.
  bool cancelSeen(int index) const {
    const std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->cancel_seen.at(index);
  }
  // A read was held until the guard let it go: the test's thread was
  // waiting on it.
  bool guardExpired() const {
    const std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->guard_expired;
  }

  // Waits until every read started has returned, then delivers what they
  // posted to the test's thread.
  static void WaitForReadingThreads() {
    SceneReadingThreads()->waitForDone();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
  }

 private:
  static constexpr int kAll = std::numeric_limits<int>::max();
  // A read held longer than this was waited for by the thread that should
  // release it: the window's thread waited on a read (only a hang outlasts
  // it, never a busy machine).
  static constexpr std::chrono::milliseconds kGuard{kHangBoundMs};
  // How often a held read looks at its cancel, which has no signal.
  static constexpr std::chrono::milliseconds kCancelLook{5};

  struct State {
    // Holds the read of `path`; what it leaves out.
    std::vector<std::string> Hold(const QString& path,
                                  const SceneReadCancel& cancel) {
      std::unique_lock<std::mutex> lock(mutex);
      const size_t index = paths.size();
      paths.push_back(path);
      cancel_seen.push_back(false);
      const auto guard = std::chrono::steady_clock::now() + kGuard;
      while (static_cast<int>(index) >= released) {
        if (cancel.cancelled()) cancel_seen[index] = true;
        if (std::chrono::steady_clock::now() >= guard) {
          guard_expired = true;
          break;
        }
        changed.wait_for(lock, kCancelLook);
      }
      if (cancel.cancelled()) cancel_seen[index] = true;
      return left_out;
    }

    std::mutex mutex;
    std::condition_variable changed;
    // Reads with a lower index go on.
    int released = 0;
    std::vector<QString> paths;
    std::vector<bool> cancel_seen;
    bool guard_expired = false;
    std::vector<std::string> left_out;
  };

  std::shared_ptr<State> state_;
};

}  // namespace zephal

#endif  // ZEPHAL_GUI_HELD_SCENE_READS_TEST_HELPERS_H_
