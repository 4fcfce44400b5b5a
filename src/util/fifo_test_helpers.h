#ifndef ZEPHAL_UTIL_FIFO_TEST_HELPERS_H_
#define ZEPHAL_UTIL_FIFO_TEST_HELPERS_H_

// A FIFO planted where a program opens a file, as another user may plant
// one in a shared folder. Header only: for tests.
//
// An open of a FIFO waits until its other end is opened, and a program
// that waits there never ends: a test of such an open would hang instead
// of failing. A PlantedFifo opens the other end itself once its guard time
// has passed, so that an open that waits returns after it, with a FIFO the
// test then finds: for reading and writing, which never waits and ends
// the wait of either end, then for reading alone, so that a reader that
// waited reads an end (no writer is left) and a writer's few bytes go in.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace zephal {

class PlantedFifo {
 public:
  // Makes the FIFO at `path` (check made()); its guard opens it after
  // `guard_seconds`.
  explicit PlantedFifo(const std::string& path, int guard_seconds = 30)
      : made_(mkfifo(path.c_str(), 0666) == 0) {
    if (!made_) return;
    guard_ = std::thread([this, path, guard_seconds] {
      std::unique_lock<std::mutex> lock(mutex_);
      if (!ended_.wait_for(lock, std::chrono::seconds(guard_seconds),
                           [this] { return ending_; })) {
        const int both_ends =
            open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        other_end_ = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (both_ends >= 0) close(both_ends);
        ended_.wait(lock, [this] { return ending_; });
      }
    });
  }

  ~PlantedFifo() {
    if (!made_) return;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ending_ = true;
    }
    ended_.notify_all();
    guard_.join();
    if (other_end_ >= 0) close(other_end_);
  }

  PlantedFifo(const PlantedFifo&) = delete;
  PlantedFifo& operator=(const PlantedFifo&) = delete;

  bool made() const { return made_; }
  // Whether the guard had to open the other end: an open waited.
  bool guard_opened() {
    std::lock_guard<std::mutex> lock(mutex_);
    return other_end_ >= 0;
  }

 private:
  const bool made_;
  std::mutex mutex_;
  std::condition_variable ended_;
  bool ending_ = false;
  int other_end_ = -1;
  std::thread guard_;
};

}  // namespace zephal

#endif  // ZEPHAL_UTIL_FIFO_TEST_HELPERS_H_
