#ifndef ZEPHAL_GUI_SCENE_READ_WINDOW_READ_WATCH_H_
#define ZEPHAL_GUI_SCENE_READ_WINDOW_READ_WATCH_H_

// What the window sees of its reading process during one read, from the
// process's entries in /proc: whether it takes more memory than the reads'
// share of the machine leaves it, or goes on while the machine lies below
// the floor kept for the user's other programs
// (gui/scene_read/window/read_share.h),
// whether it takes memory past what the read may
// (gui/scene_read/shared/read_budget.h) without reading any more of its
// files, which a reader does only when it has gone astray in a damaged file,
// and whether it still gets on with the read. What it reads of its files is
// what the files it holds open for reading alone have moved on by (their
// positions in /proc/<pid>/fdinfo): the scene file and the files it names,
// which it holds only while it reads them, never what
// it says to the window, what it writes, nor what it reads of the system's
// own files about itself (nor what it reads at places of its own choosing,
// which moves no position: the readers read their files in turn, and the
// reading program looks so only at a header or a count before the read).
// A reader gets on while it reads its files (up to
// what the read can be worth: a reader that reads the same bytes over and
// over gets nowhere), takes memory beyond the most it held, or the process
// tells of a step done. How long it went without doing any of that is
// measured in the process's own processor time, never by the clock: on a
// busy machine a sound read only takes longer by the clock, while a reader
// that spins without end spends processor time all the same. A reader that
// waits (for a disk, for the machine) spends none and is never stopped for
// it.

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <map>

#include "gui/scene_read/window/read_share.h"

namespace zephal {

class SceneReadWatch {
 public:
  enum class Verdict { kGoingOn, kPastShare, kRunaway, kNoProgress };

  // Starts watching process `pid` at the start of a read that may take
  // `memory` bytes beyond what it holds now, of a file of `file_bytes`,
  // and may go `stall_cpu_ms` of its processor time without progress; it
  // never takes more than `memory_cap` bytes beyond what it holds now,
  // nor more than `share` (when given) leaves it, which is told what it
  // holds. What it writes to the file in memory open at `handover` (when
  // not -1) counts as memory it takes: such a file's pages are no
  // process's.
  SceneReadWatch(pid_t pid, int64_t memory, int64_t file_bytes,
                 int64_t stall_cpu_ms, int64_t memory_cap,
                 SceneReadShare::Part* share = nullptr, int handover = -1);
  ~SceneReadWatch();
  SceneReadWatch(const SceneReadWatch&) = delete;
  SceneReadWatch& operator=(const SceneReadWatch&) = delete;

  // The process told of a step done.
  void NoteProgress();
  // The process met more to read: a file the scene names, `bytes` long,
  // or what the file holds inside; its read may take `memory` more, and
  // `quiet_ms` more of its processor time without progress.
  void NoteNamedFile(int64_t bytes, int64_t memory, int64_t quiet_ms);

  // Looks at the process now.
  Verdict Sample();

  // What the read may take, with what the files it named added.
  int64_t memory_allowed() const { return memory_allowed_; }
  // The processor time it may spend without progress, in milliseconds,
  // with what the files it named added.
  int64_t stall_cpu_ms() const { return stall_ns_ / 1000000; }
  // What the read could take when it was stopped past the cap or the
  // share: the figure its words name.
  int64_t memory_left() const { return memory_left_; }
  // The most it took beyond what it held at its start, as sampled.
  int64_t memory_taken() const { return memory_peak_ - memory_at_start_; }
  // The longest processor time it went without progress, as sampled, in
  // nanoseconds.
  int64_t longest_quiet_ns() const { return longest_quiet_ns_; }
  // How often it was looked at, and the processor time of the looks, in
  // nanoseconds, the calling thread's.
  int64_t samples() const { return samples_; }
  int64_t sampling_cpu_ns() const { return sampling_cpu_ns_; }

 private:
  // The process's memory: what it holds in RAM and in swap, not counting
  // the files it maps; -1 when it cannot be read.
  int64_t Memory() const;
  // What it read of its files since last looked: what the files it holds
  // open to read moved on by; -1 when that cannot be told.
  int64_t FileBytesRead();
  // Its processor time so far, in nanoseconds; -1 when it cannot be read.
  int64_t ProcessorTime() const;

  // A file it holds open: which, and where it stood when last looked.
  struct OpenFile {
    dev_t device = 0;
    ino_t inode = 0;
    int64_t position = 0;
  };

  const int handover_;
  SceneReadShare::Part* const share_;
  int status_ = -1;          // /proc/<pid>/status
  int descriptors_ = -1;     // /proc/<pid>/fd
  int positions_ = -1;       // /proc/<pid>/fdinfo
  dev_t system_device_ = 0;  // of /proc
  dev_t handover_device_ = 0;
  ino_t handover_inode_ = 0;
  // By descriptor.
  std::map<int, OpenFile> files_;
  clockid_t clock_ = 0;
  bool has_clock_ = false;
  int64_t stall_ns_;
  int64_t memory_at_start_ = 0;
  int64_t memory_allowed_ = 0;
  int64_t memory_cap_ = 0;
  int64_t memory_left_ = 0;
  // What it held when it last read of its files.
  int64_t memory_at_file_read_ = 0;
  int64_t memory_peak_ = 0;
  // The most it held when it last got on by taking memory.
  int64_t memory_mark_ = 0;
  // What it read of its files since the read's start.
  int64_t file_bytes_read_ = 0;
  int64_t file_reads_worth_ = 0;
  int64_t progress_time_ = 0;
  int64_t longest_quiet_ns_ = 0;
  bool progress_noted_ = false;
  int64_t samples_ = 0;
  int64_t sampling_cpu_ns_ = 0;
};

}  // namespace zephal

#endif  // ZEPHAL_GUI_SCENE_READ_WINDOW_READ_WATCH_H_
