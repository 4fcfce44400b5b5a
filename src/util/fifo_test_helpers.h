#ifndef ZEPHAL_UTIL_FIFO_TEST_HELPERS_H_
#define ZEPHAL_UTIL_FIFO_TEST_HELPERS_H_

// A FIFO planted where a program opens a file, as another user may plant
// one in a shared folder. Header only: for tests.
//
// An open of a FIFO waits until its other end is opened, and a program
// that waits there never ends: a test of such an open would hang instead
// of failing. A PlantedFifo opens the other end itself once its guard time
// has passed, so that an open that waits returns after it, with a FIFO the
// test then finds: it keeps a reading end, so that a writer's open goes
// through and its few bytes go in, and a writer comes and goes again and
// again, so that every open for reading, then or later, goes through and
// its reads end (no writer stays).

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
  // `guard_seconds`: by default a minute, which only an open that waits
  // outlasts, however busy the machine.
  explicit PlantedFifo(const std::string& path, int guard_seconds = 60)
      : made_(mkfifo(path.c_str(), 0666) == 0) {
    if (!made_) return;
    guard_ = std::thread([this, path, guard_seconds] {
      std::unique_lock<std::mutex> lock(mutex_);
      const auto ending = [this] { return ending_; };
      if (ended_.wait_for(lock, std::chrono::seconds(guard_seconds), ending)) {
        return;
      }
      other_end_ = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      while (!ended_.wait_for(lock, std::chrono::milliseconds(20), ending)) {
        const int writer =
            open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer >= 0) close(writer);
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
