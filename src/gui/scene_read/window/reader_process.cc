#include "gui/scene_read/window/reader_process.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "gui/scene_read/shared/read_budget.h"
#include "gui/scene_read/shared/sanitized_build.h"
#include "gui/scene_read/window/read_watch.h"

namespace zephal {
namespace {

// How often a read looks at its process and at its cancel request.
constexpr int kLookEveryMs = 10;

// The most notes a read takes between two looks: every note that came, but
// for a process that sends more than it ever may, which would hold off the
// looks that stop it.
constexpr int kMostNotesPerLook = 1000;

// How long a read stopped for the memory it takes waits for its process to
// give it back: killed, a process frees its memory as it ends, at once
// unless the machine is stuck.
constexpr int64_t kGiveBackWithinMs = 1000;

// The lowest descriptor number that is no standard stream's: the process is
// told its end's number, which the start keeps only above them.
constexpr int kFirstFreeDescriptor = 3;

// The process's allocator asks for transparent huge pages where the system
// gives them on request: a read of a large scene takes hundreds of
// megabytes, which the process gives back between reads, and faults them
// in again page by page at the next read otherwise.
std::string AllocatorTunables() {
  const char* tunables = std::getenv("GLIBC_TUNABLES");
  const std::string huge_pages = "glibc.malloc.hugetlb=1";
  return std::string("GLIBC_TUNABLES=") +
         (tunables == nullptr || *tunables == '\0'
              ? huge_pages
              : std::string(tunables) + ":" + huge_pages);
}

// The limit on a process's data lies this many times past the most its
// read may take: it counts memory reserved as well as memory used, where
// the window counts only what is used, and is the backstop of the window's
// watch rather than the first to stop a reader. It follows the share's
// figure, not what the other reads leave of it at the read's start nor a
// lesser cap, which the watch holds the read to: a limit a sound reader
// meets fails its allocations inside libraries, whose failures (an abort,
// a reader's error) would name a sound file damaged.
constexpr int64_t kReservedFactor = 2;

// Bounds no limit is set for.
constexpr int64_t kNoLimit = int64_t{1} << 50;

// What process `pid` holds as data now (VmData), in bytes; -1 when unknown.
int64_t DataOf(pid_t pid) {
  return KilobyteFigure("/proc/" + std::to_string(pid) + "/status", "VmData");
}

// Limits the data of process `pid` for a read that may take at most `bytes`
// beyond what it holds now; the process lifts the limit as the read ends
// (gui/scene_read/reader/service.cc). The sanitizers reserve more address
// space than any limit would allow: there the watch alone stops a reader.
void LimitDataOf(pid_t pid, int64_t bytes) {
  if (kSanitizedBuild || bytes >= kNoLimit) return;
  const int64_t now = DataOf(pid);
  struct rlimit limit;
  if (now < 0 || prlimit(pid, RLIMIT_DATA, nullptr, &limit) != 0) return;
  const rlim_t wanted = static_cast<rlim_t>(now + kReservedFactor * bytes);
  limit.rlim_cur = limit.rlim_max == RLIM_INFINITY || wanted < limit.rlim_max
                       ? wanted
                       : limit.rlim_max;
  prlimit(pid, RLIMIT_DATA, &limit, nullptr);
}

}  // namespace

std::unique_ptr<SceneReaderProcess> SceneReaderProcess::Start(
    const std::string& program, std::string* error) {
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) {
    *error = std::string("cannot make its socket: ") + std::strerror(errno);
    return nullptr;
  }
  for (int& end : ends) {
    if (end >= kFirstFreeDescriptor) continue;
    const int moved = fcntl(end, F_DUPFD_CLOEXEC, kFirstFreeDescriptor);
    close(end);
    end = moved;
  }
  if (ends[0] < 0 || ends[1] < 0) {
    *error = std::string("cannot make its socket: ") + std::strerror(errno);
    for (const int end : ends) {
      if (end >= 0) close(end);
    }
    return nullptr;
  }
  SpawnOptions spawn;
  spawn.inherited_descriptors = {ends[1]};
  spawn.environment = {AllocatorTunables()};
  std::unique_ptr<ChildProcess> child = ChildProcess::Spawn(
      program, {program, std::to_string(ends[1]), std::to_string(getpid())},
      spawn, error);
  close(ends[1]);
  if (child == nullptr) {
    close(ends[0]);
    return nullptr;
  }
  return std::unique_ptr<SceneReaderProcess>(
      new SceneReaderProcess(std::move(child), ends[0]));
}

SceneReaderProcess::SceneReaderProcess(std::unique_ptr<ChildProcess> child,
                                       int socket)
    : child_(std::move(child)), socket_(socket) {}

SceneReaderProcess::~SceneReaderProcess() {
  // The process reads its end's close as the end of its work.
  close(socket_);
  child_.reset();
}

bool SceneReaderProcess::HasEnded() { return stopped_ || child_->Poll(); }

SceneReaderOutcome SceneReaderProcess::Stop(SceneReaderOutcome::Kind kind) {
  child_->Kill();
  stopped_ = true;
  SceneReaderOutcome outcome;
  outcome.kind = kind;
  return outcome;
}

