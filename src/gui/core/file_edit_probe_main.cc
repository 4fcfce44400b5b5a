// One of several processes that edit files at once through EditFile, for
// the test that no edit an editor was told was saved is lost:
//
//   zephal_file_edit_probe <mode> <folder> <editor> <count> <editors>
//                          [no-ofd] [no-reader-wait] [slow-exchanges]
//                          [held-exchange] [held-edit] [clock=<file>]
//                          [seed=<n>] [hold-before=<k>] [hold-after=<k>]
//                          [hold-at-sync] [editor-wait-ms=<n>]
//
//   no-ofd: the editor's locks of open file descriptions fail with EINVAL,
//     as on a kernel or a file system without them (its flock works);
//   no-reader-wait: the edits wait for no lock that a reader may hold
//     (FileEditOptions::lock_wait_ms 0);
//   slow-exchanges: each exchange of two names (renameat2 with
//     RENAME_EXCHANGE) of the probe is held up 5 ms before it and 20 ms
//     after it, as a busy machine may set the process aside there;
//   held-exchange: just before the editor's first exchange, a program that
//     takes no lock saves <folder>/edited.txt with the line "theirs" added;
//     just after it, the editor makes <folder>/held and waits until
//     <folder>/release is there, as an editor held in a debugger between
//     its exchange and its put back;
//   held-edit: each edit, once it holds the file's locks and has read it,
//     makes <folder>/holding-<editor> and waits until
//     <folder>/release-<editor> is there, as an edit that takes long;
//   clock=<file>: the edits' waits are counted on a clock that the test
//     moves, not the machine's: <file> holds 64-bit numbers, the first the
//     time in milliseconds, and the editor's own (the 2 + <editor>-th) the
//     time it last read, which the test looks at to know that the editor
//     has seen a time (-1: not yet);
//   seed=<n>: the savers draw their pauses with the seed <n> + <editor>;
//   hold-before=<k>, hold-after=<k> (each as often as wanted): just before
//     (after) the editor's k-th exchange, counted from 1 over all its
//     edits, it makes <folder>/held-before-<k> (held-after-<k>) and waits
//     until <folder>/release-before-<k> (release-after-<k>) is there, as an
//     editor held in a debugger there, while the test acts as another
//     program;
//   hold-at-sync: at its first flush of a file to the disk, the editor
//     makes <folder>/held-sync and waits until <folder>/release-sync is
//     there (a test kills it there);
//   editor-wait-ms=<n>: the edits wait for other editors <n> ms in all
//     (FileEditOptions::editor_wait_ms);
//
//   one-file: makes <count> edits of <folder>/edited.txt, each adding the
//     line "<editor>-<k>", with the window's options;
//   one-file-past-readers: the same, each edit made while the editor also
//     holds a reader's lock (flock -s) of the file and of its folder, which
//     no edit gets;
//   one-file-past-a-whole-file-lock: the same, each edit made while the
//     editor also holds a reader's lock of the file and a shared byte-range
//     lock of the whole file, as a reader's flock -s looks over NFS, so
//     that no edit gets the editors' lock, nor the file's exclusive flock;
//   whole-file-reader: until <folder>/stop is there, holds a shared
//     byte-range lock (fcntl) of the whole of <folder>/edited.txt, as any
//     user who may read it may (and as a reader's flock -s is made over
//     NFS), taking that of each file that replaces it as soon as it can;
//     writes "reader <t> <n>" at the end, <n> the files it locked;
//   one-file-beside-a-saver: the edits of one-file, beside a program that
//     takes no lock (saver);
//   reading-saver: until <folder>/stop is there, saves <folder>/edited.txt
//     as a program that takes no lock does, each save the file as it reads
//     it with its first line "p <k>" for its k-th save (made the first
//     line, where none is), pausing for up to 2 x <count> microseconds
//     between saves; its new file is exchanged with the file, so that what
//     its save replaced is seen: "overwrote <t> <line>" for each line of
//     that which its save lacks (an edit saved between its read and its
//     save, which it alone undid); it looks for saves undone as the saver
//     below does;
//   saver (for figures by hand): until <folder>/stop is there, replaces
//     <folder>/edited.txt as a program that takes no lock does (a new file
//     renamed over it), with what it held at the start, its first line
//     "p <k>" for its k-th save, pausing for up to 2 x <count> microseconds
//     between saves (drawn with the seed of seed=, or <editor>); before
//     each save it looks whether the file holds an earlier save than its
//     last (or an edit of one), past the edit's new file on show as its
//     save decides (which holds the edit's flock), and finds one again a
//     while later: a save undone;
//   first-saves: in each round k, once every editor has reached it, adds
//     the line "<editor>" to <folder>/round-<k>.txt, which no one has made
//     yet, without waiting for a lock, while holding a reader's lock of the
//     folder, so that no editor has a lock and the check at the rename
//     alone keeps the saves.
//
// Standard output gets a line for each edit: "saved <t> <file> <line>" or
// "refused <t> <file> <line>", <t> the monotonic clock's nanoseconds as the
// edit returned, after a line "left <t> <path> kept|removed" for each file
// of a save that no longer runs that the edit found beside the file; the saver
// writes "wrote <t> <k>" as each save's rename returned, and "undone <t> <k>
// <j>" where it found the file holding its earlier save j (or an edit of it)
// after its save k. Standard error gets the reason of each edit not saved.
//
// An editor that lets a file system take no lock of an open file
// description (no-ofd) does so by the lock seam; one whose exchanges are
// held up (slow-exchanges) takes renameat2 from this file instead of the C
// library. Neither is ever in the desktop application.

