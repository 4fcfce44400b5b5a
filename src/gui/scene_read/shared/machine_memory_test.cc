// The machine's memory as a process sees it, from trees of the system's
// files made for each case: what the system holds available, or what the
// process's memory groups leave under their limits when less.

#include "gui/scene_read/shared/machine_memory.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "util/temp_folder_test_fixture.h"

namespace zephal {
namespace {

constexpr int64_t kMegabyte = 1 << 20;

// A machine of 24000 MB of which 20000 are available.
constexpr char kMeminfo[] =
    "MemTotal:       24576000 kB\n"
    "MemFree:        10240000 kB\n"
    "MemAvailable:   20480000 kB\n";

// cgroup v1 writes "no limit" so.
constexpr char kNoLimitV1[] = "9223372036854771712";

// This machine's own mounts: memory groups of version 1 beside a version 2
// hierarchy without the memory controller.
constexpr char kHybridMounts[] =
    "31 22 0:28 / /sys/fs/cgroup rw,relatime - tmpfs tmpfs rw,mode=755\n"
    "32 31 0:29 / /sys/fs/cgroup/cpu rw,relatime - cgroup cgroup rw,cpu\n"
    "35 31 0:32 / /sys/fs/cgroup/memory rw,relatime - cgroup cgroup "
    "rw,memory\n"
    "41 31 0:38 / /sys/fs/cgroup/unified rw,relatime - cgroup2 cgroup2 rw\n";
constexpr char kHybridGroups[] =
    "9:name=systemd:/\n"
    "4:memory:/api/job\n"
    "1:cpu:/\n"
    "0::/\n";

// A version 2 hierarchy alone, its process in a user's slice.
constexpr char kUnifiedMounts[] =
    "30 22 0:27 / /sys/fs/cgroup rw,nosuid - cgroup2 cgroup2 "
    "rw,nsdelegate\n";
constexpr char kUnifiedGroups[] = "0::/user.slice/user-1000.slice/app.scope\n";

class MachineMemoryTest : public TempFolderTest {
 protected:
  // The tree of `files` (path below the folder, contents), each case's own.
  MachineMemoryPlaces Tree(
      const std::string& name,
      const std::vector<std::pair<std::string, std::string>>& files) {
    const std::string root = Path(name);
    for (const auto& [path, contents] : files) {
      boost::filesystem::create_directories(
          boost::filesystem::path(root + path).parent_path());
      Write(name + path, contents);
    }
    MachineMemoryPlaces places;
    places.meminfo = root + "/proc/meminfo";
    places.cgroups = root + "/proc/self/cgroup";
    places.mounts = root + "/proc/self/mountinfo";
    places.root = root;
    return places;
  }
};

// `megabytes` as a group's file writes it.
std::string Bytes(int64_t megabytes) {
  return std::to_string(megabytes * kMegabyte) + "\n";
}

TEST_F(MachineMemoryTest,
       WhatTheMachineSparesIsTheLesserOfTheSystemsAndTheGroups) {
  const std::string v1 = "/sys/fs/cgroup/memory";
  const std::string v2 = "/sys/fs/cgroup";
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;
    int64_t spare_mb;
    int64_t whole_mb;
  };
  const Case kCases[] = {
      {"no group has a limit: the system's figures",
       {{"/proc/meminfo", kMeminfo},
        {"/proc/self/cgroup", kHybridGroups},
        {"/proc/self/mountinfo", kHybridMounts},
        {v1 + "/memory.limit_in_bytes", kNoLimitV1},
        {v1 + "/api/memory.limit_in_bytes", kNoLimitV1},
        {v1 + "/api/job/memory.limit_in_bytes", kNoLimitV1},
        {v1 + "/api/job/memory.usage_in_bytes", Bytes(700)}},
       20000,
       24000},
      {"v1: the process's group of 800 MB, 500 used of which 100 are "
       "inactive files",
       {{"/proc/meminfo", kMeminfo},
        {"/proc/self/cgroup", kHybridGroups},
        {"/proc/self/mountinfo", kHybridMounts},
        {v1 + "/memory.limit_in_bytes", kNoLimitV1},
        {v1 + "/memory.usage_in_bytes", Bytes(9000)},
        {v1 + "/api/memory.limit_in_bytes", kNoLimitV1},
        {v1 + "/api/job/memory.limit_in_bytes", Bytes(800)},
        {v1 + "/api/job/memory.usage_in_bytes", Bytes(500)},
        {v1 + "/api/job/memory.stat",
         "cache 0\ninactive_file 1\ntotal_inactive_file " +
             std::to_string(100 * kMegabyte) + "\ntotal_active_file 5\n"}},
       400,
       800},
      {"v1: a group above it is tighter than its own",
       {{"/proc/meminfo", kMeminfo},
        {"/proc/self/cgroup", kHybridGroups},
        {"/proc/self/mountinfo", kHybridMounts},
        {v1 + "/memory.limit_in_bytes", kNoLimitV1},
        {v1 + "/api/memory.limit_in_bytes", Bytes(2400)},
        {v1 + "/api/memory.usage_in_bytes", Bytes(2100)},
        {v1 + "/api/job/memory.limit_in_bytes", Bytes(2000)},
        {v1 + "/api/job/memory.usage_in_bytes", Bytes(1000)}},
       300,
       2000},
      {"v1: a group past its limit leaves nothing",
       {{"/proc/meminfo", kMeminfo},
        {"/proc/self/cgroup", kHybridGroups},
        {"/proc/self/mountinfo", kHybridMounts},
        {v1 + "/api/job/memory.limit_in_bytes", Bytes(800)},
        {v1 + "/api/job/memory.usage_in_bytes", Bytes(900)}},
       0,
       800},
      {"v1: a container's mount shows its own group as the top",
       {{"/proc/meminfo", kMeminfo},
        {"/proc/self/cgroup", "4:memory:/docker/abc/job\n"},
        {"/proc/self/mountinfo",
         "35 31 0:32 /docker/abc /sys/fs/cgroup/memory rw - cgroup cgroup "
         "rw,memory,cpu\n"},
        {v1 + "/memory.limit_in_bytes", Bytes(3000)},
        {v1 + "/memory.usage_in_bytes", Bytes(1000)},
        {v1 + "/job/memory.limit_in_bytes", kNoLimitV1},
        {v1 + "/job/memory.usage_in_bytes", Bytes(900)}},
       2000,
       3000},
      {"v1: the mount point's escaped space",
       {{"/proc/meminfo", kMeminfo},
        {"/proc/self/cgroup", "4:memory:/job\n"},
        {"/proc/self/mountinfo",
         "35 31 0:32 / /cgroup\\040memory rw - cgroup cgroup rw,memory\n"},
        {"/cgroup memory/job/memory.limit_in_bytes", Bytes(1000)},
        {"/cgroup memory/job/memory.usage_in_bytes", Bytes(600)}},
       400,
       1000},
      {"v2: a user's slice with a limit above the process's scope",
       {{"/proc/meminfo", kMeminfo},
        {"/proc/self/cgroup", kUnifiedGroups},
        {"/proc/self/mountinfo", kUnifiedMounts},
        {v2 + "/memory.stat", "inactive_file 0\n"},
        {v2 + "/user.slice/memory.max", "max\n"},
        {v2 + "/user.slice/memory.current", Bytes(5000)},
        {v2 + "/user.slice/user-1000.slice/memory.max", Bytes(4000)},
        {v2 + "/user.slice/user-1000.slice/memory.current", Bytes(3500)},
        {v2 + "/user.slice/user-1000.slice/memory.stat",
         "anon 1\nfile 2\nactive_file 9\ninactive_file " +
             std::to_string(200 * kMegabyte) + "\n"},
        {v2 + "/user.slice/user-1000.slice/app.scope/memory.max", "max\n"},
        {v2 + "/user.slice/user-1000.slice/app.scope/memory.current",
         Bytes(3000)}},
       700,
       4000},
      {"v2: more left than the system holds available",
       {{"/proc/meminfo", kMeminfo},
        {"/proc/self/cgroup", kUnifiedGroups},
        {"/proc/self/mountinfo", kUnifiedMounts},
        {v2 + "/user.slice/user-1000.slice/app.scope/memory.max", Bytes(64000)},
        {v2 + "/user.slice/user-1000.slice/app.scope/memory.current",
         Bytes(3000)}},
       20000,
       24000},
      {"the groups cannot be told: the system's figures",
       {{"/proc/meminfo", kMeminfo},
        {"/proc/self/mountinfo", kHybridMounts},
        {v1 + "/api/job/memory.limit_in_bytes", Bytes(800)},
        {v1 + "/api/job/memory.usage_in_bytes", Bytes(500)}},
       20000,
       24000},
      {"the system cannot be told: the group's figures",
       {{"/proc/self/cgroup", kHybridGroups},
        {"/proc/self/mountinfo", kHybridMounts},
        {v1 + "/api/job/memory.limit_in_bytes", Bytes(800)},
        {v1 + "/api/job/memory.usage_in_bytes", Bytes(500)}},
       300,
       800},
      {"nothing can be told", {}, -1, -1},
  };
  for (size_t i = 0; i < std::size(kCases); ++i) {
    const Case& c = kCases[i];
    SCOPED_TRACE(c.name);
    const MachineMemory memory =
        MachineMemoryNow(Tree("case" + std::to_string(i), c.files));
    const auto megabytes = [](int64_t bytes) {
      return bytes < 0 ? bytes : bytes / kMegabyte;
    };
    EXPECT_EQ(megabytes(memory.spare), c.spare_mb);
    EXPECT_EQ(megabytes(memory.whole), c.whole_mb);
  }
}

}  // namespace
}  // namespace zephal
