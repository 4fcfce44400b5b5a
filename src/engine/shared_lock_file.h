#ifndef ZEPHAL_ENGINE_SHARED_LOCK_FILE_H_
#define ZEPHAL_ENGINE_SHARED_LOCK_FILE_H_

// A lock file that every user of a machine or of a shared folder opens: the
// status queues' lock in the temporary folder and the project folder's lock.
// Such a file lies in a folder that others may write, often a sticky one
// (/tmp, a shared project folder of mode 1777), so it is opened as follows.
//
// - Never through a symbolic link (O_NOFOLLOW): a link planted at its name
//   must not make us lock, or change the mode of, the file it leads to.
// - An existing file is opened without O_CREAT: with fs.protected_regular
//   the kernel refuses O_CREAT on another user's file in a sticky folder
//   that everyone may write, even when the file's mode allows the open. A
//   missing one is made with O_CREAT | O_EXCL; when another process makes it
//   first, the open starts over.
// - For reading and writing (on NFS, Linux turns flock into a byte-range
//   lock, and an exclusive one needs the file open for writing), read-only
//   where writing is refused (another user's file from before every user
//   could write it), which serves on a local disk.
// - Without waiting for a FIFO of that name.
//
// Every user who may take the lock must be able to open the file for
// writing whatever the umask of the process that made it, so its owner gives
// it mode 0666: a file the call has just made, and a regular file with one
// link that the caller owns (one that an earlier process left under a strict
// umask). A file with more links may be a hard link to someone's private
// file and keeps its mode. A file system with fixed permissions refuses the
// change, and the lock holds either way.

#include <string>

namespace zephal {

// The descriptor of the lock file at `path`, opened as above; -1 with errno
// set (ELOOP for a symbolic link at `path`).
int OpenSharedLockFile(const std::string& path);

// flock(descriptor, operation), tried again when a signal cut it short:
// 0, or the errno of the failure (EWOULDBLOCK: another holder, with
// LOCK_NB).
int LockSharedFile(int descriptor, int operation);

// What stands at `path` that the caller cannot use or remove, for a message
// that says how to clear it: a symbolic link, something other than a
// regular file, or another user's file (with its owner's name and its
// mode). Empty when nothing is there or it is the caller's own regular file.
std::string DescribeForeignFile(const std::string& path);

}  // namespace zephal

#endif  // ZEPHAL_ENGINE_SHARED_LOCK_FILE_H_
