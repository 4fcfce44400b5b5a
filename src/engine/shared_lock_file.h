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
// - Without waiting for a FIFO of that name, and only a regular file: a
//   FIFO, a folder or a device of that name is refused, not locked.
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
// set (ELOOP for a symbolic link at `path`, EISDIR for a folder, ENXIO for
// another kind of file that is not a regular one).
int OpenSharedLockFile(const std::string& path);

// The descriptor of the existing lock file at `path` for reading only, to
// look whether someone holds it: never made, never through a symbolic link
// and only a regular file. -1 with errno set as above (ENOENT: none there).
int OpenSharedLockFileForReading(const std::string& path);

// flock(descriptor, operation), tried again when a signal cut it short:
// 0, or the errno of the failure (EWOULDBLOCK: another holder, with
// LOCK_NB).
int LockSharedFile(int descriptor, int operation);

// Whether an `error` of LockSharedFile says that the file system of the
// lock file offers no locks at all, rather than refusing this one file.
bool OffersNoLocks(int error);

// What stands at `path` that the caller cannot use or remove, for a message
// that says how to clear it: a symbolic link, something other than a
// regular file, or another user's file (with its owner's name and its
// mode). Empty when nothing is there or it is the caller's own regular file.
std::string DescribeForeignFile(const std::string& path);

// Why the lock file at `path` cannot serve its caller, for every message of
// both lock files: after an open of it failed with `error` (kOpen), or
// LockSharedFile with an `error` other than EWOULDBLOCK (kLock). The text
// names the file, what is in its place with its owner and who can remove
// it, and the system's reason, as in
//   cannot make the lock file "/p/.zephal-engine.lock": Permission denied
//   cannot open the lock file "/tmp/x.lock": Too many levels of symbolic
//     links; it is a symbolic link of user bob (uid 1002): its owner or root
//     can remove it
//   cannot open the lock file "/tmp/x.lock": it is a FIFO (named pipe) of
//     user bob (uid 1002) with mode 0644, not a file: its owner or root can
//     remove it
//   cannot lock "/p/.zephal-engine.lock": No locks available
// "make" only where nothing is there; for something that is not a file,
// what it is says why.
enum class LockFileStep { kOpen, kLock };
std::string DescribeLockFileFailure(const std::string& path, LockFileStep step,
                                    int error);

}  // namespace zephal

#endif  // ZEPHAL_ENGINE_SHARED_LOCK_FILE_H_