#include <fcntl.h>
#include <malloc.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include <QByteArray>
#include <QString>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>

#include "engine/file_lock_seam.h"
#include "gui/core/file_edit.h"

namespace zephal {
namespace {

// Whether the probe's exchanges are held up (slow-exchanges).
bool slow_exchanges = false;
// The folder of the file whose first exchange is held (held-exchange), or
// empty.
std::string held_exchange_folder;
// The folder of the edits held once they have read the file (held-edit),
// or empty, and this editor's number.
std::string held_edit_folder;
int held_editor = 0;
// The folder of the probe's files, and the exchanges it is held before
// and after (hold-before, hold-after), counted from 1; whether it is held
// at its first flush (hold-at-sync).
std::string folder_of_holds;
std::set<int> holds_before, holds_after;
bool hold_at_sync = false;
int exchanges = 0;

long long Now() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000000000LL + now.tv_nsec;
}

bool Exists(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0;
}

// Holds the edit, which holds the file's locks, until it is released.
void HoldTheEdit() {
  const std::string name = std::to_string(held_editor);
  std::FILE* holding =
      std::fopen((held_edit_folder + "/holding-" + name).c_str(), "w");
  if (holding == nullptr || std::fclose(holding) != 0) {
    std::perror("cannot tell the edit is held");
    std::exit(1);
  }
  while (!Exists(held_edit_folder + "/release-" + name)) usleep(1000);
}

// An edit that adds `line` to what the file holds (nothing for no file).
EditStepOf AddLine(const std::string& line) {
  return [line](const QByteArray* bytes) {
    if (!held_edit_folder.empty()) HoldTheEdit();
    EditStep step;
    step.bytes = (bytes != nullptr ? bytes->toStdString() : "") + line + "\n";
    return step;
  };
}

void Edit(const std::string& path, const std::string& line,
          const FileEditOptions& options) {
  const FileEditReport report =
      EditFile(QString::fromStdString(path), AddLine(line), nullptr, options);
  for (const LeftBeside& left : report.left_beside) {
    std::printf("left %lld %s %s\n", Now(), left.path.toStdString().c_str(),
                left.removed ? "removed" : "kept");
  }
  const bool saved = report.result == FileEditResult::kSaved;
  std::printf("%s %lld %s %s\n", saved ? "saved" : "refused", Now(),
              path.c_str(), line.c_str());
  if (!saved) {
    std::fprintf(stderr, "not saved: %s %s: %s\n", path.c_str(), line.c_str(),
                 report.save.error.toStdString().c_str());
  }
}

// A reader's shared lock of `path` (a file or a folder), held until closed;
// -1 when it cannot be had. `whole_file`: a shared byte-range lock of the
// whole file as well.
int ReadersLock(const std::string& path, bool whole_file = false) {
  const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) return -1;
  struct flock range = {};
  range.l_type = F_RDLCK;
  range.l_whence = SEEK_SET;
  if (flock(descriptor, LOCK_SH) != 0 ||
      (whole_file && fcntl(descriptor, F_OFD_SETLKW, &range) != 0)) {
    close(descriptor);
    return -1;
  }
  return descriptor;
}

