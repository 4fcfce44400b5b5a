#ifndef ZEPHAL_GUI_DRIVE_DRIVE_WATCH_H_
#define ZEPHAL_GUI_DRIVE_DRIVE_WATCH_H_

// What the desktop's drive (gui/drive/lumeth_drive_main.cc) watches of the
// window while a user works with it: whether the window's thread answers (a 10
// ms timer on it, the longest time between two of its ticks), the share of a
// core that thread used (the drive's waits run on it too, and sleep), and the
// memory of the window's process and of the reading programs it started
// (sampled every 100 ms). A watcher thread may save a backtrace of the window's
// thread while it has not answered for a second.

#include <QObject>
#include <QString>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace zephal {

class DriveWatch : public QObject {
 public:
  using Clock = std::chrono::steady_clock;

  // What was seen over a span of the drive.
  struct Span {
    double longest_gap_ms = 0;
    // What the window was doing when that gap began (`doing` at its last
    // tick before it) and when it ended.
    QString longest_gap_during;
    double window_peak_mb = 0;
    double readers_peak_mb = 0;
    // The processor time the window's thread used over the span, as a
    // share of the span's time, in percent.
    double window_thread_cpu_percent = 0;
  };

  // `doing` says, at each tick, what the window is doing. With a
  // `backtrace_folder`, a gap of a second or more has the window thread's
  // backtrace saved there (gdb attaches, which lengthens that gap).
  DriveWatch(std::function<QString()> doing, const QString& backtrace_folder);
  ~DriveWatch() override;

  // Starts a span; End gives what was seen since. Both on the window's
  // thread.
  void Begin();
  Span End();

  // The backtraces saved so far, one file each.
  QStringList Backtraces() const;

  // Nanoseconds on the steady clock of the window thread's last tick, for
  // another thread to tell that it does not answer.
  int64_t LastTickNs() const { return lastTickNs_; }
  static int64_t NowNs();

 private:
  void Tick();
  void SampleMemory();
  void WatchForStalls();

  std::function<QString()> doing_;
  QString backtraceFolder_;
  QTimer heartbeat_;
  Clock::time_point lastTick_;
  Clock::time_point spanBegun_;
  int64_t spanBegunCpuNs_ = 0;
  QString doingAtLastTick_;
  int ticks_ = 0;
  Span span_;
  // The watcher's view of the window's thread.
  std::atomic<int64_t> lastTickNs_{0};
  std::atomic<bool> stopping_{false};
  std::atomic<int> backtraceCount_{0};
  std::thread watcher_;
};

}  // namespace zephal

#endif  // ZEPHAL_GUI_DRIVE_DRIVE_WATCH_H_
