#include "util/conditional_rename.h"

#include <fcntl.h>
#include <glog/logging.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

namespace zephal {
namespace {

// A file system that does not offer a flag of renameat2, or a kernel that
// has no renameat2.
bool FlagRefused(int error) {
  return error == EINVAL || error == ENOSYS || error == ENOTSUP ||
         error == EOPNOTSUPP;
}

int RenameWithFlags(int folder, const std::string& from, const std::string& to,
                    unsigned flags) {
  int result;
  do {
    result = renameat2(folder, from.c_str(), folder, to.c_str(), flags);
  } while (result != 0 && errno == EINTR);
  return result;
}

ConditionalRename PlainRename(int folder, const std::string& from,
                              const std::string& to, RenameOutcome* outcome) {
  if (renameat(folder, from.c_str(), folder, to.c_str()) == 0) {
    return ConditionalRename::kRenamed;
  }
  outcome->error = errno;
  return ConditionalRename::kFailed;
}

// The free name taken by a second link of the new file, its own name then
// removed.
ConditionalRename LinkToFreeName(int folder, const std::string& new_name,
                                 const std::string& name,
                                 RenameOutcome* outcome) {
  if (linkat(folder, new_name.c_str(), folder, name.c_str(), 0) == 0) {
    // Left behind, the hidden name would only keep a second link.
    unlinkat(folder, new_name.c_str(), 0);
    return ConditionalRename::kRenamed;
  }
  if (errno == EEXIST) return ConditionalRename::kChangedSinceRead;
  // A file system without hard links (vfat).
  if (errno == EPERM || FlagRefused(errno)) {
    return PlainRename(folder, new_name, name, outcome);
  }
  outcome->error = errno;
  return ConditionalRename::kFailed;
}

ConditionalRename TakeFreeName(int folder, const std::string& new_name,
                               const std::string& name,
                               RenameOutcome* outcome) {
  if (RenameWithFlags(folder, new_name, name, RENAME_NOREPLACE) == 0) {
    return ConditionalRename::kRenamed;
  }
  if (errno == EEXIST) return ConditionalRename::kChangedSinceRead;
  if (FlagRefused(errno)) {
    return LinkToFreeName(folder, new_name, name, outcome);
  }
  outcome->error = errno;
  return ConditionalRename::kFailed;
}

// The bytes of the regular file `name` in `folder`; false for anything else
// (a FIFO is not waited for) or a failed read.
bool ReadTakenOut(int folder, const std::string& name, std::string* bytes) {
  const int descriptor = openat(folder, name.c_str(),
                                O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (descriptor < 0) return false;
  struct stat status;
  bool read_whole = fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode);
  char buffer[1 << 16];
  while (read_whole) {
    const ssize_t count = read(descriptor, buffer, sizeof(buffer));
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) {
      read_whole = count == 0;
      break;
    }
    bytes->append(buffer, static_cast<size_t>(count));
  }
  close(descriptor);
  return read_whole;
}

// A file held open by its inode (O_PATH), so that, told by its inode, it is
// never taken for a file made after it was removed, which may get the same
// number: what another program's save removed while this save looked away.
class HeldFile {
 public:
  HeldFile() = default;
  ~HeldFile() { Let(); }
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;

  // Holds the file at `name` in `folder` (no link followed), letting go of
  // the one held before; false with errno set where nothing is there.
  bool Hold(int folder, const std::string& name) {
    Let();
    descriptor_ = openat(folder, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor_ >= 0 && fstat(descriptor_, &status_) == 0) return true;
    Let();
    return false;
  }
  void Swap(HeldFile* other) {
    std::swap(descriptor_, other->descriptor_);
    std::swap(status_, other->status_);
  }
  const struct stat& status() const { return status_; }

 private:
  void Let() {
    if (descriptor_ >= 0) close(descriptor_);
    descriptor_ = -1;
  }
  int descriptor_ = -1;
  struct stat status_ = {};
};

// Whether `name` in `folder` is the file `file` (no link followed).
bool IsFile(int folder, const std::string& name, const struct stat& file) {
  struct stat status;
  return fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
         status.st_dev == file.st_dev && status.st_ino == file.st_ino;
}

// Tells `outcome` that the file at `new_name` is kept, not removed: it was
// taken out of the name and is neither what the edit read nor its new file.
ConditionalRename KeepTakenOut(const std::string& new_name,
                               ConditionalRename result,
                               RenameOutcome* outcome) {
  outcome->kept = new_name;
  if (result == ConditionalRename::kFailed) {
    outcome->touched = true;
    LOG(ERROR) << "Could not put back the file taken out of its name ("
               << std::strerror(outcome->error) << "); it is kept as "
               << new_name;
  }
  return result;
}

// The locks of the edit (FileReplaceCondition::lock_new_file) on each file
// that the put back puts at the name, taken before it goes there and held
// until the put back is decided; none where the edit asks for none.
class PutBackLocks {
 public:
  // `ours`: the new file, whose locks the save holds already.
  PutBackLocks(int folder, const FileReplaceCondition& condition,
               const struct stat& ours)
      : folder_(folder), condition_(condition) {
    held_.push_back({ours, -1});
  }
  ~PutBackLocks() {
    for (const Held& held : held_) {
      if (held.descriptor >= 0) close(held.descriptor);
    }
  }
  PutBackLocks(const PutBackLocks&) = delete;
  PutBackLocks& operator=(const PutBackLocks&) = delete;