// Waits until every editor has reached round `round`.
void MeetAt(const std::string& folder, int round, int editor, int editors) {
  const std::string prefix = folder + "/ready-" + std::to_string(round) + "-";
  // An editor that cannot say it is there would keep the others waiting.
  std::FILE* ready = std::fopen((prefix + std::to_string(editor)).c_str(), "w");
  if (ready == nullptr || std::fclose(ready) != 0) {
    std::perror("cannot mark the editor ready");
    std::exit(1);
  }
  for (int other = 0; other < editors; ++other) {
    while (!Exists(prefix + std::to_string(other))) usleep(50);
  }
}

bool ReadWhole(const std::string& path, std::string* bytes) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  char buffer[1 << 16];
  for (size_t count; (count = std::fread(buffer, 1, sizeof(buffer), file));) {
    bytes->append(buffer, count);
  }
  return std::fclose(file) == 0;
}

// Writes `bytes` to the saver's new file `next`, as a program that takes no
// care writes it: no flush to the disk.
bool WriteSaversFile(const std::string& next, const std::string& bytes) {
  const int descriptor =
      open(next.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (descriptor < 0) return false;
  bool written = write(descriptor, bytes.data(), bytes.size()) ==
                 static_cast<ssize_t>(bytes.size());
  written &= close(descriptor) == 0;
  return written;
}

// Writes `bytes` to a new file beside `path` and renames it over `path`,
// taking no lock and comparing nothing, with no flush to the disk.
bool SaveWithoutLock(const std::string& path, const std::string& bytes) {
  const std::string next = path + ".saver";
  return WriteSaversFile(next, bytes) &&
         rename(next.c_str(), path.c_str()) == 0;
}

// The number of the saver's save that the first line of the file at `path`
// names, or -1; `status` is that file's.
long long SaveNumberAt(const std::string& path, struct stat* status) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  long long number = -1;
  if (file == nullptr) return number;
  if (fstat(fileno(file), status) != 0 ||
      std::fscanf(file, "p %lld", &number) != 1) {
    number = -1;
  }
  std::fclose(file);
  return number;
}

// The lines of `bytes` but the first.
std::set<std::string> LinesAfterTheFirst(const std::string& bytes) {
  std::istringstream text(
      bytes.substr(std::min(bytes.size(), bytes.find('\n') + 1)));
  std::set<std::string> lines;
  for (std::string line; std::getline(text, line);) lines.insert(line);
  return lines;
}

// One save of the reading saver, its `k`-th: false where it failed.
bool SaveAsRead(const std::string& path, int k) {
  std::string read;
  if (!ReadWhole(path, &read)) return false;
  const bool numbered = read.compare(0, 2, "p ") == 0;
  const std::string body =
      numbered ? read.substr(std::min(read.size(), read.find('\n') + 1)) : read;
  const std::string next = path + ".saver";
  const std::string bytes = "p " + std::to_string(k) + "\n" + body;
  if (!WriteSaversFile(next, bytes) ||
      syscall(SYS_renameat2, AT_FDCWD, next.c_str(), AT_FDCWD, path.c_str(),
              RENAME_EXCHANGE) != 0) {
    return false;
  }
  std::string replaced;
  if (!ReadWhole(next, &replaced)) return false;
  const std::set<std::string> kept = LinesAfterTheFirst(bytes);
  for (const std::string& line : LinesAfterTheFirst(replaced)) {
    if (kept.count(line) == 0) {
      std::printf("overwrote %lld %s\n", Now(), line.c_str());
    }
  }
  return unlink(next.c_str()) == 0;
}

// Whether a process holds a flock of the file of `status`, as an edit holds
// one of its new file from before it is exchanged in until its save has
// decided whether it stays, from the system's table of locks.
bool Flocked(const struct stat& status) {
  char place[64];
  std::snprintf(place, sizeof(place), "%02x:%02x:%llu", major(status.st_dev),
                minor(status.st_dev),
                static_cast<unsigned long long>(status.st_ino));
  std::ifstream table("/proc/locks");
  for (std::string line; std::getline(table, line);) {
    std::istringstream fields(line);
    std::string number, kind, mode, access, process, at;
    if (fields >> number >> kind >> mode >> access >> process >> at &&
        kind == "FLOCK" && at == place) {
      return true;
    }
  }
  return false;
}

