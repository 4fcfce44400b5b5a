#ifndef ZEPHAL_UTIL_THREADING_H_
#define ZEPHAL_UTIL_THREADING_H_

// Concurrency building blocks:
//  - Thread: base of long-running tasks that run on their own system thread.
//    A subclass supplies Run(); stop and pause are cooperative requests that
//    Run() polls (IsStopped, WaitWhilePaused) at its own checkpoints.
//  - ThreadPool: fixed workers serving one FIFO queue of tasks; results and
//    exceptions come back through futures.
//  - ParallelFor: one task per index on a pool, returning once all ended.
//  - BoundedJobQueue: a blocking producer-consumer queue with a capacity.

#include <glog/logging.h>

#include <atomic>
#include <climits>
#include <condition_variable>
#include <functional>
#include <future>
#include <list>
#include <memory>
#include <mutex>
#include <queue>
#include <stdexcept>
#include <thread>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "util/timer.h"

namespace zephal {

// `num_threads` when positive, otherwise the number of hardware threads
// (at least 1).
int EffectiveThreadCount(int num_threads);

// Usage:
//   class Worker : public Thread {
//     void Run() override {
//       for (...) {
//         WaitWhilePaused();
//         if (IsStopped()) return;
//         ...
//       }
//     }
//   };
//   Worker worker;
//   worker.Start();
//   worker.Wait();  // every started thread is joined before destruction
//
// Started callbacks run on the new thread before Run(), finished callbacks on
// the same thread after Run() returned and IsFinished() became true. Register
// and add callbacks before Start() or after Wait(); the registry is not
// locked, so adding one while the system thread lives is a fatal check
// (except from that thread itself).
//
// Any number of threads may control one Thread: Start() and Wait() are
// serialised, so a run is started and joined exactly once. Start() and Wait()
// from the thread's own Run() or callbacks would join the thread with itself
// and are fatal checks; a stopped thread never blocks in WaitWhilePaused().
class Thread {
 public:
  static constexpr int kThreadStartedCallback = INT_MIN;
  static constexpr int kThreadFinishedCallback = INT_MIN + 1;

  Thread();
  // Times runs with `clock` instead of the monotonic clock (for tests).
  explicit Thread(TickSource clock);
  // Destroying a thread that was started and never joined ends the process:
  // its Run() might still use the object.
  virtual ~Thread() = default;

  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  // Starts Run() on a new system thread. A finished run may be started again;
  // its system thread is joined first.
  virtual void Start();
  // Requests a stop and wakes a paused thread so that it can see it.
  virtual void Stop();
  // Requests a pause; Run() pauses at its next WaitWhilePaused().
  virtual void Pause();
  // Cancels a pause request and wakes the paused thread.
  virtual void Resume();
  // Joins the system thread, if there is one to join. Safe from several
  // threads at once: the first joins, the others return once it has.
  virtual void Wait();

  bool IsStarted() const;
  bool IsStopped() const;
  bool IsPaused() const;
  // Started, not waiting inside WaitWhilePaused and not finished.
  bool IsRunning() const;
  bool IsFinished() const;

  // A snapshot of the running time of the current or last run. Paused time
  // does not count; after the run finished the value no longer advances.
  ElapsedTimer GetTimer() const;

  // Adds `func` to the list of the registered callback `id`.
  void AddCallback(int id, const std::function<void()>& func);

 protected:
  // The work. Runs on the thread's own system thread.
  virtual void Run() = 0;

  // Adds an empty callback list under `id`; an existing list is kept.
  void RegisterCallback(int id);
  // Calls the functions of `id` in the order of addition, on this thread.
  void InvokeCallbacks(int id);
  // Blocks while a pause is requested. Called by Run() at its checkpoints.
  void WaitWhilePaused();

 private:
  void RunFunc();

