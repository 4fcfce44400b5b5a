#include "gui/scene_read/window/read_watch.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace zephal {
namespace {

// Memory taken anew that counts as progress: a reader that allocates and
// frees in a loop touches the same few pages.
constexpr int64_t kMemoryStep = 256 << 10;
// Memory that a reader past its allowance may take without reading any
// more of its files before it is taken for one gone astray: what a reader holds
// for a moment beside what it read (a buffer it grows, the copy it makes of a
// part), far less than what a damaged count makes it take.
constexpr int64_t kRunawayBytes = 16 << 20;
// Bytes that a read may read of files besides the scene's (what the
// plugins the first read loads read of their own).
constexpr int64_t kOtherFileReads = 16 << 20;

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

// The number after "<field>:" on a line of `text`, in `base`; -1 when
// there is none.
int64_t FieldOf(const std::string& text, const char* field, int base = 10) {
  const std::string key = "\n" + std::string(field) + ":";
  const std::string::size_type at = ("\n" + text).find(key);
  if (at == std::string::npos) return -1;
  return std::strtoll(text.c_str() + at + key.size() - 1, nullptr, base);
}

// The descriptors named in the folder open at `folder`, read anew.
std::vector<int> DescriptorsIn(int folder) {
  std::vector<int> descriptors;
  const int listing = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) return descriptors;
  DIR* entries = fdopendir(listing);
  if (entries == nullptr) {
    close(listing);
    return descriptors;
  }
  while (const dirent* entry = readdir(entries)) {
    char* end = nullptr;
    const long descriptor = std::strtol(entry->d_name, &end, 10);
    if (end != entry->d_name && *end == '\0') {
      descriptors.push_back(static_cast<int>(descriptor));
    }
  }
  closedir(entries);
  return descriptors;
}

int64_t Nanoseconds(const timespec& time) {
  return static_cast<int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

// The calling thread's processor time now, in nanoseconds.
int64_t ThreadTime() {
  timespec time;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &time);
  return Nanoseconds(time);
}

// Counts a look at the process, and its processor time, as it ends.
class LookCost {
 public:
  LookCost(int64_t* looks, int64_t* time_ns)
      : looks_(looks), time_ns_(time_ns), start_(ThreadTime()) {}
  ~LookCost() {
    ++*looks_;
    *time_ns_ += ThreadTime() - start_;
  }
  LookCost(const LookCost&) = delete;
  LookCost& operator=(const LookCost&) = delete;

 private:
  int64_t* const looks_;
  int64_t* const time_ns_;
  const int64_t start_;
};

}  // namespace

SceneReadWatch::SceneReadWatch(pid_t pid, int64_t memory, int64_t file_bytes,
                               int64_t stall_cpu_ms, int64_t memory_cap,
                               SceneReadShare::Part* share, int handover)
    : handover_(handover), share_(share), stall_ns_(stall_cpu_ms * 1000000) {
  status_ = OpenEntry(pid, "status");
  descriptors_ = OpenEntry(pid, "fd");
  positions_ = OpenEntry(pid, "fdinfo");
  struct stat file;
  if (status_ >= 0 && fstat(status_, &file) == 0) {
    system_device_ = file.st_dev;
  }
  if (handover_ >= 0 && fstat(handover_, &file) == 0) {
    handover_device_ = file.st_dev;
    handover_inode_ = file.st_ino;
  }
  has_clock_ = clock_getcpuclockid(pid, &clock_) == 0;
  memory_at_start_ = Memory();
  memory_peak_ = memory_at_start_;
  memory_mark_ = memory_at_start_;
  memory_allowed_ = memory;
  memory_cap_ = memory_cap;
  memory_at_file_read_ = memory_at_start_;
  // What its files stand at as the read starts.
  FileBytesRead();
  file_reads_worth_ = 2 * file_bytes + memory + kOtherFileReads;
  progress_time_ = ProcessorTime();
}

SceneReadWatch::~SceneReadWatch() {
  if (share_ != nullptr) share_->Hold(0);
  for (const int descriptor : {status_, descriptors_, positions_}) {
    if (descriptor >= 0) close(descriptor);
  }
}