// Before the saver's save `k` of the file at `path`: an earlier save than
// its last found there is a save undone, told on a line, where it is found
// again `recheck_us` later. An edit's new file on show as its save decides
// holds the edit's flock, and is waited past first, a millisecond at a
// time (no more than a minute: a bound against a hang), however long the
// edit takes; the look again covers a moment the file there holds no lock
// (what a put back puts at the name between its rounds).
void TellIfUndone(const std::string& path, int k, useconds_t recheck_us) {
  for (int look = 0;; ++look) {
    struct stat status;
    const long long found = SaveNumberAt(path, &status);
    if (found < 0 || found >= k - 1) return;
    if (!Flocked(status) || look == 60000) break;
    usleep(1000);
  }
  usleep(recheck_us);
  struct stat status;
  const long long found = SaveNumberAt(path, &status);
  if (found >= 0 && found < k - 1) {
    std::printf("undone %lld %d %lld\n", Now(), k - 1, found);
  }
}

// The reading saver: see the top of the file.
int ReadingSaver(const std::string& folder, unsigned seed, int mean_pause_us) {
  const std::string path = folder + "/edited.txt";
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> pause(0, 2 * mean_pause_us);
  for (int k = 1; !Exists(folder + "/stop"); ++k) {
    TellIfUndone(path, k, 300000);
    if (!SaveAsRead(path, k)) {
      std::perror("the saver's save failed");
      return 1;
    }
    std::printf("wrote %lld %d\n", Now(), k);
    usleep(static_cast<useconds_t>(pause(random)));
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}

// The whole-file reader: see the top of the file.
int WholeFileReader(const std::string& folder) {
  const std::string path = folder + "/edited.txt";
  int held = -1;
  struct stat held_status = {};
  int locked = 0;
  while (!Exists(folder + "/stop")) {
    struct stat status;
    if (held >= 0 && stat(path.c_str(), &status) == 0 &&
        status.st_dev == held_status.st_dev &&
        status.st_ino == held_status.st_ino) {
      usleep(100);
      continue;
    }
    const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct flock whole = {};
    whole.l_type = F_RDLCK;
    whole.l_whence = SEEK_SET;
    if (descriptor < 0 || fcntl(descriptor, F_SETLKW, &whole) != 0 ||
        fstat(descriptor, &held_status) != 0) {
      std::perror("the reader's lock failed");
      return 1;
    }
    if (held >= 0) close(held);
    held = descriptor;
    ++locked;
  }
  std::printf("reader %lld %d\n", Now(), locked);
  return std::fflush(stdout) == 0 ? 0 : 1;
}

// The saver: see the top of the file.
int Saver(const std::string& folder, unsigned seed, int mean_pause_us) {
  const std::string path = folder + "/edited.txt";
  std::string bytes;
  if (!ReadWhole(path, &bytes)) return 1;
  const std::string body = bytes.substr(bytes.find('\n') + 1);
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> pause(0, 2 * mean_pause_us);
  for (int k = 1; !Exists(folder + "/stop"); ++k) {
    // An edit saves what it made on the last save or a later one, or puts
    // back what it took out.
    TellIfUndone(path, k, 20000);
    if (!SaveWithoutLock(path, "p " + std::to_string(k) + "\n" + body)) {
      std::perror("the saver's save failed");
      return 1;
    }
    std::printf("wrote %lld %d\n", Now(), k);
    usleep(static_cast<useconds_t>(pause(random)));
  }
  return 0;
}

// The clock of clock=<file>, for the waits of `editor`: the time the file
// holds, told back to it as seen.
std::function<std::chrono::steady_clock::time_point()> SharedClock(
    const std::string& file, int editor) {
  const int descriptor = open(file.c_str(), O_RDWR | O_CLOEXEC);
  void* mapped = MAP_FAILED;
  if (descriptor >= 0) {
    mapped = mmap(nullptr, sizeof(int64_t) * (2 + editor),
                  PROT_READ | PROT_WRITE, MAP_SHARED, descriptor, 0);
    close(descriptor);
  }
  if (mapped == MAP_FAILED) {
    std::perror("cannot map the clock");
    std::exit(1);
  }
  int64_t* const times = static_cast<int64_t*>(mapped);
  return [times, editor] {
    const int64_t now = __atomic_load_n(&times[0], __ATOMIC_SEQ_CST);
    __atomic_store_n(&times[1 + editor], now, __ATOMIC_SEQ_CST);
    return std::chrono::steady_clock::time_point(
        std::chrono::milliseconds(now));
  };
}

// Another program's save of the file of the held exchange, which takes
// no lock: the line "theirs" added to what it holds.
void SaveBeforeTheHeldExchange() {
  const std::string path = held_exchange_folder + "/edited.txt";
  std::string bytes;
  if (!ReadWhole(path, &bytes) || !SaveWithoutLock(path, bytes + "theirs\n")) {
    std::perror("the save before the held exchange failed");
    std::exit(1);
  }
}

// Makes <folder>/held-<what> and waits until <folder>/release-<what> is
// there.
void HoldAt(const std::string& what) {
  const std::string held = folder_of_holds + "/held-" + what;
  std::FILE* marked = std::fopen(held.c_str(), "w");
  if (marked == nullptr || std::fclose(marked) != 0) {
    std::perror("cannot tell the editor is held");
    std::exit(1);
  }
  while (!Exists(folder_of_holds + "/release-" + what)) usleep(1000);
}

// Holds the editor after its exchange until it is released.
void HoldAfterTheExchange() {
  std::FILE* held = std::fopen((held_exchange_folder + "/held").c_str(), "w");
  if (held == nullptr || std::fclose(held) != 0) {
    std::perror("cannot tell the exchange is held");
    std::exit(1);
  }
  while (!Exists(held_exchange_folder + "/release")) usleep(1000);
}

}  // namespace
}  // namespace zephal

