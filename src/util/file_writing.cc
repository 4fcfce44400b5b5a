#include "util/file_writing.h"

#include <fcntl.h>
#include <glog/logging.h>
#include <sys/random.h>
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
                               const std::string& reason,
                               const bool target_touched)
    : std::runtime_error("could not write " + path + ": " + reason),
      path_(path),
      reason_(reason),
      target_touched_(target_touched) {}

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
    throw FileWriteError(path, LastSystemError(), false);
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

// Linux's own limit on the symbolic links one path look-up follows.
constexpr int kMostLinksFollowed = 40;

// The folder part of `path` with its separator; empty for a bare name.
std::string FolderPart(const std::string& path) {
  const std::string::size_type slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

// Whether the kernel would let this process follow the link `link`
// (`status` its own, not its target's) where fs.protected_symlinks is on: a
// link in a sticky folder that everyone may write only when its owner is the
// follower or the folder's owner, so that no user can lead another's writes
// through a link planted in /tmp or a shared project folder. Applied here
// whatever the machine's setting, as the distributions set it by default.
bool KernelWouldFollow(const std::string& link, const struct stat& status) {
  if (status.st_uid == geteuid()) return true;
  const std::string folder = FolderPart(link);
  struct stat folder_status;
  if (stat(folder.empty() ? "." : folder.c_str(), &folder_status) != 0) {
    return false;
  }
  const mode_t shared = S_ISVTX | S_IWOTH;
  return (folder_status.st_mode & shared) != shared ||
         folder_status.st_uid == status.st_uid;
}

// The file a save replaces: the end of the chain of symbolic links at
// `path`, so that the links stay (a relative link from the folder of the
// link). A chain that ends at a missing file gives that file, which the
// save then makes, as a write through the link would. False with the
// reason for a chain that never ends, which no save can name, and for a
// link the kernel would not follow (KernelWouldFollow).
bool FileToReplace(const std::string& path, std::string* file,
                   std::string* reason) {
  std::string current = path;
  for (int links = 0; links <= kMostLinksFollowed; ++links) {
    struct stat status;
    if (lstat(current.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) {
      *file = current;
      return true;
    }
    if (!KernelWouldFollow(current, status)) {
      *reason = std::string(std::strerror(EACCES)) + " (" + current +
                " is another user's link in a folder everyone may write, "
                "which is not followed)";
      return false;
    }
    std::vector<char> target(PATH_MAX + 1);
    const ssize_t length =
        readlink(current.c_str(), target.data(), target.size());
    if (length <= 0 || static_cast<size_t>(length) == target.size()) {
      *file = current;
      return true;
    }
    const std::string next(target.data(), static_cast<size_t>(length));
    current = next.front() == '/' ? next : FolderPart(current) + next;
  }
  *reason = std::strerror(ELOOP);
  return false;
}

// `count` letters and digits from the system's random source, as mkostemp
// draws them: a name no other user can guess and take in advance.
std::string RandomLetters(size_t count) {
  static const char kLetters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::vector<unsigned char> random(count);
  size_t drawn = 0;
  while (drawn < count) {
    const ssize_t got = getrandom(random.data() + drawn, count - drawn, 0);
    if (got < 0 && errno == EINTR) continue;
    // Without the source (a kernel before 3.17) the names still differ from
    // one attempt to the next, only no longer hard to guess.
    if (got <= 0) break;
    drawn += static_cast<size_t>(got);
  }
  static std::atomic<unsigned> fallback{0};
  std::string letters;
  for (size_t k = 0; k < count; ++k) {
    const unsigned value =
        k < drawn ? random[k] : fallback++ + static_cast<unsigned>(getpid());
    letters += kLetters[value % (sizeof(kLetters) - 1)];
  }
  return letters;
}

// Makes a new file beside `path`, hidden, with a name no one can take in
// advance and the permissions a new file gets: mkostemp would make it mode
// 0600 whatever the umask and the folder's default access control list say.
// The descriptor, or -1 with errno set and `reason` naming what failed.
int CreateFileBeside(const std::string& path, std::string* new_path,
                     std::string* reason) {
  const std::string folder = FolderPart(path);
  const std::string name = path.substr(folder.size());
  for (int attempt = 0; attempt < 100; ++attempt) {
    *new_path = folder + "." + name + ".saving-" + RandomLetters(12);
    const int descriptor =
        open(new_path->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (descriptor >= 0) return descriptor;
    if (errno != EEXIST) {
      *reason = LastSystemError();
      return -1;
    }
  }
  *reason =
      "cannot make its new file beside it: every name tried was "
      "taken, the last " +
      *new_path + " (" + std::strerror(EEXIST) + ")";
  errno = EEXIST;
  return -1;
}

// Gives the new file the owner, group and permissions of the one it
// replaces. Only root may give a file away, and a user only to a group of
// theirs: the new file keeps what the saver may give it and is the saver's
// otherwise. The permissions must hold, or a private file would become
// readable by others; a file system with fixed permissions (vfat) refuses
// the change but already gives the new file the same ones. False with errno
// set when they do not hold.
bool KeepOwnerAndPermissions(int descriptor, const struct stat& old_status) {
  if (fchown(descriptor, old_status.st_uid, old_status.st_gid) != 0) {
    const int ignored =
        fchown(descriptor, static_cast<uid_t>(-1), old_status.st_gid);
    (void)ignored;
  }
  const mode_t mode = old_status.st_mode & 07777;
  if (fchmod(descriptor, mode) == 0) return true;
  const int error = errno;
  struct stat new_status;
  if (fstat(descriptor, &new_status) == 0 &&
      (new_status.st_mode & 07777) == mode) {
    return true;
  }
  errno = error;
  return false;
}

// Writes all of `bytes` to the descriptor; false with errno set when a
// write fails.
bool WriteAll(int descriptor, const std::string& bytes) {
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
  return true;
}

// Makes what was written to the descriptor reach the disk; false with errno
// set when it cannot. Some file systems cannot sync at all; their writes
// stand as written.
bool SyncToDisk(int descriptor) {
  return fsync(descriptor) == 0 || errno == EINVAL || errno == EROFS;
}

// Makes the rename of a save reach the disk: until the folder is synced a
// power cut may bring back the old file after the save was reported. A
// folder the saver may not read (mode 0333), or a file system that cannot
// sync folders, leaves the rename as the system keeps it. False with errno
// set when the sync fails.
bool SyncFolderOf(const std::string& file) {
  const std::string folder = FolderPart(file);
  const int descriptor = open(folder.empty() ? "." : folder.c_str(),
                              O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // Only the saver's want of permission leaves the rename unflushed; a
  // process out of descriptors or a failing disk is a failed save.
  if (descriptor < 0) return errno == EACCES || errno == EPERM;
  const bool synced = fsync(descriptor) == 0 || errno == EINVAL ||
                      errno == EBADF || errno == EROFS || errno == ENOTSUP;
  const int error = errno;
  close(descriptor);
  errno = error;
  return synced;
}

// Closes the descriptor; when `saved`, a failed close ends the save and
// sets `reason`. A close interrupted by a signal (EINTR) has closed the file
// on Linux, and what was written reached the disk with the flush before.
void CloseChecked(int descriptor, bool* saved, std::string* reason) {
  errno = 0;
  if (close(descriptor) != 0 && errno != EINTR && *saved) {
    *saved = false;
    *reason = LastSystemError();
  }
}

// Whether a save whose new file the folder refused (`error`) may overwrite
// the file in place: an existing regular file, whose permission was
// checked, in a folder that refuses the saver a new file (mode 0555) or the
// rename over another user's file (a sticky folder of mode 1777). Not on a
// read-only file system, which refuses the write in place as well.
bool MayWriteInPlace(bool replaces, const struct stat& old_status, int error) {
  return replaces && S_ISREG(old_status.st_mode) &&
         (error == EACCES || error == EPERM);
}

// Reserves the disk room of the first `length` bytes of the open file,
// lengthening it, so that a full disk (ENOSPC) or a file-size limit (EFBIG)
// is met before a byte of it changes; holes of a sparse file get their room
// too, and a shorter length has nothing to reserve and leaves the file as it
// is. True where the file system cannot reserve (EOPNOTSUPP): its writes meet
// those then. False with errno set otherwise; a file that the failed
// reservation lengthened (some file systems keep what they got) is cut back
// to `old_size`, and `*touched` tells when that failed.
bool ReserveRoom(int descriptor, off_t old_size, size_t length, bool* touched) {
  // A zero length is refused (EINVAL), and has no room to reserve.
  if (length == 0) return true;
  int result;
  do {
    result = fallocate(descriptor, 0, 0, static_cast<off_t>(length));
  } while (result != 0 && errno == EINTR);
  if (result == 0 || errno == EOPNOTSUPP || errno == ENOSYS) return true;
  const int error = errno;
  struct stat status;
  if (fstat(descriptor, &status) != 0 ||
      (status.st_size != old_size && ftruncate(descriptor, old_size) != 0)) {
    *touched = true;
  }
  errno = error;
  return false;
}

// The save of an existing file whose folder refused the new file or its
// rename (`why`): its new length is reserved (ReserveRoom), then its bytes are
// overwritten where they are and the file is cut to the new length (a shorter
// save would leave the old tail behind), every write, the cut, the flush and
// the close checked. Not atomic: a failure past the reservation leaves the
// file damaged, which the log says beforehand. FileWriteError says whether
// the file was touched.
void WriteInPlace(const std::string& path, const std::string& file,
                  const std::string& bytes, const std::string& why) {
  LOG(WARNING) << "Saving " << path
               << " in place, not as a new file renamed over it, which its "
                  "folder refuses ("
               << why << "). A failure during the save would leave it "
               << "damaged.";
  errno = 0;
  // The end of the chain of links is no link: one put there since would be
  // followed where the walk did not look.
  const int descriptor = open(file.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
  if (descriptor < 0) throw FileWriteError(path, LastSystemError(), false);
  struct stat status;
  bool touched = false;
  errno = 0;
  if (fstat(descriptor, &status) != 0 ||
      !ReserveRoom(descriptor, status.st_size, bytes.size(), &touched)) {
    const std::string reason = LastSystemError();
    close(descriptor);
    throw FileWriteError(path, reason, touched);
  }
  bool saved = WriteAll(descriptor, bytes) &&
               ftruncate(descriptor, static_cast<off_t>(bytes.size())) == 0 &&
               SyncToDisk(descriptor);
  std::string reason = saved ? "" : LastSystemError();
  CloseChecked(descriptor, &saved, &reason);
  if (!saved) throw FileWriteError(path, reason);
}

// Writes `bytes` into the new file `new_path` (open as `descriptor`), gives
// it what it keeps of `old_status` (when `replaces`), and renames it over
// `file`. The new file is removed again when any step fails: false with
// errno set when the rename failed, FileWriteError when a step before it.
bool WriteAndRenameOver(int descriptor, const std::string& new_path,
                        const std::string& path, const std::string& file,
                        const std::string& bytes, bool replaces,
                        const struct stat& old_status) {
  bool saved = true;
  std::string reason;
  if (replaces && !KeepOwnerAndPermissions(descriptor, old_status)) {
    saved = false;
    reason = "cannot keep its permissions (" + LastSystemError() + ")";
  }
  if (saved && !(WriteAll(descriptor, bytes) && SyncToDisk(descriptor))) {
    saved = false;
    reason = LastSystemError();
  }
  CloseChecked(descriptor, &saved, &reason);
  if (!saved) {
    unlink(new_path.c_str());
    throw FileWriteError(path, reason, false);
  }
  if (rename(new_path.c_str(), file.c_str()) == 0) return true;
  const int error = errno;
  unlink(new_path.c_str());
  errno = error;
  return false;
}

}  // namespace

void ReplaceFileContents(const std::string& path, const std::string& bytes,
                         FileSaveReport* report) {
  std::string file;
  std::string reason;
  if (!FileToReplace(path, &file, &reason)) {
    throw FileWriteError(path, reason, false);
  }
  struct stat old_status;
  const bool replaces = stat(file.c_str(), &old_status) == 0;
  // A rename needs only the folder's permission: without this check a file
  // its owner made read-only, or another user's file in a folder everyone
  // may write, would be replaced.
  errno = 0;
  if (replaces && faccessat(AT_FDCWD, file.c_str(), W_OK, AT_EACCESS) != 0) {
    throw FileWriteError(path, LastSystemError(), false);
  }
  std::string new_path;
  errno = 0;
  const int descriptor = CreateFileBeside(file, &new_path, &reason);
  int error = errno;
  if (descriptor >= 0) {
    if (WriteAndRenameOver(descriptor, new_path, path, file, bytes, replaces,
                           old_status)) {
      // The new content is in place by now, but a save that may not outlive
      // a power cut is no save to report.
      errno = 0;
      if (!SyncFolderOf(file)) throw FileWriteError(path, LastSystemError());
      return;
    }
    error = errno;
    reason = LastSystemError();
  }
  if (!MayWriteInPlace(replaces, old_status, error)) {
    throw FileWriteError(path, reason, false);
  }
  if (report != nullptr) {
    report->in_place = true;
    report->in_place_reason = reason;
  }
  WriteInPlace(path, file, bytes, reason);
}

bool FolderAcceptsNewFiles(const std::string& folder, std::string* reason,
                           const std::size_t probe_bytes, int* error) {
  std::string name = folder;
  if (!name.empty() && name.back() != '/') {
    name += '/';
  }
  name += ".zephal-write-check-XXXXXX";
  std::vector<char> buffer(name.begin(), name.end());
  buffer.push_back('\0');
  const int descriptor = mkstemp(buffer.data());
  if (descriptor < 0) {
    if (error != nullptr) *error = errno;
    *reason = std::strerror(errno);
    return false;
  }
  errno = 0;
  bool accepted = probe_bytes == 0 ||
                  (WriteAll(descriptor, std::string(probe_bytes, '\0')) &&
                   SyncToDisk(descriptor));
  int failure = accepted ? 0 : errno;
  if (!accepted) *reason = LastSystemError();
  CloseChecked(descriptor, &accepted, reason);
  // A close that failed after good writes left its errno.
  if (!accepted && failure == 0) failure = errno;
  unlink(buffer.data());
  if (error != nullptr) *error = failure;
  return accepted;
}

}  // namespace zephal
