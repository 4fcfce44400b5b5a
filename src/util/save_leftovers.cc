#include "util/save_leftovers.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <utility>

#include "util/file_opening.h"
#include "util/file_replace_lock.h"
#include "util/path_walk.h"

namespace zephal {
namespace {

constexpr char kSavingInfix[] = ".saving-";
constexpr size_t kSaveLetters = 12;
constexpr useconds_t kPollMicroseconds = 1000;

// The byte of the folder whose lock marks a save of `name` going on: one of
// 2^40 past the editors' byte, by a hash of the name that every version of
// the programs computes alike (FNV-1a), so that saves of two files of a
// folder seldom share one (where they do, an edit of one holds off while
// the other's save goes on).
struct flock MarkOf(const std::string& name, short type) {
  std::uint64_t hash = 14695981039346656037ull;
  for (const unsigned char c : name) {
    hash = (hash ^ c) * 1099511628211ull;
  }
  struct flock lock = {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = kEditorsLockOffset + 1 +
                 static_cast<off_t>(hash & ((std::uint64_t{1} << 40) - 1));
  lock.l_len = 1;
  return lock;
}

int OpenFolderToRead(int folder) {
  return openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// Whether another open file description holds the mark of a save of `name`
// on the folder open to read.
bool MarkHeld(int folder, const std::string& name) {
  struct flock lock = MarkOf(name, F_WRLCK);
  return fcntl(folder, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
}

// The editors' byte of a file (file_replace_lock.h), for a look of `type`.
struct flock EditorsByte(short type) {
  struct flock lock = {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = kEditorsLockOffset;
  lock.l_len = 1;
  return lock;
}

bool IsEditorsByte(const struct flock& lock) {
  return lock.l_whence == SEEK_SET && lock.l_start == kEditorsLockOffset &&
         lock.l_len == 1;
}

enum class Locks {
  kSaveGoingOn,  // an editor's lock, or an exclusive flock
  kOthers,       // another's lock (a reader's)
  kNone,         // none: the exclusive flock is now the caller's
  kUntold,       // the file system takes no flock
};

// The locks on the hidden file open as `descriptor`.
Locks LocksOn(int descriptor) {
  for (const short type : {F_RDLCK, F_WRLCK}) {
    struct flock holder = EditorsByte(type);
    if (fcntl(descriptor, F_OFD_GETLK, &holder) == 0 &&
        holder.l_type != F_UNLCK) {
      return IsEditorsByte(holder) ? Locks::kSaveGoingOn : Locks::kOthers;
    }
  }
  if (flock(descriptor, LOCK_EX | LOCK_NB) == 0) return Locks::kNone;
  if (errno != EWOULDBLOCK) return Locks::kUntold;
  // Only an editor or a save takes the exclusive flock; shared ones are
  // readers' too.
  if (flock(descriptor, LOCK_SH | LOCK_NB) == 0) return Locks::kOthers;
  return Locks::kSaveGoingOn;
}

// Whether the open file holds `bytes`, read to its end.
bool Holds(int descriptor, const std::string& bytes) {
  struct stat status;
  if (fstat(descriptor, &status) != 0 ||
      static_cast<size_t>(status.st_size) != bytes.size()) {
    return false;
  }
  std::string read;
  char buffer[1 << 16];
  for (off_t at = 0;;) {
    const ssize_t count = pread(descriptor, buffer, sizeof(buffer), at);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return false;
    if (count == 0) break;
    read.append(buffer, static_cast<size_t>(count));
    at += count;
    if (read.size() > bytes.size()) return false;
  }
  return read == bytes;
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A hidden file of a save, open, with the exclusive flock that no other
// holds (Locks::kNone).
struct Found {
  std::string name;
  int descriptor;
  struct stat status;
};

// The names in the folder open to read.
std::vector<std::string> NamesIn(int folder) {
  std::vector<std::string> names;
  const int listed = dup(folder);
  DIR* listing = listed >= 0 ? fdopendir(listed) : nullptr;
  if (listing == nullptr) {
    if (listed >= 0) close(listed);
    return names;
  }
  while (const dirent* entry = readdir(listing)) names.push_back(entry->d_name);
  closedir(listing);
  return names;
}

// Looks at the hidden files of saves of `name` in `folder` (open to read,
// `walked` its walk): false where one belongs to a save going on; the
// others on which no lock is held in `found`, each open with its flock.
bool LookAtHiddenFiles(int folder, const WalkedPath& walked,
                       std::vector<Found>* found) {
  for (const std::string& entry : NamesIn(folder)) {
    if (!IsSaveFileOf(entry, walked.name())) continue;
    const int descriptor =
        openat(walked.folder(), entry.c_str(),
               O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) continue;
    struct stat status;
    const bool regular =
        fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode);
    // A file met under another name holds the flock already.
    bool second_name = false;
    for (const Found& before : *found) {
      second_name |= SameFile(status, before.status);
    }
    const Locks locks = !regular      ? Locks::kOthers
                        : second_name ? Locks::kNone
                                      : LocksOn(descriptor);
    if (locks == Locks::kNone) {
      found->push_back({entry, descriptor, status});
      continue;
    }
    close(descriptor);
    if (locks == Locks::kSaveGoingOn) return false;
  }
  return true;
}

// Removes the hidden file `found` where its name is still its own.
bool Remove(int folder, const Found& found) {
  struct stat named;
  return fstatat(folder, found.name.c_str(), &named, AT_SYMLINK_NOFOLLOW) ==
             0 &&
         SameFile(named, found.status) &&
         unlinkat(folder, found.name.c_str(), 0) == 0;
}

// Whether a save of the walked file goes on, with its folder open to read.
bool GoesOn(int folder, const WalkedPath& walked) {
  std::vector<Found> found;
  const bool none = !MarkHeld(folder, walked.name()) &&
                    LookAtHiddenFiles(folder, walked, &found);
  for (const Found& file : found) close(file.descriptor);
  return !none;
}

}  // namespace

SaveGoingOn::SaveGoingOn(int folder, const std::string& name) {
  folder_ = OpenFolderToRead(folder);
  struct flock mark = MarkOf(name, F_RDLCK);
  if (folder_ >= 0 && fcntl(folder_, F_OFD_SETLK, &mark) != 0) {
    close(folder_);
    folder_ = -1;
  }
}

void SaveGoingOn::End() {
  if (folder_ >= 0) close(folder_);
  folder_ = -1;
}

bool IsSaveFileOf(const std::string& entry, const std::string& name) {
  const std::string prefix = "." + name + kSavingInfix;
  if (entry.size() != prefix.size() + kSaveLetters ||
      entry.compare(0, prefix.size(), prefix) != 0) {
    return false;
  }
  for (size_t k = prefix.size(); k < entry.size(); ++k) {
    const char c = entry[k];
    if (!(('a' <= c && c <= 'z') || ('A' <= c && c <= 'Z') ||
          ('0' <= c && c <= '9'))) {
      return false;
    }
  }
  return true;
}

SaveLeftovers FindSaveLeftovers(const std::string& path, const std::string* now,
                                const std::function<bool()>& still_holds) {
  SaveLeftovers leftovers;
  WalkedPath walked;
  std::string reason;
  if (!WalkToFile(path, &walked, &reason)) return leftovers;
  const int folder = OpenFolderToRead(walked.folder());
  if (folder < 0) return leftovers;
  std::vector<Found> found;
  leftovers.save_going_on = MarkHeld(folder, walked.name()) ||
                            !LookAtHiddenFiles(folder, walked, &found);
  close(folder);
  if (leftovers.save_going_on) {
    for (const Found& file : found) close(file.descriptor);
    return leftovers;
  }
  std::vector<struct stat> named;
  for (const Found& file : found) {
    // A second name of the file at the path, or of a file named before, or
    // a copy of what the file holds: removing it loses nothing.
    bool second_name =
        walked.exists() && SameFile(file.status, walked.status());
    for (const struct stat& other : named) {
      second_name |= SameFile(file.status, other);
    }
    const bool copy = !second_name && now != nullptr &&
                      Holds(file.descriptor, *now) && still_holds();
    SaveLeftover left;
    left.path = walked.shown_folder() + file.name;
    left.removed = (second_name || copy) && Remove(walked.folder(), file);
    if (!left.removed) named.push_back(file.status);
    leftovers.left.push_back(left);
    close(file.descriptor);
  }
  return leftovers;
}

bool WaitWhileASaveGoesOn(const std::string& path, int wait_ms) {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
  for (;;) {
    WalkedPath walked;
    std::string reason;
    if (!WalkToFile(path, &walked, &reason)) return true;
    const int folder = OpenFolderToRead(walked.folder());
    if (folder < 0) return true;
    const bool goes_on = GoesOn(folder, walked);
    close(folder);
    if (!goes_on) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    usleep(kPollMicroseconds);
  }
}

}  // namespace zephal