// The probe's exchanges, held up where asked (slow-exchanges, and the first
// of held-exchange); its other renames as the system makes them.
extern "C" int renameat2(int from_folder, const char* from, int to_folder,
                         const char* to, unsigned int flags) noexcept {
  const bool exchange = (flags & RENAME_EXCHANGE) != 0;
  const bool held_up = zephal::slow_exchanges && exchange;
  const bool held = !zephal::held_exchange_folder.empty() && exchange;
  const int number = exchange ? ++zephal::exchanges : 0;
  if (zephal::holds_before.count(number) != 0) {
    zephal::HoldAt("before-" + std::to_string(number));
  }
  if (held) zephal::SaveBeforeTheHeldExchange();
  if (held_up) usleep(5000);
  const long result =
      syscall(SYS_renameat2, from_folder, from, to_folder, to, flags);
  const int error = errno;
  if (held_up) usleep(20000);
  if (held) {
    zephal::HoldAfterTheExchange();
    zephal::held_exchange_folder.clear();
  }
  if (zephal::holds_after.count(number) != 0) {
    zephal::HoldAt("after-" + std::to_string(number));
  }
  errno = error;
  return static_cast<int>(result);
}

// The probe's flushes to the disk, the first of a file held where asked
// (hold-at-sync).
extern "C" int fsync(int descriptor) {
  struct stat status;
  if (zephal::hold_at_sync && fstat(descriptor, &status) == 0 &&
      S_ISREG(status.st_mode)) {
    zephal::hold_at_sync = false;
    zephal::HoldAt("sync");
  }
  return static_cast<int>(syscall(SYS_fsync, descriptor));
}

// The number after `prefix` in `option`, where it starts so, in `number`.
bool NumberAfter(const std::string& option, const std::string& prefix,
                 int* number) {
  if (option.compare(0, prefix.size(), prefix) != 0) return false;
  *number = std::atoi(option.c_str() + prefix.size());
  return true;
}

