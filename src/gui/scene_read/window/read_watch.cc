#include "gui/scene_read/window/read_watch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>

namespace zephal {
namespace {

// Memory taken anew that counts as progress: a reader that allocates and
// frees in a loop touches the same few pages.
constexpr int64_t kMemoryStep = 256 << 10;
// Memory that a reader past its allowance may take without reading any
// more before it is taken for one gone astray: what a reader holds for a
// moment beside what it read (a buffer it grows, the copy it makes of a
// part), far less than what a damaged count makes it take.
constexpr int64_t kRunawayBytes = 16 << 20;
// Bytes that a read may read or write besides its files' and hand-over's
// (the plugins the first read loads, the process's own look at itself).
constexpr int64_t kOtherInputOutput = 16 << 20;

int OpenEntry(pid_t pid, const char* entry) {
  const std::string path =
      "/proc/" + std::to_string(pid) + "/" + std::string(entry);
  return open(path.c_str(), O_RDONLY | O_CLOEXEC);
}

// The text of the entry open at `descriptor`, read anew from its start.
std::string ReadEntry(int descriptor) {
  if (descriptor < 0) return std::string();
  char text[4096];
  ssize_t length;
  do {
    length = pread(descriptor, text, sizeof(text) - 1, 0);
  } while (length < 0 && errno == EINTR);
  return length > 0 ? std::string(text, static_cast<size_t>(length))
                    : std::string();
}

// The number after "<field>:" on a line of `text`; -1 when there is none.
int64_t FieldOf(const std::string& text, const char* field) {
  const std::string key = "\n" + std::string(field) + ":";
  const std::string::size_type at = ("\n" + text).find(key);
  if (at == std::string::npos) return -1;
  return std::strtoll(text.c_str() + at + key.size() - 1, nullptr, 10);
}

int64_t Nanoseconds(const timespec& time) {
  return static_cast<int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

}  // namespace

SceneReadWatch::SceneReadWatch(pid_t pid, int64_t memory, int64_t file_bytes,
                               int64_t stall_cpu_ms, int64_t memory_cap,
                               int handover)
    : handover_(handover), stall_ns_(stall_cpu_ms * 1000000) {
  status_ = OpenEntry(pid, "status");
  io_ = OpenEntry(pid, "io");
  has_clock_ = clock_getcpuclockid(pid, &clock_) == 0;
  memory_at_start_ = Memory();
  memory_peak_ = memory_at_start_;
  memory_mark_ = memory_at_start_;
  memory_allowed_ = memory;
  memory_cap_ = memory_cap;
  memory_at_input_output_ = memory_at_start_;
  input_output_at_start_ = InputOutput();
  input_output_last_ = input_output_at_start_;
  input_output_worth_ = 2 * file_bytes + memory + kOtherInputOutput;
  progress_time_ = ProcessorTime();
}

SceneReadWatch::~SceneReadWatch() {
  for (const int descriptor : {status_, io_}) {
    if (descriptor >= 0) close(descriptor);
  }
}

void SceneReadWatch::NoteProgress() { progress_noted_ = true; }

void SceneReadWatch::NoteNamedFile(int64_t bytes, int64_t memory,
                                   int64_t quiet_ms) {
  memory_allowed_ += memory;
  stall_ns_ += quiet_ms * 1000000;
  input_output_worth_ += 2 * bytes + memory;
  progress_noted_ = true;
}

SceneReadWatch::Verdict SceneReadWatch::Sample() {
  bool progress = progress_noted_;
  progress_noted_ = false;
  const int64_t memory = Memory();
  const int64_t input_output = InputOutput();
  bool read_on = false;
  if (input_output > input_output_last_) {
    read_on = input_output - input_output_at_start_ <= input_output_worth_;
    input_output_last_ = input_output;
  }
  progress = progress || read_on;
  if (memory >= 0 && memory_at_start_ >= 0) {
    if (memory - memory_at_start_ > memory_cap_) return Verdict::kMachineShort;
    if (read_on) memory_at_input_output_ = memory;
    // Past its allowance, memory taken while the reader reads is the
    // read's; taken without, it is no sound reader's.
    const int64_t explained =
        std::max(memory_at_input_output_, memory_at_start_ + memory_allowed_);
    if (memory - explained > kRunawayBytes) return Verdict::kRunaway;
    if (memory >= memory_mark_ + kMemoryStep) {
      memory_mark_ = memory;
      progress = true;
    }
    memory_peak_ = std::max(memory_peak_, memory);
  }
  const int64_t time = ProcessorTime();
  // Without its processor time, or its reads and writes, the process's
  // progress cannot be told: it is never judged on it.
  if (time < 0 || progress_time_ < 0 || input_output < 0) {
    return Verdict::kGoingOn;
  }
  if (progress) progress_time_ = time;
  longest_quiet_ns_ = std::max(longest_quiet_ns_, time - progress_time_);
  return time - progress_time_ > stall_ns_ ? Verdict::kNoProgress
                                           : Verdict::kGoingOn;
}

int64_t SceneReadWatch::Memory() const {
  const std::string status = ReadEntry(status_);
  const int64_t resident = FieldOf(status, "RssAnon");
  const int64_t swapped = FieldOf(status, "VmSwap");
  if (resident < 0) return -1;
  struct stat handover;
  const int64_t handed_over =
      handover_ >= 0 && fstat(handover_, &handover) == 0 ? handover.st_size : 0;
  return (resident + (swapped > 0 ? swapped : 0)) * 1024 + handed_over;
}

int64_t SceneReadWatch::InputOutput() const {
  const std::string io = ReadEntry(io_);
  const int64_t read = FieldOf(io, "rchar");
  const int64_t written = FieldOf(io, "wchar");
  return read < 0 || written < 0 ? -1 : read + written;
}

int64_t SceneReadWatch::ProcessorTime() const {
  timespec time;
  return has_clock_ && clock_gettime(clock_, &time) == 0 ? Nanoseconds(time)
                                                         : -1;
}

}  // namespace zephal
