#ifndef ZEPHAL_ENGINE_LOCK_HOLDER_H_
#define ZEPHAL_ENGINE_LOCK_HOLDER_H_

// Who holds the flock of a file that another holder keeps the caller from,
// for a message that tells the waiting user whom they wait for. The system
// keeps the table of locks in /proc/locks, where every user may read it:
// the process that took each lock and the file it is on. A flock belongs to
// the open file, so a program that inherited the locked descriptor holds
// the lock after the process that took it has ended; the table still names
// that process.

#include <sys/types.h>

#include <string>

namespace zephal {

struct LockHolder {
  // The process that took the lock; 0 when the table names no holder (the
  // lock was let go in between, or the table cannot be read).
  pid_t process = 0;
  // Whether that process is still there.
  bool running = false;
  // Whether the system shows the running process to the caller; then its
  // program's name (as its user set it, control characters shown as '?')
  // and its user. Under /proc mounted with hidepid, another user's process
  // runs unshown.
  bool shown = false;
  std::string program;
  uid_t user = 0;
};

// The holder of a lock on the file that `descriptor` is open on, from the
// table `locks_table` (the system's, or a test's copy); a waiter in the
// table holds nothing and is passed over. `processes` is where the system
// shows its processes (a test's folder may show none).
LockHolder FindLockHolder(int descriptor,
                          const std::string& locks_table = "/proc/locks",
                          const std::string& processes = "/proc");

}  // namespace zephal

#endif  // ZEPHAL_ENGINE_LOCK_HOLDER_H_
