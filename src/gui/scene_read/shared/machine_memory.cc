#include "gui/scene_read/shared/machine_memory.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <utility>
#include <vector>

namespace zephal {
namespace {

// How long the groups of the process found hold before they are looked
// for again: a process is seldom moved, nor a limit set or lifted, where
// the figures change all the time.
constexpr std::chrono::seconds kFindGroupsAgainAfter(60);

// A limit this high is none: cgroup v1 tells "no limit" as the largest
// count of pages it keeps, in bytes.
constexpr int64_t kNoLimit = int64_t{1} << 62;

// The two kinds of memory groups, by the names of their files.
struct GroupFiles {
  const char* limit;
  const char* usage;
  const char* inactive_files;  // in memory.stat
};
constexpr GroupFiles kVersion1 = {
    "memory.limit_in_bytes", "memory.usage_in_bytes", "total_inactive_file"};
constexpr GroupFiles kVersion2 = {"memory.max", "memory.current",
                                  "inactive_file"};

// A memory group of the process, and the mount point above which no group
// of its is shown.
struct GroupFolder {
  MemoryGroup group;
  std::string mount_point;
};

// What the system tells of its memory: all it has, and what it holds
// available; -1 each when unknown.
struct SystemMemory {
  int64_t total = -1;
  int64_t available = -1;
};

SystemMemory SystemMemoryOf(const std::string& meminfo) {
  SystemMemory memory;
  FILE* file = std::fopen(meminfo.c_str(), "re");
  if (file == nullptr) return memory;
  char line[256];
  long long kilobytes;
  while (std::fgets(line, sizeof(line), file) != nullptr &&
         (memory.total < 0 || memory.available < 0)) {
    if (std::sscanf(line, "MemTotal: %lld kB", &kilobytes) == 1) {
      memory.total = static_cast<int64_t>(kilobytes) * 1024;
    } else if (std::sscanf(line, "MemAvailable: %lld kB", &kilobytes) == 1) {
      memory.available = static_cast<int64_t>(kilobytes) * 1024;
    }
  }
  std::fclose(file);
  return memory;
}

// The first line of the file at `path`; false when it cannot be read.
bool FirstLine(const std::string& path, std::string* line) {
  FILE* file = std::fopen(path.c_str(), "re");
  if (file == nullptr) return false;
  char text[256];
  const bool read = std::fgets(text, sizeof(text), file) != nullptr;
  std::fclose(file);
  if (!read) return false;
  *line = text;
  line->erase(line->find_last_not_of(" \n") + 1);
  return true;
}

// The count of bytes at `path` ("max" for none, as kNoLimit); -1 when it
// cannot be read.
int64_t ByteCount(const std::string& path) {
  std::string line;
  if (!FirstLine(path, &line) || line.empty()) return -1;
  if (line == "max") return kNoLimit;
  char* end = nullptr;
  const long long count = std::strtoll(line.c_str(), &end, 10);
  if (*end != '\0' || count < 0) return -1;
  return std::min<int64_t>(count, kNoLimit);
}

// The figure `key` of the memory.stat file at `path`; 0 when there is none.
int64_t StatFigure(const std::string& path, const char* key) {
  FILE* file = std::fopen(path.c_str(), "re");
  if (file == nullptr) return 0;
  const std::string format = std::string(key) + " %lld";
  char line[256];
  long long figure = 0;
  while (std::fgets(line, sizeof(line), file) != nullptr) {
    if (std::sscanf(line, format.c_str(), &figure) == 1 &&
        line[std::strlen(key)] == ' ') {
      break;
    }
    figure = 0;
  }
  std::fclose(file);
  return std::max<long long>(figure, 0);
}

// `field` of a mount as /proc/<pid>/mountinfo writes it, its spaces, tabs,
// new lines and back slashes written back.
std::string Unescaped(const std::string& field) {
  std::string text;
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size() &&
        std::strspn(field.c_str() + i + 1, "01234567") >= 3) {
      text += static_cast<char>(
          std::strtol(field.substr(i + 1, 3).c_str(), nullptr, 8));
      i += 3;
    } else {
      text += field[i];
    }
  }
  return text;
}

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream stream(text);
  while (std::getline(stream, part, separator)) parts.push_back(part);
  return parts;
}

bool Holds(const std::vector<std::string>& words, const std::string& word) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

// The process's memory groups by kind, as `cgroups` names them: version 1's
// memory group, and its version 2 group.
struct GroupPaths {
  std::string version1;
  std::string version2;
  bool has_version1 = false;
  bool has_version2 = false;
};

GroupPaths PathsOfGroups(const std::string& cgroups) {
  GroupPaths paths;
  FILE* file = std::fopen(cgroups.c_str(), "re");
  if (file == nullptr) return paths;
  char text[4096];
  while (std::fgets(text, sizeof(text), file) != nullptr) {
    std::string line = text;
    line.erase(line.find_last_not_of('\n') + 1);
    const size_t first = line.find(':');
    const size_t second =
        first == std::string::npos ? first : line.find(':', first + 1);
    if (second == std::string::npos) continue;
    const std::string controllers = line.substr(first + 1, second - first - 1);
    const std::string path = line.substr(second + 1);
    if (line.compare(0, first, "0") == 0 && controllers.empty()) {
      paths.version2 = path;
      paths.has_version2 = true;
    } else if (Holds(Split(controllers, ','), "memory")) {
      paths.version1 = path;
      paths.has_version1 = true;
    }
  }
  std::fclose(file);
  return paths;
}

