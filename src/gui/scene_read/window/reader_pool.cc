/*
 * Keeps idle reading processes for each program under one mutex, hands them out and takes them
 * back. Take first looks for an idle process and otherwise starts one on the pool's lasting
 * thread, blocking until that start is done. Once a program has been served and its idle list runs
 * empty, one spare start is queued on that same thread. GiveBack and StartSpare keep a process
 * only while fewer than kIdleProcesses are idle, and each ended or excess process goes to Discard
 * outside the lock.
 */
#include "gui/scene_read/window/reader_pool.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace zephal {
namespace {

// Idle processes kept of one program.
constexpr size_t kIdleProcesses = 2;

// One thread that runs what it is given in turn, for the process's life.
class LastingThread {
 public:
  LastingThread() {
    // Detached and capturing this: the thread runs for the process's life, which holds because the
    // pool, and so its Impl, is never destroyed.
    std::thread([this] { Run(); }).detach();
  }

  void Post(std::function<void()> task) {
    std::lock_guard<std::mutex> lock(mutex_);
    tasks_.push_back(std::move(task));
    ready_.notify_one();
  }

 private:
  [[noreturn]] void Run() {
    for (;;) {
      std::function<void()> task;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        ready_.wait(lock, [this] { return !tasks_.empty(); });
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      // Runs outside the lock, so Post never waits for a running task; tasks run one at a time in
      // the order posted, so a start posted by Take waits behind any spare start queued before it.
      task();
    }
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> tasks_;
};

}  // namespace

class SceneReaderPool::Impl {
 public:
  std::unique_ptr<SceneReaderProcess> Take(const std::string& program,
                                           bool fresh, std::string* error) {
    std::unique_ptr<SceneReaderProcess> idle = TakeIdle(program, fresh);
    if (idle != nullptr) return idle;
    return StartOnThread(program, error);
  }

  void GiveBack(const std::string& program,
                std::unique_ptr<SceneReaderProcess> process) {
    std::unique_lock<std::mutex> lock(mutex_);
    Programs& of_program = programs_[program];
    of_program.served = true;
    // An ended process is never kept; with 2 already idle, a third goes to Discard, once the lock
    // is let go.
    if (process->HasEnded() || of_program.idle.size() >= kIdleProcesses) {
      lock.unlock();
      Discard(std::move(process));
      return;
    }
    of_program.idle.push_back(std::move(process));
  }

 private:
  struct Programs {
    std::vector<std::unique_ptr<SceneReaderProcess>> idle;
    // It answered a read: one of it stands ready.
    bool served = false;
    // A spare start is queued or running; while set, TakeIdle queues no other for this program.
    bool starting = false;
  };

  // An idle process (one that has never read, when `fresh`), or null.
  std::unique_ptr<SceneReaderProcess> TakeIdle(const std::string& program,
                                               bool fresh) {
    std::vector<std::unique_ptr<SceneReaderProcess>> ended;
    std::unique_ptr<SceneReaderProcess> taken;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      Programs& of_program = programs_[program];
      std::vector<std::unique_ptr<SceneReaderProcess>>& idle = of_program.idle;
      // From the back, so the process given back last is taken first; ended ones met on the way
      // are moved out, and the loop stops at the first one taken.
      for (auto process = idle.rbegin();
           taken == nullptr && process != idle.rend(); ++process) {
        if ((*process)->HasEnded()) {
          ended.push_back(std::move(*process));
        } else if (!fresh || (*process)->answered() == 0) {
          taken = std::move(*process);
        }
      }
      // Moved-from slots are null and must go before the emptiness check below.
      idle.erase(std::remove(idle.begin(), idle.end(), nullptr), idle.end());
      // Taking a served program's only idle process leaves the list empty, so one spare start is
      // posted to stand ready for the next read.
      if (of_program.served && of_program.idle.empty() &&
          !of_program.starting) {
        of_program.starting = true;
        thread_.Post([this, program] { StartSpare(program); });
      }
    }
    // Outside the lock, so no other Take or GiveBack waits on the handing over.
    for (std::unique_ptr<SceneReaderProcess>& process : ended) {
      Discard(std::move(process));
    }
    return taken;
  }

  std::unique_ptr<SceneReaderProcess> StartOnThread(const std::string& program,
                                                    std::string* error) {
    std::promise<std::unique_ptr<SceneReaderProcess>> started;
    std::string start_error;
    // The references to these locals hold because get() below blocks until the task has run.
    thread_.Post([&] {
      started.set_value(SceneReaderProcess::Start(program, &start_error));
    });
    std::unique_ptr<SceneReaderProcess> process = started.get_future().get();
    if (process == nullptr) *error = start_error;
    return process;
  }

  void StartSpare(const std::string& program) {
    std::string error;
    std::unique_ptr<SceneReaderProcess> spare =
        SceneReaderProcess::Start(program, &error);
    std::unique_lock<std::mutex> lock(mutex_);
    Programs& of_program = programs_[program];
    // Cleared before the result is checked, so after a failed start the next TakeIdle that empties
    // the list may queue another.
    of_program.starting = false;
    if (spare == nullptr) return;
    // A GiveBack may have filled the list while this process started.
    if (of_program.idle.size() < kIdleProcesses) {
      of_program.idle.push_back(std::move(spare));
      return;
    }
    lock.unlock();
    Discard(std::move(spare));
  }

  std::mutex mutex_;
  std::map<std::string, Programs> programs_;
  LastingThread thread_;
};

SceneReaderPool::SceneReaderPool() : impl_(new Impl) {}

SceneReaderPool& SceneReaderPool::Instance() {
  // Never destroyed: reads may go on in other threads while the process
  // ends, and the processes end with the process anyway.
  static SceneReaderPool* const pool = new SceneReaderPool;
  return *pool;
}

std::unique_ptr<SceneReaderProcess> SceneReaderPool::Take(
    const std::string& program, bool fresh, std::string* error) {
  return impl_->Take(program, fresh, error);
}

void SceneReaderPool::GiveBack(const std::string& program,
                               std::unique_ptr<SceneReaderProcess> process) {
  impl_->GiveBack(program, std::move(process));
}

void SceneReaderPool::Discard(std::unique_ptr<SceneReaderProcess> process) {
  // A null process spawns no thread.
  if (process == nullptr) return;
  // The lambda owns the process, so its destructor, with whatever ending and waiting it does, runs
  // on the detached thread.
  std::thread([ended = std::move(process)]() mutable {
    ended.reset();
  }).detach();
}

}  // namespace zephal