  // Locks the file `file`, held open, at `name`; false with errno set
  // where that fails (ENOENT: it is no longer there).
  bool Lock(const std::string& name, const struct stat& file) {
    if (!condition_.lock_new_file) return true;
    for (const Held& held : held_) {
      if (held.status.st_dev == file.st_dev &&
          held.status.st_ino == file.st_ino) {
        return true;
      }
    }
    std::string reason;
    const int descriptor = condition_.lock_new_file(folder_, name, &reason);
    if (descriptor < 0) {
      const int error = errno != 0 ? errno : EWOULDBLOCK;
      LOG(WARNING) << "Could not lock " << name
                   << " to put it back: " << reason;
      errno = error;
      return false;
    }
    struct stat locked;
    if (fstat(descriptor, &locked) != 0 || locked.st_dev != file.st_dev ||
        locked.st_ino != file.st_ino) {
      close(descriptor);
      // Another file came to `name` since it was held: it is kept there and
      // named, not taken for one gone.
      errno = ESTALE;
      return false;
    }
    held_.push_back({locked, descriptor});
    return true;
  }

 private:
  struct Held {
    struct stat status;
    int descriptor;
  };
  const int folder_;
  const FileReplaceCondition& condition_;
  std::vector<Held> held_;
};

ConditionalRename PutBackFailed(const std::string& new_name,
                                RenameOutcome* outcome) {
  outcome->error = errno;
  return KeepTakenOut(new_name, ConditionalRename::kFailed, outcome);
}

// After the exchange put the new file `ours` at `name` and took out, to
// `new_name`, a file that is not the one the edit read: what was taken out
// goes back, and what comes out in its place is removed only when it is the
// new file, told by its inode (each file told by its inode is held open
// meanwhile). Where a save of another program was renamed over the name
// meanwhile, that save is newer than what went back: it goes back to the
// name in turn, and what comes out then is kept, not removed, for no save
// of this edit's may remove another's. The rounds end when what comes out
// is what this save put at the name, which nobody replaced since; past a
// few, what came out last is kept. A file that cannot be put back is kept
// under `new_name` too, never removed. Each file goes to the name with the
// edit's locks (PutBackLocks), so that no other edit reads it, nor saves on
// it, before the rounds end; one whose locks another keeps is kept. One
// gone from `new_name` (another edit removed it as a copy of what the name
// holds, save_leftovers.h) has nothing to put back.
ConditionalRename PutBack(int folder, const std::string& new_name,
                          const std::string& name, HeldFile* ours,
                          const FileReplaceCondition& condition,
                          RenameOutcome* outcome) {
  constexpr int kRounds = 8;
  PutBackLocks locks(folder, condition, ours->status());
  HeldFile put_at_name, going_back;
  put_at_name.Swap(ours);
  for (int round = 0; round < kRounds; ++round) {
    if (!going_back.Hold(folder, new_name) ||
        !locks.Lock(new_name, going_back.status())) {
      if (errno == ENOENT) return ConditionalRename::kChangedSinceRead;
      return PutBackFailed(new_name, outcome);
    }
    if (RenameWithFlags(folder, new_name, name, RENAME_EXCHANGE) != 0) {
      const int error = errno;
      // Where the file system refuses the exchange now, a rename over the
      // new file, which is gone then.
      if (round == 0 && FlagRefused(error) &&
          IsFile(folder, name, put_at_name.status()) &&
          renameat(folder, new_name.c_str(), folder, name.c_str()) == 0) {
        return ConditionalRename::kChangedSinceRead;
      }
      // Another removed what was at the name: what goes back takes it.
      if (error == ENOENT &&
          RenameWithFlags(folder, new_name, name, RENAME_NOREPLACE) == 0) {
        return ConditionalRename::kChangedSinceRead;
      }
      errno = error;
      return PutBackFailed(new_name, outcome);
    }
    if (IsFile(folder, new_name, put_at_name.status())) {
      if (round > 0) {
        return KeepTakenOut(new_name, ConditionalRename::kChangedSinceRead,
                            outcome);
      }
      unlinkat(folder, new_name.c_str(), 0);
      return ConditionalRename::kChangedSinceRead;
    }
    put_at_name.Swap(&going_back);
  }
  return KeepTakenOut(new_name, ConditionalRename::kChangedSinceRead, outcome);
}

ConditionalRename ExchangeIfAsRead(int folder, const std::string& new_name,
                                   const std::string& name,
                                   const FileReplaceCondition& condition,
                                   RenameOutcome* outcome) {
  HeldFile ours;
  if (!ours.Hold(folder, new_name)) {
    outcome->error = errno;
    return ConditionalRename::kFailed;
  }
  if (RenameWithFlags(folder, new_name, name, RENAME_EXCHANGE) != 0) {
    // The file that was read is gone.
    if (errno == ENOENT) return ConditionalRename::kChangedSinceRead;
    if (FlagRefused(errno)) return PlainRename(folder, new_name, name, outcome);
    outcome->error = errno;
    return ConditionalRename::kFailed;
  }
  std::string bytes;
  if (ReadTakenOut(folder, new_name, &bytes) &&
      condition.taken_out_as_read(bytes)) {
    unlinkat(folder, new_name.c_str(), 0);
    return ConditionalRename::kRenamed;
  }
  outcome->shown = true;
  return PutBack(folder, new_name, name, &ours, condition, outcome);
}

}  // namespace

ConditionalRename RenameIfAsRead(int folder, const std::string& new_name,
                                 const std::string& name,
                                 const FileReplaceCondition* condition,
                                 RenameOutcome* outcome) {
  CHECK_NOTNULL(outcome);
  *outcome = RenameOutcome();
  if (condition == nullptr) return PlainRename(folder, new_name, name, outcome);
  if (condition->read_no_file) {
    return TakeFreeName(folder, new_name, name, outcome);
  }
  if (condition->taken_out_as_read) {
    return ExchangeIfAsRead(folder, new_name, name, *condition, outcome);
  }
  return PlainRename(folder, new_name, name, outcome);
}

}  // namespace zephal
