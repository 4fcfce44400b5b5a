#ifndef ZEPHAL_GUI_SCENE_READ_SHARED_MACHINE_MEMORY_H_
#define ZEPHAL_GUI_SCENE_READ_SHARED_MACHINE_MEMORY_H_

// The memory of the machine as this process sees it: what the system holds
// available (/proc/meminfo's MemAvailable) and, when the process lies in a
// memory control group with a limit (a container, a user's slice), what
// that group leaves under its limit, the tightest of the group and the
// groups above it (cgroup v2's memory.max and memory.current, v1's
// memory.limit_in_bytes and memory.usage_in_bytes). A group holds the
// pages of the files its programs read and wrote up to its limit, and the
// kernel takes back those it keeps inactive before it kills anything:
// they count as left (memory.stat's inactive_file, total_inactive_file in
// v1). A process past its group's limit is killed by the kernel whatever
// the system holds available, so the lesser of the two is what the machine
// can spare.

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace zephal {

struct MachineMemory {
  // What the machine can spare now, in bytes; -1 when it cannot be told.
  int64_t spare = -1;
  // All the memory the machine holds for this process: the system's, or
  // the tightest limit of its groups when less; -1 when it cannot be told.
  int64_t whole = -1;
};

// Where the figures are read from: the system's files, or a tree of a
// test's own.
struct MachineMemoryPlaces {
  std::string meminfo = "/proc/meminfo";
  // The process's groups, and the mounts that show them.
  std::string cgroups = "/proc/self/cgroup";
  std::string mounts = "/proc/self/mountinfo";
  // Put before every mount point that `mounts` names.
  std::string root;
};

// A memory group of the process: of cgroup `version` 1 or 2, named `path`
// in its hierarchy (as /proc/<pid>/cgroup names it), its files in `folder`.
struct MemoryGroup {
  int version = 0;
  std::string path;
  std::string folder;
};

// The process's memory groups that a mount at `places` shows: its version 1
// memory group, its version 2 group, or both.
std::vector<MemoryGroup> MemoryGroupsOf(const MachineMemoryPlaces& places);

// Looks at the machine's memory again and again, as a read's watch does:
// the groups of the process that have a limit are found at the first look,
// and again at most once a minute (a process is seldom moved, nor a limit
// set or lifted); each look reads the system's figures and those groups'.
// Safe to use from several threads.
class MachineMemoryLook {
 public:
  explicit MachineMemoryLook(
      MachineMemoryPlaces places = MachineMemoryPlaces());
  MachineMemoryLook(const MachineMemoryLook&) = delete;
  MachineMemoryLook& operator=(const MachineMemoryLook&) = delete;

  MachineMemory Now();

 private:
  const MachineMemoryPlaces places_;
  std::mutex mutex_;
  bool found_ = false;
  std::chrono::steady_clock::time_point found_at_;
  // Each level with a limit, as a group of its own.
  std::vector<MemoryGroup> limited_;
};

// The machine's memory now, as read at `places`: its groups found anew.
MachineMemory MachineMemoryNow(
    const MachineMemoryPlaces& places = MachineMemoryPlaces());

}  // namespace zephal

#endif  // ZEPHAL_GUI_SCENE_READ_SHARED_MACHINE_MEMORY_H_
