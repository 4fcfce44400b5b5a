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
  const int descriptor =
      openat(walked.folder(), walked.name().c_str(),
             flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
  if (descriptor < 0) {
    *reason = std::strerror(errno);
    return -1;
  }
  struct stat status;
  bool opened = fstat(descriptor, &status) == 0;
  if (!opened) *reason = std::strerror(errno);
  opened = opened && IsRegularFile(status, reason);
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
