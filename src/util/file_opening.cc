#include "util/file_opening.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ext/stdio_filebuf.h>
#include <utility>

#include "util/entry_description.h"

namespace zephal {
namespace {

// False, with errno and `reason` set, for anything but a regular file.
bool IsRegularFile(const struct stat& status, std::string* reason) {
  if (S_ISREG(status.st_mode)) return true;
  errno = S_ISDIR(status.st_mode) ? EISDIR : EINVAL;
  *reason = "it is " + KindOfEntry(status.st_mode) + ", not a file";
  return false;
}

// Whether the kernel would let this process write the existing regular
// file of `file` in `folder` where fs.protected_regular is 1: in a sticky
// folder that everyone may write only a file of the writer or of the
// folder's owner. Level 2 would also guard a folder its group may write;
// such a folder is shared with a group its owner chose, whose members
// rewrite each other's results there. False with errno and `reason` set
// otherwise; `shown` is how the message names the file.
bool KernelWouldWrite(int folder, const struct stat& file,
                      const std::string& shown, std::string* reason) {
  if (!S_ISREG(file.st_mode) || file.st_uid == geteuid()) return true;
  struct stat folder_status;
  if (fstat(folder, &folder_status) != 0) {
    *reason = std::strerror(errno);
    return false;
  }
  const mode_t shared = S_ISVTX | S_IWOTH;
  if ((folder_status.st_mode & shared) != shared ||
      folder_status.st_uid == file.st_uid) {
    return true;
  }
  errno = EACCES;
  *reason = std::string(std::strerror(EACCES)) + " (" + shown +
            " is a file of " + UserNamed(file.st_uid) +
            " in a folder everyone may write, where only its owner or the "
            "folder's owner may write it)";
  return false;
}

std::string Shown(const WalkedPath& walked) {
  return walked.shown_folder() + walked.name();
}

// Whether `flags` open a file to change it.
bool OpensToWrite(int flags) {
  return (flags & O_ACCMODE) != O_RDONLY ||
         (flags & (O_CREAT | O_TRUNC | O_APPEND)) != 0;
}

// Why the open of what `walked` ended at failed with `error`: what stands
// there instead of a file, where the open's answer says only that it found
// no file (a FIFO without a reader, a socket or a device without a driver:
// ENXIO; a folder opened to write: EISDIR), else the system's text.
void NameOpenFailure(const WalkedPath& walked, int error, std::string* reason) {
  struct stat status;
  if ((error == ENXIO || error == EISDIR) &&
      fstatat(walked.folder(), walked.name().c_str(), &status,
              AT_SYMLINK_NOFOLLOW) == 0 &&
      !IsRegularFile(status, reason)) {
    errno = error;
    return;
  }
  *reason = std::strerror(error);
  errno = error;
}

// The descriptor was opened without waiting for a FIFO's other end; a
// regular file's reads and writes wait as usual.
bool MakeBlocking(int descriptor) {
  const int flags = fcntl(descriptor, F_GETFL);
  return flags >= 0 && fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

// Opens `path` with `flags` under the rule of the header.
int OpenUnderRule(const std::string& path, int flags, std::string* reason) {
  WalkedPath walked;
  if (!WalkToFile(path, &walked, reason)) return -1;
  return OpenWalkedFile(walked, flags, reason);
}

// A buffer over the descriptor, which it closes; not open when the
// descriptor could not be taken over.
std::unique_ptr<std::filebuf> BufferOver(int descriptor,
                                         std::ios::openmode mode) {
  auto buffer = std::make_unique<__gnu_cxx::stdio_filebuf<char>>(
      descriptor, mode | std::ios::binary);
  if (!buffer->is_open() && descriptor >= 0) close(descriptor);
  return buffer;
}

}  // namespace

bool WalkToFile(const std::string& path, WalkedPath* walked,
                std::string* reason) {
  return WalkPath(path, walked, reason) &&
         (!walked->exists() || IsRegularFile(walked->status(), reason));
}

int OpenWalkedFile(const WalkedPath& walked, int flags, std::string* reason) {
  // The rule looks at the file the walk saw, so that its refusal is told
  // where the file's mode would refuse the open too, and again at the file
  // opened, which another user may have put there since. The cut waits for
  // that second look: O_TRUNC would cut another user's file before it.
  const bool writes = OpensToWrite(flags);
  if (writes && !MayWriteWalkedFile(walked, reason)) return -1;
  const int descriptor =
      openat(walked.folder(), walked.name().c_str(),
             (flags & ~O_TRUNC) | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
  if (descriptor < 0) {
    NameOpenFailure(walked, errno, reason);
    return -1;
  }
  struct stat status;
  bool opened = fstat(descriptor, &status) == 0;
  if (!opened) *reason = std::strerror(errno);
  opened = opened && IsRegularFile(status, reason);
  opened = opened && (!writes || KernelWouldWrite(walked.folder(), status,
                                                  Shown(walked), reason));
  if (opened && (flags & O_TRUNC) != 0 && ftruncate(descriptor, 0) != 0) {
    opened = false;
    *reason = std::strerror(errno);
  }
  if (opened && !MakeBlocking(descriptor)) {
    opened = false;
    *reason = std::strerror(errno);
  }
  if (!opened) {
    const int error = errno;
    close(descriptor);
    errno = error;
    return -1;
  }
  return descriptor;
}

bool MayWriteWalkedFile(const WalkedPath& walked, std::string* reason) {
  return !walked.exists() || KernelWouldWrite(walked.folder(), walked.status(),
                                              Shown(walked), reason);
}

bool MayReplaceWalkedFile(const WalkedPath& walked, std::string* reason) {
  if (!MayWriteWalkedFile(walked, reason)) return false;
  if (walked.exists() && faccessat(walked.folder(), walked.name().c_str(), W_OK,
                                   AT_EACCESS) != 0) {
    *reason = std::strerror(errno);
    return false;
  }
  return true;
}

int OpenFileToRead(const std::string& path, std::string* reason) {
  return OpenUnderRule(path, O_RDONLY, reason);
}

int OpenFileToWrite(const std::string& path, std::string* reason) {
  return OpenUnderRule(path, O_WRONLY | O_CREAT | O_TRUNC, reason);
}

int OpenFileToAppend(const std::string& path, std::string* reason) {
  return OpenUnderRule(path, O_WRONLY | O_CREAT | O_APPEND, reason);
}

FileOutputStream::FileOutputStream(int descriptor)
    : std::ostream(nullptr), buffer_(BufferOver(descriptor, std::ios::out)) {
  rdbuf(buffer_.get());
  if (!buffer_->is_open()) setstate(std::ios::badbit);
}

FileOutputStream::FileOutputStream(FileOutputStream&& other) noexcept
    : std::ostream(std::move(other)), buffer_(std::move(other.buffer_)) {
  set_rdbuf(buffer_.get());
  other.set_rdbuf(nullptr);
}

FileOutputStream::~FileOutputStream() = default;

void FileOutputStream::close() {
  if (buffer_ == nullptr || buffer_->close() == nullptr) {
    setstate(std::ios::failbit);
  }
}

FileInputStream::FileInputStream(int descriptor)
    : std::istream(nullptr), buffer_(BufferOver(descriptor, std::ios::in)) {
  rdbuf(buffer_.get());
  if (!buffer_->is_open()) setstate(std::ios::badbit);
}

FileInputStream::FileInputStream(FileInputStream&& other) noexcept
    : std::istream(std::move(other)), buffer_(std::move(other.buffer_)) {
  set_rdbuf(buffer_.get());
  other.set_rdbuf(nullptr);
}

FileInputStream::~FileInputStream() = default;

}  // namespace zephal
