/*
 * Tests the thread wrapper, the worker-count rule, the thread pool, ParallelFor and the bounded
 * job queue by running real threads. The tests order those threads with one-shot gates and
 * spin-waits instead of sleeps, so every step a test checks has surely happened. A few tests
 * instead use short timed waits. A hand-moved tick clock lets the thread's timer be checked
 * without waiting on real time. FunctionThread runs a test lambda as the thread body and makes the
 * protected pause and callback members callable from the tests. Death tests match the text of the
 * fatal checks, with regex characters escaped.
 */
#include "util/threading.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace zephal {
namespace {

// Spins until `condition` holds; the test's own timeout catches a hang.
template <typename Condition>
void WaitUntil(Condition condition) {
  // Yields rather than sleeping, so the loop ends soon after another thread makes the condition
  // true; nothing here bounds the wait.
  while (!condition()) {
    std::this_thread::yield();
  }
}

// A one-shot gate that a thread can wait at until the test opens it.
class Gate {
 public:
  // Setting the flag under the mutex before notifying means a Pass that starts later still
  // returns. Once open, the gate never closes.
  void Open() {
    std::unique_lock<std::mutex> lock(mutex_);
    open_ = true;
    condition_.notify_all();
  }
  void Pass() {
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate makes the wait return at once when Open came first, and it makes a spurious
    // wakeup wait again.
    condition_.wait(lock, [this]() { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable condition_;
  bool open_ = false;
};

// A clock shared with the thread under test, moved by hand.
std::atomic<int64_t> fake_ticks(0);
// Reads the atomic counter, so the thread under test sees each advance the test makes.
int64_t FakeTicks() { return fake_ticks; }
void AdvanceMicroseconds(int64_t microseconds) {
  // Ticks are 100 nanoseconds, so one microsecond is 10 ticks; AdvanceMicroseconds(100) adds 1000
  // ticks.
  fake_ticks += microseconds * 10;
}

// Run passes the thread itself to the body, so a body can call IsStopped, WaitWhilePaused or
// AddCallback from the running thread. The using-declarations make those protected members
// callable from the tests.
class FunctionThread : public Thread {
 public:
  explicit FunctionThread(std::function<void(FunctionThread*)> body,
                          TickSource clock = &MonotonicTicks)
      : Thread(clock), body_(std::move(body)) {}

  using Thread::InvokeCallbacks;
  using Thread::RegisterCallback;
  using Thread::WaitWhilePaused;

 private:
  void Run() override { body_(this); }

  std::function<void(FunctionThread*)> body_;
};

// The started callbacks, Run and the finished callbacks all run on one new thread, in that order.
// Finished callbacks run in the order they were added, and IsFinished is already true inside them.
TEST(Thread, RunsWithCallbacksOnItsOwnThread) {
  std::thread::id run_id, started_id, finished_id;
  bool finished_seen_in_callback = false;
  std::vector<std::string> order;
  FunctionThread thread([&](FunctionThread*) {
    run_id = std::this_thread::get_id();
    order.push_back("run");
  });
  thread.AddCallback(Thread::kThreadStartedCallback, [&]() {
    started_id = std::this_thread::get_id();
    order.push_back("started");
  });
  thread.AddCallback(Thread::kThreadFinishedCallback, [&]() {
    finished_id = std::this_thread::get_id();
    finished_seen_in_callback = thread.IsFinished();
    order.push_back("finished 1");
  });
  thread.AddCallback(Thread::kThreadFinishedCallback,
                     [&]() { order.push_back("finished 2"); });

  EXPECT_FALSE(thread.IsStarted());
  thread.Start();
  thread.Wait();

  EXPECT_TRUE(thread.IsStarted());
  EXPECT_TRUE(thread.IsFinished());
  EXPECT_FALSE(thread.IsRunning());
  EXPECT_NE(run_id, std::this_thread::get_id());
  EXPECT_EQ(started_id, run_id);
  EXPECT_EQ(finished_id, run_id);
  EXPECT_TRUE(finished_seen_in_callback);
  EXPECT_EQ(order, std::vector<std::string>(
                       {"started", "run", "finished 1", "finished 2"}));
}

// The first run is awaited with IsFinished rather than Wait, so the restarting Start is left to
// deal with a run that is finished but not joined. The second run blocks on the gate, so IsRunning
// can be seen true.
TEST(Thread, RestartsAfterFinishing) {
  std::atomic<int> num_runs(0);
  Gate gate;
  FunctionThread thread([&](FunctionThread*) {
    if (++num_runs == 2) {
      gate.Pass();
    }
  });
  thread.Start();
  WaitUntil([&]() { return thread.IsFinished(); });

  thread.Start();
  EXPECT_FALSE(thread.IsFinished());
  EXPECT_TRUE(thread.IsRunning());
  gate.Open();
  thread.Wait();
  EXPECT_EQ(num_runs, 2);
  EXPECT_TRUE(thread.IsFinished());
}

// Announces when Start() has come to joining the previous run.
class AnnouncingWaitThread : public FunctionThread {
 public:
  using FunctionThread::FunctionThread;
  Gate joining;

  // Opens the gate before joining, so a callback of the running thread learns that the owner has
  // reached the join.
  void Wait() override {
    joining.Open();
    FunctionThread::Wait();
  }
};

// The first run's finished callback blocks until the restarting Start reaches Wait, then queries
// IsFinished. The test hangs if that query cannot return while Start is joining.
TEST(Thread, RestartDoesNotDeadlockWithAFinishedCallbackThatQueriesIt) {
  // The previous run is still in its finished callback, asking the thread
  // about its state, while the owner restarts it.
  Gate callback_entered;
  std::atomic<int> num_runs(0);
  AnnouncingWaitThread thread([&](FunctionThread*) { ++num_runs; });
  thread.AddCallback(Thread::kThreadFinishedCallback, [&]() {
    // Only the first run's callback blocks; num_runs is 2 in the second run, so its callback
    // returns at once.
    if (num_runs == 1) {
      callback_entered.Open();
      thread.joining.Pass();
      EXPECT_TRUE(thread.IsFinished());
    }
  });
  thread.Start();
  callback_entered.Pass();
  thread.Start();  // joins the first run, which must be able to finish
  thread.Wait();
  EXPECT_EQ(num_runs, 2);
}

// The body stays at the gate until after both Stop and Pause. WaitWhilePaused therefore sees a
// pause request on a stopped thread, and it must return for Wait to end.
TEST(Thread, StoppedThreadNeverWaitsOnAPause) {
  Gate at_checkpoint;
  FunctionThread thread([&](FunctionThread* self) {
    at_checkpoint.Pass();
    self->WaitWhilePaused();
  });
  thread.Start();
  thread.Stop();
  thread.Pause();  // after the stop: must not hold the thread
  at_checkpoint.Open();
  thread.Wait();
  EXPECT_TRUE(thread.IsFinished());
}

// Four threads call Wait on one run at the same time, repeated 20 times to vary the interleaving.
// A last Wait on the joined thread must return at once.
TEST(Thread, SeveralControllersJoinOnce) {
  for (int attempt = 0; attempt < 20; ++attempt) {
    Gate leave;
    FunctionThread thread([&](FunctionThread*) { leave.Pass(); });
    thread.Start();
    std::vector<std::thread> waiters;
    for (int i = 0; i < 4; ++i) {
      // Each waiter captures the loop's own thread by reference and is joined before that thread
      // leaves scope.
      waiters.emplace_back([&]() { thread.Wait(); });
    }
    leave.Open();
    for (std::thread& waiter : waiters) {
      waiter.join();
    }
    EXPECT_TRUE(thread.IsFinished());
    thread.Wait();
  }
}

// The body counts loop turns, so a count that stays put shows the thread is held inside
// WaitWhilePaused.
TEST(Thread, PauseResumeAndStop) {
  std::atomic<int> num_iterations(0);
  FunctionThread thread([&](FunctionThread* self) {
    while (!self->IsStopped()) {
      self->WaitWhilePaused();
      ++num_iterations;
      std::this_thread::yield();
    }
  });

  // Without a pause request, Resume does nothing.
  thread.Resume();
  EXPECT_FALSE(thread.IsPaused());

  thread.Start();
  WaitUntil([&]() { return num_iterations > 0; });
  EXPECT_TRUE(thread.IsRunning());

  thread.Pause();
  EXPECT_TRUE(thread.IsPaused());
  // IsPaused turns true as soon as Pause returns, but IsRunning turns false only once the body has
  // reached WaitWhilePaused, so the test waits for that.
  WaitUntil([&]() { return !thread.IsRunning(); });
  // Not running means waiting inside WaitWhilePaused.
  const int paused_at = num_iterations;
  EXPECT_FALSE(thread.IsRunning());
  EXPECT_EQ(num_iterations, paused_at);

  thread.Resume();
  EXPECT_FALSE(thread.IsPaused());
  WaitUntil([&]() { return num_iterations > paused_at; });

  // Stop wakes a paused thread, which then sees the request.
  thread.Pause();
  WaitUntil([&]() { return !thread.IsRunning(); });
  // Stop is called while the thread waits in the pause; it must wake the body, whose loop then
  // sees IsStopped and ends.
  thread.Stop();
  thread.Wait();
  EXPECT_TRUE(thread.IsStopped());
  EXPECT_TRUE(thread.IsFinished());
  EXPECT_FALSE(thread.IsPaused());
}

// The thread's timer counts only running time: 100 µs before the pause plus 10 µs after it gives
// 110. The 1000 µs paused and the 5000 µs after the run ended add nothing.
TEST(Thread, TimerSkipsPausesAndStopsAtTheEnd) {
  fake_ticks = 0;
  Gate at_checkpoint, leave;
  FunctionThread thread(
      [&](FunctionThread* self) {
        at_checkpoint.Pass();
        self->WaitWhilePaused();
        leave.Pass();
      },
      &FakeTicks);
  thread.Start();
  AdvanceMicroseconds(100);  // running
  thread.Pause();
  at_checkpoint.Open();
  WaitUntil([&]() { return !thread.IsRunning(); });
  AdvanceMicroseconds(1000);  // paused
  // The body is waiting in WaitWhilePaused here, so the timer must already be frozen at 100.
  EXPECT_EQ(thread.GetTimer().ElapsedMicroseconds(), 100);
  thread.Resume();
  WaitUntil([&]() { return thread.IsRunning(); });
  AdvanceMicroseconds(10);  // running again
  leave.Open();
  thread.Wait();
  AdvanceMicroseconds(5000);  // finished
  EXPECT_EQ(thread.GetTimer().ElapsedMicroseconds(), 110);
}

// The first run blocks forever, so the second Start finds a run that started and has not finished.
TEST(ThreadDeathTest, StartWhileRunning) {
  EXPECT_DEATH(
      {
        Gate never;
        FunctionThread thread([&](FunctionThread*) { never.Pass(); });
        thread.Start();
        thread.Start();
      },
      "!started_ \\|\\| finished_");
}

// Both threads start at once; the check must let exactly one Start through and kill the other.
TEST(ThreadDeathTest, TwoControllersStartingAtOnceStartOneRun) {
  EXPECT_DEATH(
      {
        Gate never;
        FunctionThread thread([&](FunctionThread*) { never.Pass(); });
        std::thread first([&]() { thread.Start(); });
        std::thread second([&]() { thread.Start(); });
        first.join();
        second.join();
      },
      "!started_ \\|\\| finished_");
}

// Starting from Run and waiting from a finished callback would both make the thread join itself,
// and each hits its own check.
TEST(ThreadDeathTest, SelfControlFromRunOrCallbacks) {
  EXPECT_DEATH(
      {
        FunctionThread thread([](FunctionThread* self) { self->Start(); });
        thread.Start();
        thread.Wait();
      },
      "cannot start itself");
  EXPECT_DEATH(
      {
        FunctionThread thread([](FunctionThread*) {});
        thread.AddCallback(Thread::kThreadFinishedCallback,
                           [&]() { thread.Wait(); });
        thread.Start();
        thread.Wait();
      },
      "cannot wait for itself");
}

// A null function, an unregistered id and an invocation of an unregistered id all fail checks.
// Registering an id a second time keeps the callbacks already added, so the one callback runs
// once.
TEST(ThreadDeathTest, CallbackChecks) {
  FunctionThread thread([](FunctionThread*) {});
  EXPECT_DEATH(thread.AddCallback(Thread::kThreadStartedCallback, nullptr),
               "Check failed: func");
  EXPECT_DEATH(thread.AddCallback(7, []() {}),
               "callbacks_.count\\(id\\) > 0.*Callback not registered");
  EXPECT_DEATH(thread.InvokeCallbacks(7), "Callback not registered");

  int num_calls = 0;
  thread.RegisterCallback(7);
  thread.AddCallback(7, [&]() { ++num_calls; });
  thread.RegisterCallback(7);  // keeps the list
  thread.InvokeCallbacks(7);
  EXPECT_EQ(num_calls, 1);
}

// Adding from outside during a run dies. Adding from the body itself and adding after Wait are
// allowed. The callback added after Wait has not been invoked yet, so the count is 1.
TEST(ThreadDeathTest, AddingACallbackDuringARun) {
  EXPECT_DEATH(
      {
        Gate never;
        FunctionThread thread([&](FunctionThread*) { never.Pass(); });
        thread.Start();
        thread.AddCallback(Thread::kThreadFinishedCallback, []() {});
      },
      "Callbacks are added before Start\\(\\) or after Wait\\(\\)");

  // From the thread itself, and once joined, adding is fine.
  int num_calls = 0;
  FunctionThread thread([&](FunctionThread* self) {
    self->AddCallback(Thread::kThreadFinishedCallback, [&]() { ++num_calls; });
  });
  thread.Start();
  thread.Wait();
  thread.AddCallback(Thread::kThreadFinishedCallback, [&]() { ++num_calls; });
  EXPECT_EQ(num_calls, 1);
}

TEST(EffectiveThreadCount, NonPositiveMeansHardwareThreads) {
  // hardware_concurrency may report 0, so the expected value is raised to at least 1.
  const int hardware = std::max<int>(1, std::thread::hardware_concurrency());
  EXPECT_EQ(EffectiveThreadCount(3), 3);
  EXPECT_EQ(EffectiveThreadCount(0), hardware);
  EXPECT_EQ(EffectiveThreadCount(-1), hardware);
}

TEST(ThreadPool, WorkerCount) {
  EXPECT_EQ(ThreadPool(3).NumThreads(), 3);
  EXPECT_EQ(ThreadPool(0).NumThreads(), EffectiveThreadCount(0));
  EXPECT_EQ(ThreadPool(-2).NumThreads(), EffectiveThreadCount(0));
}

// No task returns until all four are running at once, so no worker can take two tasks, and the
// four indices must be 0 to 3.
TEST(ThreadPool, EachWorkerKnowsItsIndex) {
  const int kNumThreads = 4;
  ThreadPool pool(kNumThreads);
  // Every task holds its worker until all workers hold one, so each worker
  // reports exactly once.
  std::mutex mutex;
  std::condition_variable all_busy;
  int num_busy = 0;
  std::vector<std::future<int>> indices;
  for (int i = 0; i < kNumThreads; ++i) {
    indices.push_back(pool.AddTask([&]() {
      std::unique_lock<std::mutex> lock(mutex);
      if (++num_busy == kNumThreads) {
        all_busy.notify_all();
      }
      all_busy.wait(lock, [&]() { return num_busy == kNumThreads; });
      return pool.CurrentThreadIndex();
    }));
  }
  std::set<int> seen;
  for (auto& index : indices) {
    seen.insert(index.get());
  }
  EXPECT_EQ(seen, std::set<int>({0, 1, 2, 3}));
  // The test thread is not a worker of the pool, so asking for its index throws.
  EXPECT_THROW(pool.CurrentThreadIndex(), std::out_of_range);
}

// AddTask forwards the extra arguments to the task. After Wait, all 100 tasks have run: 1 + 2 +
// ... + 100 = 5050. The second task's future returns 3 * 1.5 = 4.5.
TEST(ThreadPool, ResultsArgumentsAndWait) {
  ThreadPool pool(2);
  std::atomic<int> sum(0);
  auto add = [&sum](int value) { sum += value; };
  for (int i = 1; i <= 100; ++i) {
    pool.AddTask(add, i);
  }
  pool.Wait();
  EXPECT_EQ(sum, 5050);

  auto product = pool.AddTask([](int a, double b) { return a * b; }, 3, 1.5);
  EXPECT_EQ(product.get(), 4.5);
}

// The exception reaches only the failing task's future; the single worker goes on and runs the
// next task.
TEST(ThreadPool, ExceptionsComeBackThroughTheFuture) {
  ThreadPool pool(1);
  auto failing = pool.AddTask([]() -> int { throw std::logic_error("bad"); });
  auto after = pool.AddTask([]() { return 7; });
  EXPECT_THROW(failing.get(), std::logic_error);
  EXPECT_EQ(after.get(), 7);  // the worker carried on
}

// Stop runs on its own thread because it waits for the running task, which is held at the gate.
// Once AddTask throws, the queued task and any probe task added before the refusal have been
// dropped, so their futures report broken_promise.
TEST(ThreadPool, StopDiscardsQueuedTasksAndRefusesNewOnes) {
  ThreadPool pool(1);
  Gate task_started, gate;
  auto running = pool.AddTask([&]() {
    task_started.Open();
    gate.Pass();
  });
  auto queued = pool.AddTask([]() {});
  task_started.Pass();

  std::thread stopper([&]() { pool.Stop(); });
  // Once new tasks are refused, the queue has been emptied too.
  WaitUntil([&]() {
    try {
      pool.AddTask([]() {});
      return false;
    } catch (const std::runtime_error& error) {
      EXPECT_STREQ(error.what(), "Cannot add task to stopped thread pool.");
      return true;
    }
  });
  gate.Open();
  stopper.join();

  running.get();  // tasks already running finish
  try {
    queued.get();
    ADD_FAILURE() << "a discarded task ran";
  } catch (const std::future_error& error) {
    EXPECT_EQ(error.code(), std::future_errc::broken_promise);
  }

  pool.Stop();  // harmless, as is the destructor afterwards
  pool.Wait();
}

// A task that waits for or stops its own pool would wait for itself; each case dies with its own
// message.
TEST(ThreadPoolDeathTest, SelfControlFromATask) {
  EXPECT_DEATH(
      {
        ThreadPool pool(1);
        pool.AddTask([&]() { pool.Wait(); }).get();
      },
      "cannot be waited for from one of its own tasks");
  EXPECT_DEATH(
      {
        ThreadPool pool(1);
        pool.AddTask([&]() { pool.Stop(); }).get();
      },
      "cannot be stopped from one of its own tasks");
}

// The task holds its worker for up to 200 ms on a condition variable that nobody notifies. The
// second Stop must block until the first Stop has joined the worker, so task_done is true when it
// returns.
TEST(ThreadPool, SecondStopReturnsOnlyOnceTheWorkersAreJoined) {
  ThreadPool pool(1);
  Gate task_started;
  std::atomic<bool> task_done(false);
  std::mutex mutex;
  std::condition_variable never;
  pool.AddTask([&]() {
    task_started.Open();
    // Long enough for the second Stop below to return early if it could.
    std::unique_lock<std::mutex> lock(mutex);
    never.wait_for(lock, std::chrono::milliseconds(200));
    task_done = true;
  });
  task_started.Pass();
  std::thread first_stop([&]() { pool.Stop(); });
  WaitUntil([&]() {
    try {
      pool.AddTask([]() {});
      return false;
    } catch (const std::runtime_error&) {
      return true;
    }
  });
  pool.Stop();  // the first Stop is joining the worker
  EXPECT_TRUE(task_done);
  first_stop.join();
}

// ParallelFor is called inline (null pool), on a shared pool, and on pools of its own with 4 and 1
// threads. For counts 0, 1, 2 and 50, every index must run exactly once.
TEST(ParallelFor, RunsEveryIndexOnce) {
  ThreadPool pool(3);
  struct Case {
    const char* name;
    std::function<void(size_t, const std::function<void(size_t)>&)> run;
  };
  const Case kCases[] = {
      {"inline", [](size_t n, auto& body) { ParallelFor(nullptr, n, body); }},
      {"on a pool", [&](size_t n, auto& body) { ParallelFor(&pool, n, body); }},
      {"own pool", [](size_t n, auto& body) { ParallelFor(4, n, body); }},
      {"own pool, one thread",
       [](size_t n, auto& body) { ParallelFor(1, n, body); }},
  };
  for (const Case& test : kCases) {
    for (const size_t count : {0, 1, 2, 50}) {
      std::vector<std::atomic<int>> runs(count);
      test.run(count, [&](size_t i) { ++runs[i]; });
      for (size_t i = 0; i < count; ++i) {
        EXPECT_EQ(runs[i], 1)
            << test.name << ", index " << i << " of " << count;
      }
    }
  }
}

// Tasks run in index order both inline and on a single worker. Index 2 throws first, so 3 to 5
// never start, 4 never throws, and the error that comes back is "2".
TEST(ParallelFor, AFailureSkipsTheTasksNotStartedAndComesBack) {
  // One worker runs the tasks in index order, as the calling thread does.
  ThreadPool one_worker(1);
  for (ThreadPool* pool : {static_cast<ThreadPool*>(nullptr), &one_worker}) {
    std::vector<size_t> ran;
    try {
      ParallelFor(pool, 6, [&](size_t i) {
        ran.push_back(i);
        if (i == 2 || i == 4) throw std::runtime_error(std::to_string(i));
      });
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& error) {
      EXPECT_STREQ(error.what(), "2");
    }
    EXPECT_EQ(ran, std::vector<size_t>({0, 1, 2}));
  }
}

// Task 0 throws only after task 1 is running, and task 1 then blocks. The call is expected still
// to be pending after 100 ms, and it rethrows only after task 1 has ended.
TEST(ParallelFor, ReturnsOnlyOnceTheRunningTasksHaveEnded) {
  ThreadPool pool(2);
  Gate failing, running_task_may_end;
  std::atomic<bool> running_task_ended(false);
  std::atomic<bool> thrown(false);
  auto parallel_for = std::async(std::launch::async, [&]() {
    ParallelFor(&pool, 2, [&](size_t i) {
      if (i == 0) {
        failing.Pass();
        thrown = true;
        throw std::logic_error("task 0");
      }
      failing.Open();
      running_task_may_end.Pass();
      running_task_ended = true;
    });
  });
  // Task 0 has thrown and task 1 still runs: the call must not return yet.
  // (A fault would show within the wait; the wait never fails a sound
  // implementation.)
  WaitUntil([&]() { return thrown.load(); });
  EXPECT_EQ(parallel_for.wait_for(std::chrono::milliseconds(100)),
            std::future_status::timeout);
  running_task_may_end.Open();
  EXPECT_THROW(parallel_for.get(), std::logic_error);
  EXPECT_TRUE(running_task_ended);
}

// With room for one job, the second Push blocks; NumWaiters counts the blocked producer. Popping
// the first job frees the slot and lets the push finish.
TEST(BoundedJobQueue, PushBlocksWhileFull) {
  BoundedJobQueue<int> queue(1);
  EXPECT_TRUE(queue.Push(1));
  std::atomic<bool> pushed(false);
  std::thread producer([&]() {
    EXPECT_TRUE(queue.Push(2));
    pushed = true;
  });
  WaitUntil([&]() { return queue.NumWaiters() == 1; });
  EXPECT_FALSE(pushed);

  const auto first = queue.Pop();
  EXPECT_TRUE(first.IsValid());
  EXPECT_EQ(first.Data(), 1);
  producer.join();
  EXPECT_TRUE(pushed);
  EXPECT_EQ(queue.Pop().Data(), 2);
  queue.Wait();  // empty: returns at once
  EXPECT_EQ(queue.Size(), 0u);
  EXPECT_EQ(queue.NumWaiters(), 0u);
}

// After Stop, Push fails and Pop returns an invalid job with default data, while the two queued
// jobs stay in the queue.
TEST(BoundedJobQueue, StopFailsPushAndPopAlthoughJobsRemain) {
  BoundedJobQueue<std::string> queue(4);
  EXPECT_TRUE(queue.Push("a"));
  EXPECT_TRUE(queue.Push("b"));
  queue.Stop();
  EXPECT_FALSE(queue.Push("c"));
  const auto job = queue.Pop();
  EXPECT_FALSE(job.IsValid());
  EXPECT_EQ(job.Data(), "");
  EXPECT_EQ(queue.Size(), 2u);
}

// The consumer blocks in Pop on an empty queue; Stop must wake it with an invalid job.
TEST(BoundedJobQueue, StopWakesAWaitingConsumer) {
  BoundedJobQueue<int> queue(1);
  auto consumer = std::async(std::launch::async, [&]() { return queue.Pop(); });
  WaitUntil([&]() { return queue.NumWaiters() == 1; });
  queue.Stop();
  EXPECT_FALSE(consumer.get().IsValid());
}

// A queue with capacity 0 could never accept a job, so its constructor dies.
TEST(BoundedJobQueueDeathTest, CapacityZeroIsRefused) {
  EXPECT_DEATH(BoundedJobQueue<int> queue(0), "room for one job");
}

}  // namespace
}  // namespace zephal