SceneReaderProcess::Heard SceneReaderProcess::TakeNote(
    SceneReadWatch* watch, SceneReaderOutcome* outcome) {
  SceneReaderNote note;
  switch (ReceiveSceneReaderNote(socket_, &note)) {
    case SceneMessageOutcome::kEnded:
      return Heard::kHangUp;
    case SceneMessageOutcome::kFault:
      *outcome = Stop(SceneReaderOutcome::Kind::kFault);
      return Heard::kOver;
    case SceneMessageOutcome::kReceived:
      break;
  }
  if (note.kind == SceneReaderNote::kNamedFile) {
    watch->NoteNamedFile(note.bytes, note.memory, note.quiet_ms);
  } else if (note.kind == SceneReaderNote::kProgress) {
    watch->NoteProgress();
  } else {
    outcome->kind = SceneReaderOutcome::Kind::kAnswered;
    outcome->code = note.code;
    outcome->memory_allowed = watch->memory_allowed();
    ++answered_;
    return Heard::kOver;
  }
  return Heard::kNote;
}

SceneReaderOutcome SceneReaderProcess::Read(const SceneReadRequest& request,
                                            const SceneReaderLimits& limits,
                                            const SceneReadCancel* cancel) {
  SceneReaderOutcome outcome;
  if (!HasEnded()) {
    LimitDataOf(child_->Id(), limits.share == nullptr
                                  ? limits.memory_cap
                                  : limits.share->share_bytes());
  }
  if (HasEnded() || !SendSceneReadRequest(socket_, request)) {
    outcome.kind = SceneReaderOutcome::Kind::kNotSent;
    if (!stopped_ && child_->Poll()) {
      outcome.status = child_->exit_status();
    } else {
      outcome.error = std::strerror(errno);
    }
    return outcome;
  }
  SceneReadWatch watch(child_->Id(), limits.memory, limits.file_bytes,
                       limits.stall_cpu_ms, limits.memory_cap, limits.share,
                       request.handover_descriptor);
  outcome = Watch(&watch, cancel);
  outcome.memory_cap = limits.memory_cap;
  outcome.memory_taken = watch.memory_taken();
  outcome.longest_quiet_cpu_ms = watch.longest_quiet_ns() / 1000000;
  outcome.samples = watch.samples();
  outcome.sampling_cpu_ns = watch.sampling_cpu_ns();
  return outcome;
}

SceneReaderOutcome SceneReaderProcess::Watch(SceneReadWatch* watch,
                                             const SceneReadCancel* cancel) {
  using Clock = std::chrono::steady_clock;
  SceneReaderOutcome outcome;
  // Whether the process may still say something; once it has closed its
  // end, the read waits for its end.
  bool heard = true;
  Clock::time_point next_look = Clock::now();
  for (;;) {
    const int wait_ms = static_cast<int>(std::max<int64_t>(
        0,
        std::chrono::ceil<std::chrono::milliseconds>(next_look - Clock::now())
            .count()));
    pollfd socket = {socket_, POLLIN, 0};
    if (!heard) {
      usleep(wait_ms * 1000);
    } else if (poll(&socket, 1, wait_ms) > 0) {
      // Every note that came since the last look: a process that met many
      // files between two looks waits for none of them to be taken.
      int taken = 0;
      do {
        const Heard what = TakeNote(watch, &outcome);
        if (what == Heard::kOver) return outcome;
        heard = what != Heard::kHangUp;
      } while (heard && ++taken < kMostNotesPerLook && poll(&socket, 1, 0) > 0);
    }
    if (cancel != nullptr && cancel->cancelled()) {
      return Stop(SceneReaderOutcome::Kind::kCancelled);
    }
    // The process is looked at every kLookEveryMs however often it tells
    // of a file: a look costs what the process holds open, and a read of
    // many small files sends a note for each.
    const Clock::time_point now = Clock::now();
    if (now < next_look) continue;
    next_look = now + std::chrono::milliseconds(kLookEveryMs);
    if (child_->Poll()) return Ended(watch);
    switch (watch->Sample()) {
      case SceneReadWatch::Verdict::kPastShare:
        outcome = Stop(SceneReaderOutcome::Kind::kPastShare);
        outcome.memory_allowed = watch->memory_allowed();
        outcome.memory_left = watch->memory_left();
        // What it held counts as given back to the other reads until the
        // watch goes: it is, once the process has gone.
        child_->Wait(kGiveBackWithinMs);
        return outcome;
      case SceneReadWatch::Verdict::kRunaway:
        outcome = Stop(SceneReaderOutcome::Kind::kRunaway);
        outcome.memory_allowed = watch->memory_allowed();
        return outcome;
      case SceneReadWatch::Verdict::kNoProgress:
        outcome = Stop(SceneReaderOutcome::Kind::kNoProgress);
        outcome.stall_cpu_ms = watch->stall_cpu_ms();
        return outcome;
      case SceneReadWatch::Verdict::kGoingOn:
        break;
    }
  }
}

SceneReaderOutcome SceneReaderProcess::Ended(SceneReadWatch* watch) {
  // What it said before its end comes first: an answer is an answer.
  SceneReaderOutcome outcome;
  outcome.memory_allowed = watch->memory_allowed();
  pollfd socket = {socket_, POLLIN, 0};
  while (poll(&socket, 1, 0) > 0) {
    const Heard what = TakeNote(watch, &outcome);
    if (what == Heard::kOver) return outcome;
    if (what == Heard::kHangUp) break;
  }
  outcome.kind = SceneReaderOutcome::Kind::kEnded;
  outcome.status = child_->exit_status();
  outcome.memory_allowed = watch->memory_allowed();
  return outcome;
}

}  // namespace zephal
