#include "gui/scene_read/window/gate.h"

#include <glog/logging.h>
#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <osgDB/FileNameUtils>
#include <string>
#include <utility>
#include <vector>

#include "gui/scene_read/shared/read_budget.h"
#include "gui/scene_read/window/handover.h"
#include "gui/scene_read/window/read_share.h"
#include "gui/scene_read/window/reader_pool.h"
#include "util/option_check.h"

namespace zephal {

namespace {

constexpr char kSceneCheckProgramName[] = "lumeth-scene-check";

constexpr int64_t kMegabyte = 1 << 20;

// The words of a read stopped at the reads' share of the machine, in the
// window's language as the log pane's: they name the share's figure and say
// nothing of the file, which no check found sound or damaged.
constexpr char kPastShare[] =
    "读取已停止：读取它所需的内存超过了本机留给读取的";

constexpr char kNotApart[] = "cannot read it apart from the window: ";
constexpr char kNoHandover[] =
    "cannot read the scene read apart from the window";

std::string Megabytes(int64_t bytes) {
  return std::to_string((bytes + kMegabyte - 1) / kMegabyte);
}

std::string Seconds(int64_t milliseconds) {
  char text[32];
  std::snprintf(text, sizeof(text), "%.1f",
                static_cast<double>(milliseconds) / 1000);
  return text;
}

std::string RunawayReason(int64_t memory) {
  return DamagedFileReason(
      "OpenSceneGraph's reader went on taking memory past the " +
      Megabytes(memory) +
      " MB that the file and what it holds can need without reading any "
      "more of it");
}

// How a reading process that ended before it answered ended, when the
// reads' share of the machine was `share` bytes.
std::string EndReason(const ExitStatus& status, int64_t share) {
  if (status.exited && status.code == 0) return kNoHandover;
  if (status.exited && status.code == kHandoverNotWrittenExitCode) {
    return std::string(kNotApart) +
           "the reading program could not hand over what it read";
  }
  if (!status.exited && status.signal == SIGKILL) {
    // Not by the window, which names what it stops: by a user, or by the
    // system short of memory, which says nothing of the file.
    return std::string(kNotApart) + "the reading program was killed";
  }
  if (!status.exited) {
    return DamagedFileReason("OpenSceneGraph's reader ended by signal " +
                             std::to_string(status.signal) + " (" +
                             strsignal(status.signal) + ") on it");
  }
  if (status.code == kSceneReaderOverMemoryExitCode) {
    return SceneReadMemoryShortReason((share + kMegabyte - 1) / kMegabyte);
  }
  return DamagedFileReason("OpenSceneGraph's reader failed on it (exit code " +
                           std::to_string(status.code) + ")");
}

// A read that failed for want of its reading program rather than for what
// the file holds: the program could not start or hand over, or was killed
// from outside. The file is not blamed, but still named: an empty view
// without a word would pass for an empty product.
bool IsReadApartFailure(const std::string& reason) {
  return reason.rfind(kNotApart, 0) == 0 || reason == kNoHandover;
}

// One read in one process, and what came of it.
struct ReadInProcess {
  SceneFileRead read;
  SceneReaderOutcome outcome;
};

// The most `limits` let a read take, whatever the file: the share's figure
// or the cap, the less of the two.
int64_t ShareOf(const SceneReaderLimits& limits) {
  return limits.share == nullptr
             ? limits.memory_cap
             : std::min(limits.memory_cap, limits.share->share_bytes());
}

// The read of `request` by `process`: the hand-over read, or why there is
// none. Its build stops at `cancel` too: a window closed then goes without
// waiting for the rest of it.
ReadInProcess ReadIn(SceneReaderProcess* process,
                     const SceneReadRequest& request,
                     const SceneReaderLimits& limits,
                     const SceneCheckOptions& options,
                     const SceneReadCancel* cancel) {
  ReadInProcess result;
  const int64_t share = ShareOf(limits);
  const int handover = request.handover_descriptor;
  result.outcome = process->Read(request, limits, cancel);
  SceneFileRead& read = result.read;
  switch (result.outcome.kind) {
    case SceneReaderOutcome::Kind::kAnswered:
      if (result.outcome.code == 0) {
        if (options.answered) options.answered();
        read = ReadSceneHandover(handover, cancel);
      } else {
        read.reason =
            EndReason({true, static_cast<int>(result.outcome.code)}, share);
      }
      break;
    case SceneReaderOutcome::Kind::kEnded:
      read.reason = EndReason(result.outcome.status, share);
      break;
    case SceneReaderOutcome::Kind::kPastShare:
      // What the reads were left as it was stopped: the share, or less
      // when the machine neared its floor.
      read.reason = SceneReadMemoryShortReason(
          (result.outcome.memory_left + kMegabyte - 1) / kMegabyte);
      break;
    case SceneReaderOutcome::Kind::kRunaway:
      read.reason = RunawayReason(result.outcome.memory_allowed);
      break;
    case SceneReaderOutcome::Kind::kNoProgress:
      read.reason = DamagedFileReason(
          "OpenSceneGraph's reader went on for " +
          Seconds(result.outcome.stall_cpu_ms) +
          " s of its processor time without getting further in it");
      break;
    case SceneReaderOutcome::Kind::kCancelled:
      read = CancelledSceneRead();
      break;
    case SceneReaderOutcome::Kind::kFault:
      read.reason = kNoHandover;
      break;
    case SceneReaderOutcome::Kind::kNotSent:
      read.reason = result.outcome.error.empty()
                        ? EndReason(result.outcome.status, limits.memory_cap)
                        : kNotApart + result.outcome.error;
      break;
  }
  return result;
}

// Whether what a process that had read before made of the file is to be
// tried again in a new one: a damaged file that a reader read past its
// allocations without a crash may have left the process damaged too, and
// only what a fresh process makes of a file names it damaged by a crash, or
// by a scene that draws what it does not hold. A process that ran away on
// the file, or was stopped, has shown enough; the layout check of the
// reading program is no reader's. A process that had read before and has
// ended may also have been ended from outside between reads.
bool TryAgainInAFreshProcess(const ReadInProcess& result,
                             const SceneReaderProcess& process,
                             bool drawing_fault) {
  using Kind = SceneReaderOutcome::Kind;
  const Kind kind = result.outcome.kind;
  const int answered_before =
      process.answered() - (kind == Kind::kAnswered ? 1 : 0);
  if (answered_before == 0) return false;
  return kind == Kind::kNotSent || kind == Kind::kEnded || drawing_fault;
}

// The most a read may take, whatever the file and beside the share: the
// cap named in `options`, or none.
int64_t MemoryCap(const SceneCheckOptions& options) {
  constexpr int64_t kNone = int64_t{1} << 60;
  return options.memory_cap > 0 ? options.memory_cap : kNone;
}

}  // namespace

bool SceneCheckOptions::Check() const {
  CHECK_OPTION_GT(stall_cpu_ms, 0);
  CHECK_OPTION_GE(memory_cap, 0);
  return true;
}

std::string SceneReadMemoryShortReason(int64_t megabytes) {
  return kPastShare + std::to_string(megabytes) +
         " MB（同时进行的所有读取共用这些内存）";
}

bool IsSceneReadMemoryShortReason(const std::string& reason) {
  return reason.rfind(kPastShare, 0) == 0;
}

bool HoldsSceneReadMemoryShortReason(const std::string& words) {
  return words.find(kPastShare) != std::string::npos;
}

std::string SceneCheckProgramBesideThis() {
  std::vector<char> path(PATH_MAX + 1);
  const ssize_t length = readlink("/proc/self/exe", path.data(), PATH_MAX);
  if (length <= 0) return kSceneCheckProgramName;
  std::string program(path.data(), static_cast<size_t>(length));
  return program.substr(0, program.rfind('/') + 1) + kSceneCheckProgramName;
}

SceneFileRead ReadSceneApart(int descriptor, const std::string& file,
                             const std::string& option_string,
                             const SceneCheckOptions& options,
                             const SceneReadCancel* cancel) {
  CHECK(options.Check());
  const std::string program =
      options.program.empty() ? SceneCheckProgramBesideThis() : options.program;
  SceneReadRequest request;
  request.file = file;
  request.option_string = option_string;
  request.file_descriptor = descriptor;
  SceneReaderLimits limits;
  const std::string extension = osgDB::getLowerCaseFileExtension(file);
  limits.file_bytes = OpenFileBytes(descriptor);
  limits.memory = SceneFileMemory(extension, limits.file_bytes);
  limits.memory_cap = MemoryCap(options);
  SceneReadShare& share = options.share != nullptr
                              ? *options.share
                              : SceneReadShare::OfThisProcess();
  const std::unique_ptr<SceneReadShare::Part> part = share.Begin();
  limits.share = part.get();
  limits.stall_cpu_ms =
      options.stall_cpu_ms +
      SceneFileQuietTimeMs(descriptor, extension, limits.file_bytes);
  SceneReaderPool& pool = SceneReaderPool::Instance();
  ReadInProcess result;
  for (bool fresh = false;; fresh = true) {
    if (cancel != nullptr && cancel->cancelled()) return CancelledSceneRead();
    std::string error;
    std::unique_ptr<SceneReaderProcess> process =
        pool.Take(program, fresh, &error);
    request.handover_descriptor = MakeSceneHandoverFile();
    if (process == nullptr || request.handover_descriptor < 0) {
      result.read.reason =
          kNotApart + (process == nullptr ? error : std::strerror(errno));
      if (request.handover_descriptor >= 0) {
        close(request.handover_descriptor);
      }
      SceneReaderPool::Discard(std::move(process));
      break;
    }
    result = ReadIn(process.get(), request, limits, options, cancel);
    close(request.handover_descriptor);
    // The hand-over's checks name a scene that draws what it does not hold
    // damaged, as they do a file whose layout is wrong.
    const bool unsound =
        result.read.scene == nullptr && IsDamagedFileReason(result.read.reason);
    const bool again =
        !fresh && TryAgainInAFreshProcess(result, *process, unsound);
    // A process that answered reads again, unless its reader made what no
    // sound reader makes.
    if (result.outcome.kind == SceneReaderOutcome::Kind::kAnswered &&
        !unsound) {
      pool.GiveBack(program, std::move(process));
    } else {
      SceneReaderPool::Discard(std::move(process));
    }
    if (!again) break;
  }
  if (IsDamagedFileReason(result.read.reason) ||
      IsReadApartFailure(result.read.reason) ||
      IsSceneReadMemoryShortReason(result.read.reason)) {
    result.read.refused.push_back({file, result.read.reason});
  }
  return result.read;
}

}  // namespace zephal
