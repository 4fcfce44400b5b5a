#include "util/threading.h"

#include <glog/logging.h>

#include <algorithm>
#include <exception>

namespace zephal {

int EffectiveThreadCount(int num_threads) {
  if (num_threads > 0) {
    return num_threads;
  }
  const int num_hardware_threads =
      static_cast<int>(std::thread::hardware_concurrency());
  return num_hardware_threads > 0 ? num_hardware_threads : 1;
}

Thread::Thread() : Thread(&MonotonicTicks) {}

Thread::Thread(TickSource clock)
    : thread_id_(std::thread::id()),
      timer_(clock),
      started_(false),
      stopped_(false),
      paused_(false),
      pausing_(false),
      finished_(false) {
  RegisterCallback(kThreadStartedCallback);
  RegisterCallback(kThreadFinishedCallback);
}

void Thread::Start() {
  CHECK(thread_id_.load() != std::this_thread::get_id())
      << "A thread cannot start itself from its own run or callbacks";
  std::unique_lock<std::recursive_mutex> control(control_mutex_);
  {
    std::unique_lock<std::mutex> lock(mutex_);
    CHECK(!started_ || finished_);
  }

  // Join the previous run without holding the mutex: its finished callbacks
  // may still be asking this thread about its state.
  Wait();

  std::unique_lock<std::mutex> lock(mutex_);
  timer_.Restart();
  // RunFunc takes the mutex before it marks the run finished, so the reset
  // below is always seen first, however quickly Run() returns.
  thread_ = std::thread(&Thread::RunFunc, this);
  thread_id_ = thread_.get_id();
  started_ = true;
  stopped_ = false;
  paused_ = false;
  pausing_ = false;
  finished_ = false;
}

void Thread::Stop() {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    stopped_ = true;
    // A thread paused before the stop request must wake up even when a
    // subclass's Resume() does not get to the notification.
    pause_condition_.notify_all();
  }
  Resume();
}

void Thread::Pause() {
  std::unique_lock<std::mutex> lock(mutex_);
  paused_ = true;
}

void Thread::Resume() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (paused_) {
    paused_ = false;
    pause_condition_.notify_all();
  }
}

void Thread::Wait() {
  CHECK(thread_id_.load() != std::this_thread::get_id())
      << "A thread cannot wait for itself from its own run or callbacks";
  std::unique_lock<std::recursive_mutex> control(control_mutex_);
  if (thread_.joinable()) {
    thread_.join();
    thread_id_ = std::thread::id();
  }
}

bool Thread::IsStarted() const {
  std::unique_lock<std::mutex> lock(mutex_);
  return started_;
}

bool Thread::IsStopped() const {
  std::unique_lock<std::mutex> lock(mutex_);
  return stopped_;
}

bool Thread::IsPaused() const {
  std::unique_lock<std::mutex> lock(mutex_);
  return paused_;
}

bool Thread::IsRunning() const {
  std::unique_lock<std::mutex> lock(mutex_);
  return started_ && !pausing_ && !finished_;
}

bool Thread::IsFinished() const {
  std::unique_lock<std::mutex> lock(mutex_);
  return finished_;
}

ElapsedTimer Thread::GetTimer() const {
  std::unique_lock<std::mutex> lock(mutex_);
  return timer_;
}

void Thread::AddCallback(int id, const std::function<void()>& func) {
  CHECK(func);
  const std::thread::id running = thread_id_.load();
  CHECK(running == std::thread::id() || running == std::this_thread::get_id())
      << "Callbacks are added before Start() or after Wait()";
  CHECK_GT(callbacks_.count(id), 0) << "Callback not registered";
  callbacks_.at(id).push_back(func);
}

void Thread::RegisterCallback(int id) { callbacks_[id]; }

void Thread::InvokeCallbacks(int id) {
  CHECK_GT(callbacks_.count(id), 0) << "Callback not registered";
  for (const auto& func : callbacks_.at(id)) {
    func();
  }
}

void Thread::WaitWhilePaused() {
  std::unique_lock<std::mutex> lock(mutex_);
  // A stopped thread has to reach its next stop check, pause or not.
  if (!paused_ || stopped_) {
    return;
  }
  pausing_ = true;
  timer_.Pause();
  pause_condition_.wait(lock, [this]() { return !paused_ || stopped_; });
  pausing_ = false;
  timer_.Resume();
}