  // Serialises Start() and Wait() between controlling threads and guards
  // thread_. Recursive because Start() joins the previous run through the
  // virtual Wait().
  std::recursive_mutex control_mutex_;
  std::thread thread_;
  // Id of the live system thread; empty before the first start and after a
  // join. Readable without control_mutex_, so that the thread itself can be
  // told apart while a controller holds that mutex to join it.
  std::atomic<std::thread::id> thread_id_;
  mutable std::mutex mutex_;
  std::condition_variable pause_condition_;
  ElapsedTimer timer_;
  // Atomic so that reads never tear, but always written under mutex_.
  std::atomic<bool> started_;
  std::atomic<bool> stopped_;
  std::atomic<bool> paused_;
  std::atomic<bool> pausing_;
  std::atomic<bool> finished_;
  std::unordered_map<int, std::list<std::function<void()>>> callbacks_;
};

// Usage:
//   ThreadPool pool(4);
//   std::vector<std::future<double>> futures;
//   for (...) futures.push_back(pool.AddTask(Work, argument));
//   for (auto& future : futures) total += future.get();
//
// Tasks start in submission order and may finish in any order. A task's
// exception is stored in its future and rethrown by get(); the worker
// carries on.
class ThreadPool {
 public:
  // A non-positive count asks for one worker per hardware thread.
  explicit ThreadPool(int num_threads);
  ~ThreadPool();

  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  int NumThreads() const { return static_cast<int>(workers_.size()); }

  // Queues f(args...). Throws std::runtime_error "Cannot add task to stopped
  // thread pool." once the pool was stopped.
  // The function and its arguments are copied (or moved) into the task.
  template <class Function, class... Args>
  auto AddTask(Function&& f, Args&&... args) -> std::future<
      std::invoke_result_t<std::decay_t<Function>&, std::decay_t<Args>&...>>;

  // Discards the queued tasks (their futures report a broken promise), lets
  // the running ones finish and joins the workers. A later or concurrent call
  // returns once the workers are joined. Calling it from one of the pool's
  // own tasks is a fatal check (a worker cannot join itself).
  void Stop();

  // Blocks until the queue is empty and no worker runs a task. Calling it
  // from one of the pool's own tasks is a fatal check (it would wait for
  // itself).
  void Wait();

  // The index (0 to NumThreads() - 1) of the calling worker. Throws
  // std::out_of_range on a thread that is not a worker of this pool.
  int CurrentThreadIndex();

 private:
  void WorkerFunc(int index);
  bool IsWorkerThread();

  // Held for the whole of Stop(), so that a second call returns only once
  // the first has joined the workers.
  std::mutex stop_mutex_;
  std::vector<std::thread> workers_;
  std::queue<std::function<void()>> tasks_;
  std::mutex mutex_;
  std::condition_variable task_condition_;
  std::condition_variable finished_condition_;
  bool stopped_;
  std::atomic<int> num_active_workers_;
  std::unordered_map<std::thread::id, int> thread_id_to_index_;
};

// body(i) for every i in [0, count), one task per index on `pool`'s workers,
// or in index order on the calling thread when `pool` is null or count is at
// most 1. Returns only once every task has ended, since the tasks use the
// caller's data. When a task throws, the tasks not yet started are skipped
// and, after the running ones have ended, the exception of the lowest failed
// index is rethrown. Must not be called from a task of `pool`: the tasks
// could wait for the very worker that waits for them.
void ParallelFor(ThreadPool* pool, size_t count,
                 const std::function<void(size_t)>& body);

// As above on a pool of its own of `num_threads` workers (<= 0: one per
// hardware thread), never more than `count`.
void ParallelFor(int num_threads, size_t count,
                 const std::function<void(size_t)>& body);

// A FIFO of jobs with a capacity, for chaining threads into a pipeline:
// Push blocks while the queue is full, Pop while it is empty. After Stop,
// Push refuses jobs and Pop returns invalid jobs, even if jobs remain.
template <typename T>
class BoundedJobQueue {
 public:
  class Job {
   public:
    Job() : data_(), valid_(false) {}
    explicit Job(T data) : data_(std::move(data)), valid_(true) {}

    bool IsValid() const { return valid_; }
    T& Data() { return data_; }
    const T& Data() const { return data_; }

   private:
    T data_;
    bool valid_;
  };

  // A capacity of 0 could never take a job.
  explicit BoundedJobQueue(size_t max_num_jobs) : max_num_jobs_(max_num_jobs) {
    CHECK_GT(max_num_jobs_, 0u) << "A job queue needs room for one job";
  }

