#include "util/conditional_rename.h"

#include <fcntl.h>
#include <glog/logging.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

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
                              const std::string& to) {
  return renameat(folder, from.c_str(), folder, to.c_str()) == 0
             ? ConditionalRename::kRenamed
             : ConditionalRename::kFailed;
}

// The free name taken by a second link of the new file, its own name then
// removed.
ConditionalRename LinkToFreeName(int folder, const std::string& new_name,
                                 const std::string& name) {
  if (linkat(folder, new_name.c_str(), folder, name.c_str(), 0) == 0) {
    // Left behind, the hidden name would only keep a second link.
    unlinkat(folder, new_name.c_str(), 0);
    return ConditionalRename::kRenamed;
  }
  if (errno == EEXIST) return ConditionalRename::kChangedSinceRead;
  // A file system without hard links (vfat).
  if (errno == EPERM || FlagRefused(errno)) {
    return PlainRename(folder, new_name, name);
  }
  return ConditionalRename::kFailed;
}

ConditionalRename TakeFreeName(int folder, const std::string& new_name,
                               const std::string& name) {
  if (RenameWithFlags(folder, new_name, name, RENAME_NOREPLACE) == 0) {
    return ConditionalRename::kRenamed;
  }
  if (errno == EEXIST) return ConditionalRename::kChangedSinceRead;
  if (FlagRefused(errno)) return LinkToFreeName(folder, new_name, name);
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

// Whether `name` in `folder` is the file `file` (no link followed).
bool IsFile(int folder, const std::string& name, const struct stat& file) {
  struct stat status;
  return fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
         status.st_dev == file.st_dev && status.st_ino == file.st_ino;
}

// After the exchange put the new file `ours` at `name` and took out, to
// `new_name`, a file that is not the one the edit read: what was taken out
// goes back and the new file is removed. Where another program's save took
// the new file's place at the name meanwhile, that save is the newest and
// stays at the name, and what was taken out first is removed, as that
// save's own rename would have removed it. A file that cannot be put back,
// or is not the one looked for, is kept under `new_name`, never removed.
ConditionalRename PutBack(int folder, const std::string& new_name,
                          const std::string& name, const struct stat& ours,
                          bool* touched) {
  struct stat taken_out;
  if (fstatat(folder, new_name.c_str(), &taken_out, AT_SYMLINK_NOFOLLOW) == 0) {
    if (RenameWithFlags(folder, new_name, name, RENAME_EXCHANGE) == 0) {
      if (IsFile(folder, new_name, ours)) {
        unlinkat(folder, new_name.c_str(), 0);
        return ConditionalRename::kChangedSinceRead;
      }
      // What came out is a save renamed over the new file since the
      // exchange: it goes back to the name, and what went back comes out.
      if (RenameWithFlags(folder, new_name, name, RENAME_EXCHANGE) == 0 &&
          IsFile(folder, new_name, taken_out)) {
        unlinkat(folder, new_name.c_str(), 0);
        return ConditionalRename::kChangedSinceRead;
      }
    } else if (IsFile(folder, name, ours) &&
               renameat(folder, new_name.c_str(), folder, name.c_str()) == 0) {
      // Where the file system refuses the exchange now, a rename over the
      // new file, which is gone then.
      return ConditionalRename::kChangedSinceRead;
    }
  }
  LOG(ERROR) << "Could not put back the file taken out of " << name
             << " in its folder; it is kept as " << new_name;
  *touched = true;
  return ConditionalRename::kFailed;
}

ConditionalRename ExchangeIfAsRead(int folder, const std::string& new_name,
                                   const std::string& name,
                                   const FileReplaceCondition& condition,
                                   bool* touched) {
  struct stat ours;
  if (fstatat(folder, new_name.c_str(), &ours, AT_SYMLINK_NOFOLLOW) != 0) {
    return ConditionalRename::kFailed;
  }
  if (RenameWithFlags(folder, new_name, name, RENAME_EXCHANGE) != 0) {
    // The file that was read is gone.
    if (errno == ENOENT) return ConditionalRename::kChangedSinceRead;
    if (FlagRefused(errno)) return PlainRename(folder, new_name, name);
    return ConditionalRename::kFailed;
  }
  std::string bytes;
  if (ReadTakenOut(folder, new_name, &bytes) &&
      condition.taken_out_as_read(bytes)) {
    unlinkat(folder, new_name.c_str(), 0);
    return ConditionalRename::kRenamed;
  }
  return PutBack(folder, new_name, name, ours, touched);
}

}  // namespace

ConditionalRename RenameIfAsRead(int folder, const std::string& new_name,
                                 const std::string& name,
                                 const FileReplaceCondition* condition,
                                 bool* touched) {
  CHECK_NOTNULL(touched);
  if (condition == nullptr) return PlainRename(folder, new_name, name);
  if (condition->read_no_file) return TakeFreeName(folder, new_name, name);
  if (condition->taken_out_as_read) {
    return ExchangeIfAsRead(folder, new_name, name, *condition, touched);
  }
  return PlainRename(folder, new_name, name);
}

}  // namespace zephal
