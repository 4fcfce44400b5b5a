/*
 * Measures, on the window's own thread, how responsive it stays and what it costs. A 10 ms
 * heartbeat timer ticks there, and each tick records the gap since the previous tick together with
 * what `doing_` reported. Every tenth tick samples the resident memory of this process and of all
 * its descendants. Begin resets a Span and End closes it with a final tick and the thread's CPU
 * share. When a backtrace folder is given, a separate thread watches lastTickNs_ and forks gdb
 * after a one-second stall; it shares only atomics with the window's thread.
 */
#include "gui/drive/drive_watch.h"

#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <algorithm>
#include <string>
#include <vector>

#include "util/file_opening.h"

namespace zephal {
namespace {

// Ten ticks of 10 ms put memory samples 100 ms apart. A stall is one second without a tick, and at
// most 20 backtraces are saved in a run.
constexpr int kTickMs = 10;
constexpr int kTicksPerSample = 10;
constexpr int64_t kStallNs = 1000LL * 1000 * 1000;
constexpr int kMostBacktraces = 20;

// The resident memory of process `pid` in MB; 0 once it is gone.
double ResidentMb(pid_t pid) {
  // The second statm field is resident pages: for example, 25600 pages times 4096 bytes comes to
  // 100 MB. An unreadable file, as for a process already gone, gives 0.
  QFile statm(QStringLiteral("/proc/%1/statm").arg(pid));
  if (!statm.open(QIODevice::ReadOnly)) return 0;
  const QList<QByteArray> fields = statm.readAll().split(' ');
  if (fields.size() < 2) return 0;
  return fields[1].toDouble() * static_cast<double>(sysconf(_SC_PAGESIZE)) /
         (1024.0 * 1024.0);
}

// The children of `pid`, of every thread of it.
std::vector<pid_t> ChildrenOf(pid_t pid) {
  std::vector<pid_t> children;
  const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
  // Children are listed per thread, so every task directory is read to catch children started by
  // any thread.
  for (const QString& task :
       QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    QFile file(tasks + '/' + task + QStringLiteral("/children"));
    if (!file.open(QIODevice::ReadOnly)) continue;
    for (const QByteArray& child : file.readAll().split(' ')) {
      // Empty or non-numeric fields from the split parse to 0 and are skipped.
      if (child.trimmed().toInt() > 0) children.push_back(child.toInt());
    }
  }
  return children;
}

// The resident memory of every process below `pid`, added up.
double DescendantsMb(pid_t pid) {
  double total = 0;
  for (const pid_t child : ChildrenOf(pid)) {
    // Recurses down the process tree. A process that ends between listing and reading adds 0.
    total += ResidentMb(child) + DescendantsMb(child);
  }
  return total;
}

// The processor time the calling thread has used, in nanoseconds.
int64_t ThreadCpuNs() {
  timespec used{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &used);
  return static_cast<int64_t>(used.tv_sec) * 1000000000 + used.tv_nsec;
}

}  // namespace

// Both threads read this same steady clock, so the watcher can compare its now against the window
// thread's last tick.
int64_t DriveWatch::NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             Clock::now().time_since_epoch())
      .count();
}

DriveWatch::DriveWatch(std::function<QString()> doing,
                       const QString& backtrace_folder)
    : doing_(std::move(doing)), backtraceFolder_(backtrace_folder) {
  // A precise timer keeps the 10 ms interval from being coarsened, which would inflate the gaps.
  // The timer fires on the constructing thread, the one being watched.
  heartbeat_.setTimerType(Qt::PreciseTimer);
  heartbeat_.setInterval(kTickMs);
  connect(&heartbeat_, &QTimer::timeout, this, [this] { Tick(); });
  lastTick_ = Clock::now();
  lastTickNs_ = NowNs();
  heartbeat_.start();
  if (!backtraceFolder_.isEmpty()) {
    // The stall watcher runs only when there is a folder to save backtraces into.
    watcher_ = std::thread([this] { WatchForStalls(); });
  }
}