  size_t Size() const;
  // Threads currently blocked in Push, Pop or Wait.
  size_t NumWaiters() const;

  // True when the job was queued, false when the queue was stopped.
  bool Push(T data);
  // The front job; an invalid job once the queue was stopped.
  Job Pop();
  // Blocks until the queue is empty (or stopped).
  void Wait();
  // Wakes every waiter; Push and Pop fail from now on.
  void Stop();

 private:
  // Waits on `condition` until `predicate` holds, counting the waiter.
  template <typename Predicate>
  void WaitFor(std::unique_lock<std::mutex>& lock,
               std::condition_variable& condition, Predicate predicate);

  const size_t max_num_jobs_;
  bool stop_ = false;
  size_t num_waiters_ = 0;
  std::queue<T> jobs_;
  mutable std::mutex mutex_;
  std::condition_variable push_condition_;
  std::condition_variable pop_condition_;
  std::condition_variable empty_condition_;
};

////////////////////////////////////////////////////////////////////////////////
// Implementation
////////////////////////////////////////////////////////////////////////////////

template <class Function, class... Args>
auto ThreadPool::AddTask(Function&& f, Args&&... args) -> std::future<
    std::invoke_result_t<std::decay_t<Function>&, std::decay_t<Args>&...>> {
  typedef std::invoke_result_t<std::decay_t<Function>&, std::decay_t<Args>&...>
      Result;

  auto task = std::make_shared<std::packaged_task<Result()>>(
      [f = std::forward<Function>(f),
       args = std::make_tuple(std::forward<Args>(args)...)]() mutable {
        return std::apply(f, args);
      });
  std::future<Result> result = task->get_future();

  {
    std::unique_lock<std::mutex> lock(mutex_);
    if (stopped_) {
      throw std::runtime_error("Cannot add task to stopped thread pool.");
    }
    tasks_.emplace([task]() { (*task)(); });
  }

  task_condition_.notify_one();
  return result;
}

template <typename T>
size_t BoundedJobQueue<T>::Size() const {
  std::unique_lock<std::mutex> lock(mutex_);
  return jobs_.size();
}

template <typename T>
size_t BoundedJobQueue<T>::NumWaiters() const {
  std::unique_lock<std::mutex> lock(mutex_);
  return num_waiters_;
}

template <typename T>
template <typename Predicate>
void BoundedJobQueue<T>::WaitFor(std::unique_lock<std::mutex>& lock,
                                 std::condition_variable& condition,
                                 Predicate predicate) {
  if (predicate()) {
    return;
  }
  ++num_waiters_;
  condition.wait(lock, predicate);
  --num_waiters_;
}

template <typename T>
bool BoundedJobQueue<T>::Push(T data) {
  std::unique_lock<std::mutex> lock(mutex_);
  WaitFor(lock, pop_condition_,
          [this]() { return jobs_.size() < max_num_jobs_ || stop_; });
  if (stop_) {
    return false;
  }
  jobs_.push(std::move(data));
  push_condition_.notify_one();
  return true;
}

template <typename T>
typename BoundedJobQueue<T>::Job BoundedJobQueue<T>::Pop() {
  std::unique_lock<std::mutex> lock(mutex_);
  WaitFor(lock, push_condition_, [this]() { return !jobs_.empty() || stop_; });
  if (stop_) {
    return Job();
  }
  Job job(std::move(jobs_.front()));
  jobs_.pop();
  pop_condition_.notify_one();
  if (jobs_.empty()) {
    empty_condition_.notify_all();
  }
  return job;
}

template <typename T>
void BoundedJobQueue<T>::Wait() {
  std::unique_lock<std::mutex> lock(mutex_);
  WaitFor(lock, empty_condition_, [this]() { return jobs_.empty() || stop_; });
}

template <typename T>
void BoundedJobQueue<T>::Stop() {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    stop_ = true;
  }
  push_condition_.notify_all();
  pop_condition_.notify_all();
  empty_condition_.notify_all();
}

}  // namespace zephal

#endif  // ZEPHAL_UTIL_THREADING_H_
