#ifndef ZEPHAL_UTIL_FILE_OPENING_H_
#define ZEPHAL_UTIL_FILE_OPENING_H_

// Opening the files the programs read, write and append to (in a project
// folder, in $TMPDIR or anywhere) under one rule, so that a user who shares
// a folder with others cannot lead the programs astray:
//
// - The path is walked by util/path_walk.h: a symbolic link is followed
//   only where the kernel's fs.protected_symlinks would follow it, whatever
//   the machine's setting, and the file is opened from the folder the walk
//   ended in, with O_NOFOLLOW, so that a link put in its place since is
//   refused ("Too many levels of symbolic links"), not followed.
// - Only a regular file is opened: a FIFO, a device, a folder or a socket at
//   the name is refused, named ("it is a FIFO (named pipe), not a file"),
//   before it is opened where the walk saw it, after where it came since.
//   The open does not wait (O_NONBLOCK, cleared once the file is known to
//   be a regular one): a FIFO planted at a result's name would otherwise
//   hold the program in the open for good.
// - An existing regular file is written as the kernel writes it where
//   fs.protected_regular is 1, whatever the machine's setting: in a sticky
//   folder that everyone may write (/tmp, a shared project folder of mode
//   1777) only a file of the writer or of the folder's owner, so that no
//   user can hold and change what another user's program writes by
//   planting a file at its name there ("Permission denied (<file> is a
//   file of uid 4321 in a folder everyone may write, where only its owner
//   or the folder's owner may write it)"). The rule looks at the file
//   opened, before a byte of it is cut. A folder that only its group may
//   write besides its owner (mode 1775) is left to its group, as the
//   kernel leaves it at that level.
// - A file is made with mode 0666, which the umask and the folder's default
//   access control list narrow, as any new file of the user.
//
// Each opener returns the descriptor (O_CLOEXEC), or -1 with errno set and
// `reason` saying why: the system's text, the walk's refusal of a link, or
// what stands at the name instead of a file.

#include <sys/types.h>

#include <fstream>
#include <istream>
#include <memory>
#include <ostream>
#include <string>

#include "util/path_walk.h"

namespace zephal {

// Walks `path` as WalkPath does and refuses, named, anything but a regular
// file at its end; nothing there is no failure. For a caller that works
// from the folder the walk ended in.
bool WalkToFile(const std::string& path, WalkedPath* walked,
                std::string* reason);

// Opens what `walked` ended at with `flags` (O_RDONLY, O_WRONLY, O_CREAT
// and the like) as the openers below do: not through a link put at the
// name since the walk, without waiting, and only a regular file.
int OpenWalkedFile(const WalkedPath& walked, int flags, std::string* reason);

// Whether the file `walked` ended at may be written under the rule above,
// for a caller that changes it by other means than an open (a rename over
// it); nothing there may be made. False with errno set (EACCES for a file
// the rule keeps the writer from) and `reason` saying why otherwise.
bool MayWriteWalkedFile(const WalkedPath& walked, std::string* reason);

// MayWriteWalkedFile, and for an existing file the writer's own permission
// to write it: a rename over a file needs only the folder's permission, so
// a save that replaces it asks both, as does a check before the work of
// the names a run will write.
bool MayReplaceWalkedFile(const WalkedPath& walked, std::string* reason);

// For reading.
int OpenFileToRead(const std::string& path, std::string* reason);
// For writing from its start, cut to nothing; made when missing.
int OpenFileToWrite(const std::string& path, std::string* reason);
// For writing after what it holds (O_APPEND); made when missing.
int OpenFileToAppend(const std::string& path, std::string* reason);

// A stream that writes to an open descriptor, which it owns.
class FileOutputStream : public std::ostream {
 public:
  explicit FileOutputStream(int descriptor);
  FileOutputStream(FileOutputStream&& other) noexcept;
  ~FileOutputStream() override;

  // Writes out the buffer and closes the descriptor; sets failbit, with
  // errno set, when either failed.
  void close();

 private:
  std::unique_ptr<std::filebuf> buffer_;
};

// A stream that reads from an open descriptor, which it owns.
class FileInputStream : public std::istream {
 public:
  explicit FileInputStream(int descriptor);
  FileInputStream(FileInputStream&& other) noexcept;
  ~FileInputStream() override;

 private:
  std::unique_ptr<std::filebuf> buffer_;
};

}  // namespace zephal

#endif  // ZEPHAL_UTIL_FILE_OPENING_H_