DriveWatch::~DriveWatch() {
  // The watcher checks stopping_ after each 100 ms sleep, so the join waits at most that long plus
  // any gdb run in progress.
  stopping_ = true;
  if (watcher_.joinable()) watcher_.join();
}

void DriveWatch::Begin() {
  // Resetting lastTick_ keeps the time before Begin out of the span's longest gap, and the memory
  // sample gives the span a starting peak.
  span_ = Span();
  lastTick_ = Clock::now();
  spanBegun_ = lastTick_;
  spanBegunCpuNs_ = ThreadCpuNs();
  doingAtLastTick_ = doing_();
  SampleMemory();
}

DriveWatch::Span DriveWatch::End() {
  // The final tick counts the gap since the last heartbeat. CPU share is thread time over wall
  // time: 2 s used over 8 s gives 25%.
  Tick();
  const double wall_ns =
      std::chrono::duration<double, std::nano>(Clock::now() - spanBegun_)
          .count();
  if (wall_ns > 0) {
    span_.window_thread_cpu_percent =
        100.0 * static_cast<double>(ThreadCpuNs() - spanBegunCpuNs_) / wall_ns;
  }
  return span_;
}

QStringList DriveWatch::Backtraces() const {
  // Sorted by name, so "stall-10" comes before "stall-2".
  if (backtraceFolder_.isEmpty()) return {};
  return QDir(backtraceFolder_)
      .entryList({QStringLiteral("stall-*.txt")}, QDir::Files, QDir::Name);
}

void DriveWatch::Tick() {
  const Clock::time_point now = Clock::now();
  const double gap_ms =
      std::chrono::duration<double, std::milli>(now - lastTick_).count();
  lastTickNs_ = NowNs();
  const QString doing = doing_();
  // When `doing` changed during the gap, both states are kept, as "A -> B".
  if (gap_ms > span_.longest_gap_ms) {
    span_.longest_gap_ms = gap_ms;
    span_.longest_gap_during =
        doing == doingAtLastTick_
            ? doing
            : doingAtLastTick_ + QStringLiteral(" -> ") + doing;
  }
  lastTick_ = now;
  doingAtLastTick_ = doing;
  if (++ticks_ % kTicksPerSample == 0) SampleMemory();
}

void DriveWatch::SampleMemory() {
  span_.window_peak_mb = std::max(span_.window_peak_mb, ResidentMb(getpid()));
  span_.readers_peak_mb =
      std::max(span_.readers_peak_mb, DescendantsMb(getpid()));
}

void DriveWatch::WatchForStalls() {
  int64_t saved_for = 0;
  while (!stopping_) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const int64_t last = lastTickNs_;
    // Skipped while ticks are recent, when this stalled tick already has a backtrace (one per
    // stall), or once the cap is reached.
    if (NowNs() - last < kStallNs || last == saved_for ||
        backtraceCount_ >= kMostBacktraces) {
      continue;
    }
    saved_for = last;
    const int number = ++backtraceCount_;
    const std::string out =
        QFile::encodeName(backtraceFolder_ +
                          QStringLiteral("/stall-%1.txt").arg(number))
            .toStdString();
    const std::string pid = std::to_string(getpid());
    // gdb attaches to this process, prints the window thread's stack and
    // lets it go on.
    std::string reason;
    // saved_for is already set, so if the file cannot be opened, this stall gets no second try,
    // and its number is still used.
    const int file = OpenFileToWrite(out, &reason);
    if (file < 0) continue;
    const pid_t gdb = fork();
    // The child sends gdb's output into the file; 127 marks an exec that failed.
    if (gdb == 0) {
      dup2(file, STDOUT_FILENO);
      dup2(file, STDERR_FILENO);
      execlp("gdb", "gdb", "-batch", "-nx", "-p", pid.c_str(), "-ex",
             "thread 1", "-ex", "bt 60", static_cast<char*>(nullptr));
      _exit(127);
    }
    // The parent closes its copy of the file and waits for gdb, so only one gdb runs at a time.
    close(file);
    if (gdb > 0) waitpid(gdb, nullptr, 0);
  }
}

}  // namespace zephal
