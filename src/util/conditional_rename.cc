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

ConditionalRename ExchangeIfAsRead(int folder, const std::string& new_name,
                                   const std::string& name,
                                   const FileReplaceCondition& condition,
                                   bool* touched) {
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
  // What was taken out goes back; the new file is at its own name again,
  // or, put back by a rename, gone.
  if (RenameWithFlags(folder, new_name, name, RENAME_EXCHANGE) == 0 ||
      renameat(folder, new_name.c_str(), folder, name.c_str()) == 0) {
    return ConditionalRename::kChangedSinceRead;
  }
  LOG(ERROR) << "Could not put back the file taken out of " << name
             << " in its folder; it is kept as " << new_name;
  *touched = true;
  return ConditionalRename::kFailed;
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