void Thread::RunFunc() {
  {
    // Start() holds the mutex until it has published this thread's id, which
    // the self-control checks of Start() and Wait() compare against.
    std::unique_lock<std::mutex> lock(mutex_);
  }
  InvokeCallbacks(kThreadStartedCallback);
  Run();
  {
    std::unique_lock<std::mutex> lock(mutex_);
    finished_ = true;
    timer_.Pause();
  }
  InvokeCallbacks(kThreadFinishedCallback);
}

ThreadPool::ThreadPool(int num_threads)
    : stopped_(false), num_active_workers_(0) {
  const int num_workers = EffectiveThreadCount(num_threads);
  workers_.reserve(num_workers);
  for (int index = 0; index < num_workers; ++index) {
    workers_.emplace_back(&ThreadPool::WorkerFunc, this, index);
  }
}

ThreadPool::~ThreadPool() { Stop(); }

void ThreadPool::Stop() {
  CHECK(!IsWorkerThread())
      << "A thread pool cannot be stopped from one of its own tasks";
  std::unique_lock<std::mutex> stop_lock(stop_mutex_);
  {
    std::unique_lock<std::mutex> lock(mutex_);
    if (stopped_) {
      return;
    }
    stopped_ = true;
    std::queue<std::function<void()>>().swap(tasks_);
  }

  task_condition_.notify_all();
  for (std::thread& worker : workers_) {
    worker.join();
  }
  {
    // A later thread may get a joined worker's id.
    std::unique_lock<std::mutex> lock(mutex_);
    thread_id_to_index_.clear();
  }
  // Wake anybody in Wait(): the discarded tasks will never run.
  finished_condition_.notify_all();
}

void ThreadPool::Wait() {
  CHECK(!IsWorkerThread())
      << "A thread pool cannot be waited for from one of its own tasks";
  std::unique_lock<std::mutex> lock(mutex_);
  finished_condition_.wait(
      lock, [this]() { return tasks_.empty() && num_active_workers_ == 0; });
}

int ThreadPool::CurrentThreadIndex() {
  std::unique_lock<std::mutex> lock(mutex_);
  return thread_id_to_index_.at(std::this_thread::get_id());
}

bool ThreadPool::IsWorkerThread() {
  std::unique_lock<std::mutex> lock(mutex_);
  return thread_id_to_index_.count(std::this_thread::get_id()) > 0;
}

void ThreadPool::WorkerFunc(int index) {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    thread_id_to_index_.emplace(std::this_thread::get_id(), index);
  }

  while (true) {
    std::function<void()> task;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      task_condition_.wait(lock,
                           [this]() { return stopped_ || !tasks_.empty(); });
      if (tasks_.empty()) {
        return;
      }
      task = std::move(tasks_.front());
      tasks_.pop();
      ++num_active_workers_;
    }

    // A packaged task stores its exception in the future; nothing escapes.
    task();

    {
      std::unique_lock<std::mutex> lock(mutex_);
      --num_active_workers_;
    }
    finished_condition_.notify_all();
  }
}

void ParallelFor(ThreadPool* pool, const size_t count,
                 const std::function<void(size_t)>& body) {
  if (pool == nullptr || count <= 1) {
    for (size_t i = 0; i < count; ++i) body(i);
    return;
  }
  std::atomic<bool> failed(false);
  std::vector<std::future<void>> tasks;
  tasks.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    tasks.push_back(pool->AddTask([&body, &failed, i]() {
      if (failed.load()) return;
      try {
        body(i);
      } catch (...) {
        failed = true;
        throw;
      }
    }));
  }
  // Wait for all before get() can rethrow: the tasks hold references to
  // `body` and `failed`.
  for (std::future<void>& task : tasks) task.wait();
  for (std::future<void>& task : tasks) task.get();
}

void ParallelFor(const int num_threads, const size_t count,
                 const std::function<void(size_t)>& body) {
  const size_t num_workers = std::min<size_t>(
      static_cast<size_t>(EffectiveThreadCount(num_threads)), count);
  if (num_workers <= 1) {
    ParallelFor(nullptr, count, body);
    return;
  }
  ThreadPool pool(static_cast<int>(num_workers));
  ParallelFor(&pool, count, body);
}

}  // namespace zephal
