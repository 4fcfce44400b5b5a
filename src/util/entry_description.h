#ifndef ZEPHAL_UTIL_ENTRY_DESCRIPTION_H_
#define ZEPHAL_UTIL_ENTRY_DESCRIPTION_H_

// How the programs' messages name what stands at a path: its kind and its
// owner, in one wording for every message (the opener's refusal of what is
// no file, the lock files' description of what is in their way, the
// refusal of another user's file in a shared folder).

#include <sys/types.h>

#include <string>

namespace zephal {

// What an entry of `mode` is: "a file" (a regular one), "a folder", "a FIFO
// (named pipe)", "a character device", "a block device", "a socket" or "a
// symbolic link".
std::string KindOfEntry(mode_t mode);

// The name of the user `uid` ("bob"), or empty for a user without a name.
std::string UserName(uid_t uid);

// "user bob (uid 1002)", or "uid 1002" for a user without a name.
std::string UserNamed(uid_t uid);

}  // namespace zephal

#endif  // ZEPHAL_UTIL_ENTRY_DESCRIPTION_H_