int main(int argc, char** argv) {
  bool no_ofd = false, no_reader_wait = false, held_exchange = false;
  bool held_edit = false;
  std::string clock;
  bool seeded = false;
  unsigned seed = 0;
  int editor_wait_ms = -1;
  for (int k = 6; k < argc; ++k) {
    const std::string option = argv[k];
    int number = 0;
    if (NumberAfter(option, "hold-before=", &number)) {
      zephal::holds_before.insert(number);
    } else if (NumberAfter(option, "hold-after=", &number)) {
      zephal::holds_after.insert(number);
    } else if (NumberAfter(option, "editor-wait-ms=", &editor_wait_ms)) {
      // Taken into editor_wait_ms.
    } else if (option.rfind("clock=", 0) == 0) {
      clock = option.substr(6);
    } else if (option.rfind("seed=", 0) == 0) {
      seeded = true;
      seed =
          static_cast<unsigned>(std::strtoul(option.c_str() + 5, nullptr, 10));
    } else {
      no_ofd |= option == "no-ofd";
      no_reader_wait |= option == "no-reader-wait";
      zephal::slow_exchanges |= option == "slow-exchanges";
      held_exchange |= option == "held-exchange";
      held_edit |= option == "held-edit";
      zephal::hold_at_sync |= option == "hold-at-sync";
      if (option != "no-ofd" && option != "no-reader-wait" &&
          option != "slow-exchanges" && option != "held-exchange" &&
          option != "held-edit" && option != "hold-at-sync") {
        argc = 0;
      }
    }
  }
  if (argc < 6) {
    std::fprintf(stderr,
                 "usage: %s <mode> <folder> <editor> <count> "
                 "<editors> [no-ofd] [no-reader-wait] [slow-exchanges] "
                 "[held-exchange] [held-edit] [clock=<file>] [seed=<n>] "
                 "[hold-before=<k>] [hold-after=<k>] [hold-at-sync] "
                 "[editor-wait-ms=<n>]\n",
                 argv[0]);
    return 2;
  }
  zephal::folder_of_holds = argv[2];
  if (held_exchange) zephal::held_exchange_folder = argv[2];
  const std::string mode = argv[1];
  const std::string folder = argv[2];
  const int editor = std::atoi(argv[3]);
  if (held_edit) {
    zephal::held_edit_folder = folder;
    zephal::held_editor = editor;
  }
  const unsigned savers_seed = (seeded ? seed : 0) + editor;
  const int count = std::atoi(argv[4]);
  const int editors = std::atoi(argv[5]);
  // The copies of a file of megabytes that an edit makes reuse the memory
  // of the last, instead of new pages from the system for each, which the
  // virtual machines of the tests are slow to give.
  mallopt(M_MMAP_THRESHOLD, 64 << 20);
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  const zephal::ScopedFileLocksLike locks(
      no_ofd ? zephal::FileLocksLike::kNoOpenFileDescriptionLocks
             : zephal::FileLocksLike::kLocalDisk);
  zephal::FileEditOptions options;
  if (no_reader_wait) options.lock_wait_ms = 0;
  if (!clock.empty()) options.now = zephal::SharedClock(clock, editor);
  if (editor_wait_ms >= 0) options.editor_wait_ms = editor_wait_ms;
  const std::string edited = folder + "/edited.txt";
  if (mode == "saver") return zephal::Saver(folder, savers_seed, count);
  if (mode == "reading-saver") {
    return zephal::ReadingSaver(folder, savers_seed, count);
  }
  if (mode == "whole-file-reader") return zephal::WholeFileReader(folder);
  if (mode == "one-file" || mode == "one-file-past-readers" ||
      mode == "one-file-past-a-whole-file-lock" ||
      mode == "one-file-beside-a-saver") {
    const bool readers = mode == "one-file-past-readers";
    const bool whole_file = mode == "one-file-past-a-whole-file-lock";
    for (int k = 0; k < count; ++k) {
      const int held_file =
          readers || whole_file ? zephal::ReadersLock(edited, whole_file) : -1;
      const int held_folder = readers ? zephal::ReadersLock(folder) : -1;
      if ((readers || whole_file) && held_file < 0) return 1;
      if (readers && held_folder < 0) return 1;
      zephal::Edit(edited, std::to_string(editor) + "-" + std::to_string(k),
                   options);
      if (held_file >= 0) close(held_file);
      if (held_folder >= 0) close(held_folder);
    }
  } else if (mode == "first-saves") {
    options.lock_wait_ms = 0;
    const int held = zephal::ReadersLock(folder);
    if (held < 0) return 1;
    for (int k = 0; k < count; ++k) {
      zephal::MeetAt(folder, k, editor, editors);
      zephal::Edit(folder + "/round-" + std::to_string(k) + ".txt",
                   std::to_string(editor), options);
    }
    close(held);
  } else {
    return 2;
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}
