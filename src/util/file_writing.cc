#include "util/file_writing.h"

#include <unistd.h>

#include <cerrno>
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
