#include "util/file_writing.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace zephal {

FileWriteError::FileWriteError(const std::string& path,
                               const std::string& reason)
    : std::runtime_error("could not write " + path + ": " + reason),
      path_(path),
      reason_(reason) {}

std::string LastSystemError() {
  if (errno == 0) {
    return "the system reported a failed write without a reason";
  }
  return std::strerror(errno);
}

std::ofstream OpenFileForWriting(const std::string& path) {
  errno = 0;
  std::ofstream file(path, std::ios::out | std::ios::trunc | std::ios::binary);
  if (!file.is_open()) {
    throw FileWriteError(path, LastSystemError());
  }
  return file;
}

void FinishFileWriting(std::ofstream* file, const std::string& path) {
  // A stream that failed earlier keeps its state, and a failing write
  // leaves errno set; flushing first separates the last buffered write from
  // the close.
  file->flush();
  if (!*file) {
    const std::string reason = LastSystemError();
    file->close();
    throw FileWriteError(path, reason);
  }
  errno = 0;
  file->close();
  if (file->fail()) {
    throw FileWriteError(path, LastSystemError());
  }
}

void WriteFileContents(const std::string& path, const std::string& bytes) {
  std::ofstream file = OpenFileForWriting(path);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  FinishFileWriting(&file, path);
}

namespace {

// The file a save replaces: the target of a symbolic link, so that the link
// stays; the path itself when it names no existing file yet.
std::string FileToReplace(const std::string& path) {
  struct stat status;
  if (lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) {
    return path;
  }
  std::vector<char> target(PATH_MAX + 1);
  if (realpath(path.c_str(), target.data()) == nullptr) return path;
  return target.data();
}

// Makes a new file beside `path` with a name no other save uses, and the
// permissions a new file gets (or those of the file it replaces). The
// descriptor, or -1 with errno set.
int CreateFileBeside(const std::string& path, std::string* new_path) {
  static std::atomic<unsigned> saves{0};
  struct stat old_status;
  const bool replaces = stat(path.c_str(), &old_status) == 0;
  const std::string::size_type slash = path.rfind('/');
  const std::string folder =
      slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string name =
      slash == std::string::npos ? path : path.substr(slash + 1);
  for (int attempt = 0; attempt < 100; ++attempt) {
    *new_path = folder + "." + name + ".saving-" + std::to_string(getpid()) +
                "-" + std::to_string(saves++);
    const int descriptor =
        open(new_path->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (descriptor >= 0) {
      if (replaces) fchmod(descriptor, old_status.st_mode & 07777);
      return descriptor;
    }
    if (errno != EEXIST) return -1;
  }
  return -1;
}

// Writes all of `bytes` to the descriptor and makes it reach the disk; false
// with errno set when a write or the flush fails.
bool WriteAllAndSync(int descriptor, const std::string& bytes) {
  size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t count =
        write(descriptor, bytes.data() + written, bytes.size() - written);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) {
      // A write that took nothing and gave no reason is a full device.
      if (count == 0) errno = ENOSPC;
      return false;
    }
    written += static_cast<size_t>(count);
  }
  // Some file systems cannot sync at all; their writes stand as written.
  return fsync(descriptor) == 0 || errno == EINVAL || errno == EROFS;
}

}  // namespace

void ReplaceFileContents(const std::string& path, const std::string& bytes) {
  const std::string file = FileToReplace(path);
  std::string new_path;
  errno = 0;
  const int descriptor = CreateFileBeside(file, &new_path);
  if (descriptor < 0) throw FileWriteError(path, LastSystemError());
  bool saved = WriteAllAndSync(descriptor, bytes);
  std::string reason = saved ? "" : LastSystemError();
  errno = 0;
  if (close(descriptor) != 0 && saved) {
    saved = false;
    reason = LastSystemError();
  }
  errno = 0;
  if (saved && rename(new_path.c_str(), file.c_str()) != 0) {
    saved = false;
    reason = LastSystemError();
  }
  if (!saved) {
    unlink(new_path.c_str());
    throw FileWriteError(path, reason);
  }
}

bool FolderAcceptsNewFiles(const std::string& folder, std::string* reason) {
  std::string name = folder;
  if (!name.empty() && name.back() != '/') {
    name += '/';
  }
  name += ".zephal-write-check-XXXXXX";
  std::vector<char> buffer(name.begin(), name.end());
  buffer.push_back('\0');
  const int descriptor = mkstemp(buffer.data());
  if (descriptor < 0) {
    *reason = std::strerror(errno);
    return false;
  }
  close(descriptor);
  unlink(buffer.data());
  return true;
}

}  // namespace zephal