void SceneReadWatch::NoteProgress() { progress_noted_ = true; }

void SceneReadWatch::NoteNamedFile(int64_t bytes, int64_t memory,
                                   int64_t quiet_ms) {
  memory_allowed_ += memory;
  stall_ns_ += quiet_ms * 1000000;
  file_reads_worth_ += 2 * bytes + memory;
  progress_noted_ = true;
}

SceneReadWatch::Verdict SceneReadWatch::Sample() {
  const LookCost cost(&samples_, &sampling_cpu_ns_);
  bool progress = progress_noted_;
  progress_noted_ = false;
  const int64_t memory = Memory();
  const int64_t file_read = FileBytesRead();
  bool read_on = false;
  if (file_read > 0) {
    file_bytes_read_ += file_read;
    read_on = file_bytes_read_ <= file_reads_worth_;
  }
  progress = progress || read_on;
  if (memory >= 0 && memory_at_start_ >= 0) {
    const int64_t taken = memory - memory_at_start_;
    // Whatever the read was allowed for what its file claims: its bound is
    // the cap and what the share leaves it.
    if (taken > memory_cap_) {
      memory_left_ = memory_cap_;
      return Verdict::kPastShare;
    }
    if (share_ != nullptr && !share_->MayHold(taken)) {
      memory_left_ = std::min(memory_cap_, share_->left_to_reads());
      return Verdict::kPastShare;
    }
    if (read_on) memory_at_file_read_ = memory;
    // Past its allowance, memory taken while the reader reads its files is
    // the read's; taken without, it is no sound reader's.
    const int64_t explained =
        std::max(memory_at_file_read_, memory_at_start_ + memory_allowed_);
    if (memory - explained > kRunawayBytes) return Verdict::kRunaway;
    if (memory >= memory_mark_ + kMemoryStep) {
      memory_mark_ = memory;
      progress = true;
    }
    memory_peak_ = std::max(memory_peak_, memory);
  }
  const int64_t time = ProcessorTime();
  // Without its processor time, or what it reads of its files, the
  // process's progress cannot be told: it is never judged on it.
  if (time < 0 || progress_time_ < 0 || file_read < 0) {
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

int64_t SceneReadWatch::FileBytesRead() {
  if (descriptors_ < 0 || positions_ < 0) return -1;
  std::map<int, OpenFile> files;
  int64_t read = 0;
  for (const int descriptor : DescriptorsIn(descriptors_)) {
    const std::string name = std::to_string(descriptor);
    struct stat file;
    // The file itself, through the descriptor's link. A descriptor closed
    // since it was listed is passed by.
    if (fstatat(descriptors_, name.c_str(), &file, 0) != 0) continue;
    if (!S_ISREG(file.st_mode) || file.st_dev == system_device_ ||
        (file.st_dev == handover_device_ && file.st_ino == handover_inode_)) {
      continue;
    }
    const int entry = openat(positions_, name.c_str(), O_RDONLY | O_CLOEXEC);
    if (entry < 0) continue;
    const std::string info = ReadEntry(entry);
    close(entry);
    const int64_t position = FieldOf(info, "pos");
    const int64_t flags = FieldOf(info, "flags", 8);
    // What it writes moves a file's position as a read does: a file open
    // for writing, whether for reading too (a scratch file of a library's),
    // is none of its files to read.
    if (position < 0 || flags < 0 || (flags & O_ACCMODE) != O_RDONLY) continue;
    OpenFile now{file.st_dev, file.st_ino, position};
    const auto before = files_.find(descriptor);
    const bool same = before != files_.end() &&
                      before->second.device == now.device &&
                      before->second.inode == now.inode;
    // A file opened since it was last looked at was read from its start;
    // one set back is read again from there, which counts as it goes on.
    const int64_t from = same ? before->second.position : 0;
    if (position > from) read += position - from;
    files.emplace(descriptor, now);
  }
  files_ = std::move(files);
  return read;
}

int64_t SceneReadWatch::ProcessorTime() const {
  timespec time;
  return has_clock_ && clock_gettime(clock_, &time) == 0 ? Nanoseconds(time)
                                                         : -1;
}

}  // namespace zephal