// The folder of the group at `path` under a mount of the hierarchy's
// `mount_root` at `mount_point`; false when the mount does not show it.
bool FolderUnder(const std::string& path, const std::string& mount_root,
                 const std::string& mount_point, std::string* folder) {
  if (path.empty() || path[0] != '/' || path.find("/..") != std::string::npos) {
    return false;
  }
  std::string below;
  if (mount_root == "/") {
    below = path == "/" ? "" : path;
  } else if (path == mount_root) {
    below = "";
  } else if (path.compare(0, mount_root.size() + 1, mount_root + "/") == 0) {
    below = path.substr(mount_root.size());
  } else {
    return false;
  }
  *folder = mount_point + below;
  return true;
}

// The folders of the process's memory groups, each with the mount point
// that shows it.
std::vector<GroupFolder> FoldersOfGroups(const MachineMemoryPlaces& places) {
  std::vector<GroupFolder> folders;
  const GroupPaths paths = PathsOfGroups(places.cgroups);
  if (!paths.has_version1 && !paths.has_version2) return folders;
  FILE* file = std::fopen(places.mounts.c_str(), "re");
  if (file == nullptr) return folders;
  bool found_version1 = false;
  bool found_version2 = false;
  char text[4096];
  while (std::fgets(text, sizeof(text), file) != nullptr) {
    std::string line = text;
    line.erase(line.find_last_not_of('\n') + 1);
    const size_t dash = line.find(" - ");
    if (dash == std::string::npos) continue;
    const std::vector<std::string> mount = Split(line.substr(0, dash), ' ');
    const std::vector<std::string> system = Split(line.substr(dash + 3), ' ');
    if (mount.size() < 5 || system.size() < 3) continue;
    const std::string mount_root = Unescaped(mount[3]);
    std::string mount_point = places.root + Unescaped(mount[4]);
    if (!mount_point.empty() && mount_point.back() == '/')
      mount_point.pop_back();
    GroupFolder folder;
    folder.mount_point = mount_point;
    MemoryGroup& group = folder.group;
    if (system[0] == "cgroup2" && paths.has_version2 && !found_version2) {
      group.version = 2;
      group.path = paths.version2;
      found_version2 =
          FolderUnder(group.path, mount_root, mount_point, &group.folder);
      if (found_version2) folders.push_back(folder);
    } else if (system[0] == "cgroup" && paths.has_version1 && !found_version1 &&
               Holds(Split(system[2], ','), "memory")) {
      group.version = 1;
      group.path = paths.version1;
      found_version1 =
          FolderUnder(group.path, mount_root, mount_point, &group.folder);
      if (found_version1) folders.push_back(folder);
    }
  }
  std::fclose(file);
  return folders;
}

// Takes in the group at `folder`: its limit, when it has one, and what it
// leaves under it.
void TakeInGroup(const GroupFiles& files, const std::string& folder,
                 MachineMemory* memory) {
  const int64_t limit = ByteCount(folder + "/" + files.limit);
  if (limit < 0 || limit >= kNoLimit) return;
  memory->whole = memory->whole < 0 ? limit : std::min(memory->whole, limit);
  const int64_t usage = ByteCount(folder + "/" + files.usage);
  if (usage < 0) return;
  const int64_t inactive =
      StatFigure(folder + "/memory.stat", files.inactive_files);
  const int64_t left = std::clamp<int64_t>(limit - usage + inactive, 0, limit);
  memory->spare = memory->spare < 0 ? left : std::min(memory->spare, left);
}

// The lesser of two figures, either of which may be unknown (-1).
int64_t LesserKnown(int64_t a, int64_t b) {
  if (a < 0) return b;
  if (b < 0) return a;
  return std::min(a, b);
}

// The levels of the process's memory groups that have a limit: from each
// group up to its mount's top, since a group above holds its own limit over
// every group below it. Each as a group of its own.
std::vector<MemoryGroup> LimitedGroupsOf(const MachineMemoryPlaces& places) {
  std::vector<MemoryGroup> limited;
  for (const GroupFolder& group : FoldersOfGroups(places)) {
    const GroupFiles& files = group.group.version == 1 ? kVersion1 : kVersion2;
    std::string folder = group.group.folder;
    for (;;) {
      const int64_t limit = ByteCount(folder + "/" + files.limit);
      if (limit >= 0 && limit < kNoLimit) {
        limited.push_back({group.group.version, std::string(), folder});
      }
      if (folder.size() <= group.mount_point.size()) break;
      folder.erase(folder.rfind('/'));
    }
  }
  return limited;
}

}  // namespace

std::vector<MemoryGroup> MemoryGroupsOf(const MachineMemoryPlaces& places) {
  std::vector<MemoryGroup> groups;
  for (const GroupFolder& folder : FoldersOfGroups(places)) {
    groups.push_back(folder.group);
  }
  return groups;
}

MachineMemoryLook::MachineMemoryLook(MachineMemoryPlaces places)
    : places_(std::move(places)) {}

MachineMemory MachineMemoryLook::Now() {
  std::vector<MemoryGroup> limited;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    const auto now = std::chrono::steady_clock::now();
    if (!found_ || now - found_at_ >= kFindGroupsAgainAfter) {
      limited_ = LimitedGroupsOf(places_);
      found_ = true;
      found_at_ = now;
    }
    limited = limited_;
  }
  MachineMemory groups;
  for (const MemoryGroup& group : limited) {
    TakeInGroup(group.version == 1 ? kVersion1 : kVersion2, group.folder,
                &groups);
  }
  const SystemMemory system = SystemMemoryOf(places_.meminfo);
  MachineMemory memory;
  memory.spare = LesserKnown(system.available, groups.spare);
  memory.whole = LesserKnown(system.total, groups.whole);
  return memory;
}

MachineMemory MachineMemoryNow(const MachineMemoryPlaces& places) {
  return MachineMemoryLook(places).Now();
}

}  // namespace zephal
