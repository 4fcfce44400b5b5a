// The reads' share of the machine inside memory groups with a limit: desktop
// processes read a sound zlib-compressed cloud of 43,000,000 points (a
// 1 MB file that takes about 1 GB to read) in a group of their own, one in
// a group of 800 MB, three at once in one of 2,400 MB. Each read must be
// read or named for the share, and no process killed by the kernel. The
// same run's reference: the same reads by a share of what the system holds
// available alone, without the floor (the share as it was before it
// counted the process's group and every window).
//
// Run as root on a machine whose memory groups it may make (cgroup v1, or
// v2 where the process's group may hold a group with the memory
// controller); it ends with 77 when it cannot. Each desktop process is this
// program again:
//
//   zephal_scene_share_stress [--points N] [--folder FOLDER]
//   zephal_scene_share_stress --read FILE [--system-only]
//
// The second form reads FILE once, from the moment it reads a byte on its
// standard input, and says how the read ended (0 read, 1 named for the
// share, 2 otherwise).

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <osg/Geode>
#include <osg/Geometry>
#include <osgDB/Options>
#include <osgDB/WriteFile>
#include <string>
#include <vector>

#include "gui/scene_read/shared/machine_memory.h"
#include "gui/scene_read/shared/read_budget.h"
#include "gui/scene_read/window/gate.h"
#include "gui/scene_read/window/read_share.h"

namespace zephal {
namespace {

constexpr int64_t kMegabyte = 1 << 20;

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
      .count();
}

std::string LoadNow() {
  std::ifstream load("/proc/loadavg");
  std::string one;
  load >> one;
  return one;
}

// The read of one desktop process.
int ReadOnce(const std::string& file, bool system_only) {
  char go;
  if (read(STDIN_FILENO, &go, 1) != 1) return 2;
  // The share as it was: half of what the system holds available, nothing
  // of the process's group, no floor.
  SceneReadShare system_share([] {
    return MachineMemory{KilobyteFigure("/proc/meminfo", "MemAvailable"), -1};
  });
  SceneCheckOptions options;
  options.program = ZEPHAL_SCENE_CHECK;
  if (system_only) options.share = &system_share;
  const int descriptor = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) return 2;
  const auto start = std::chrono::steady_clock::now();
  const SceneFileRead read = ReadSceneApart(descriptor, file, "", options);
  close(descriptor);
  std::printf("%.1f s: %s\n", SecondsSince(start),
              read.scene != nullptr ? "read" : read.reason.c_str());
  std::fflush(stdout);
  if (read.scene != nullptr) return 0;
  return IsSceneReadMemoryShortReason(read.reason) ? 1 : 2;
}

// A cloud of `points` points in a few places, a 1 MB file compressed.
bool WriteCloud(const std::string& path, int64_t points) {
  osg::ref_ptr<osg::Vec3Array> vertices = new osg::Vec3Array;
  vertices->reserve(static_cast<size_t>(points));
  for (int64_t i = 0; i < points; ++i) {
    vertices->push_back(
        osg::Vec3(static_cast<float>(i % 4), static_cast<float>(i % 8), 0));
  }
  osg::ref_ptr<osg::Geometry> cloud = new osg::Geometry;
  cloud->setVertexArray(vertices.get());
  cloud->addPrimitiveSet(
      new osg::DrawArrays(GL_POINTS, 0, static_cast<GLsizei>(points)));
  osg::ref_ptr<osg::Geode> geode = new osg::Geode;
  geode->addDrawable(cloud.get());
  return osgDB::writeNodeFile(*geode, path,
                              new osgDB::Options("Compressor=zlib"));
}

// A memory group of `limit` bytes made below `parent`, removed with the
// object once its processes have gone.
class Group {
 public:
  Group(const MemoryGroup& parent, const std::string& name, int64_t limit)
      : version_(parent.version), folder_(parent.folder + "/" + name) {
    if (mkdir(folder_.c_str(), 0700) != 0) {
      folder_.clear();
      return;
    }
    // A group whose limit was not taken would let a case pass unlimited.
    std::ofstream limit_file(
        folder_ + (version_ == 1 ? "/memory.limit_in_bytes" : "/memory.max"));
    limit_file << limit << "\n";
    limit_file.flush();
    if (!limit_file) {
      rmdir(folder_.c_str());
      folder_.clear();
    }
  }
  ~Group() {
    if (!folder_.empty()) rmdir(folder_.c_str());
  }
  bool made() const { return !folder_.empty(); }
  const std::string& folder() const { return folder_; }

  // The most the group held, and the processes the kernel killed in it.
  std::string Figures() const {
    const std::string peak =
        folder_ +
        (version_ == 1 ? "/memory.max_usage_in_bytes" : "/memory.peak");
    std::ifstream peak_file(peak);
    int64_t most = -1;
    peak_file >> most;
    int64_t kills = -1;
    std::ifstream events(
        folder_ + (version_ == 1 ? "/memory.oom_control" : "/memory.events"));
    std::string key;
    int64_t value;
    while (events >> key >> value) {
      if (key == "oom_kill") kills = value;
    }
    return "group peak " + std::to_string(most / kMegabyte) +
           " MB, killed by the kernel " + std::to_string(kills);
  }

 private:
  int version_;
  std::string folder_;
};

// A desktop process reading `file`, in `group`, waiting for its go.
struct Reader {
  pid_t pid = -1;
  int go = -1;
  int said = -1;
};

Reader StartReader(const std::string& self, const std::string& file,
                   const Group& group, bool system_only) {
  int go[2];
  int said[2];
  if (pipe2(go, O_CLOEXEC) != 0 || pipe2(said, O_CLOEXEC) != 0) abort();
  Reader reader;
  reader.pid = fork();
  if (reader.pid == 0) {
    // Into the group before anything is read: what it takes is the group's.
    const std::string procs = group.folder() + "/cgroup.procs";
    const int joined = open(procs.c_str(), O_WRONLY | O_CLOEXEC);
    char pid[16];
    int length = 0;
    for (pid_t left = getpid(); left > 0; left /= 10) {
      pid[sizeof(pid) - 1 - length++] = static_cast<char>('0' + left % 10);
    }
    if (joined < 0 ||
        write(joined, pid + sizeof(pid) - length, length) != length) {
      _exit(3);
    }
    dup2(go[0], STDIN_FILENO);
    dup2(said[1], STDOUT_FILENO);
    const char* arguments[] = {self.c_str(), "--read", file.c_str(),
                               system_only ? "--system-only" : nullptr,
                               nullptr};
    execv(self.c_str(), const_cast<char**>(arguments));
    _exit(3);
  }
  close(go[0]);
  close(said[1]);
  reader.go = go[1];
  reader.said = said[0];
  return reader;
}

// `readers` reads of `file` at once in a group of `limit` megabytes of its
// own; whether each was read or named for the share, none killed.
bool ReadAtOnce(const std::string& self, const MemoryGroup& parent,
                const std::string& file, int readers, int64_t limit,
                bool system_only) {
  const std::string name = "zephal-share-stress-" + std::to_string(getpid()) +
                           "-" + std::to_string(readers) +
                           (system_only ? "-system" : "");
  const Group group(parent, name, limit * kMegabyte);
  if (!group.made()) {
    std::printf("cannot make the group %s/%s: %s\n", parent.folder.c_str(),
                name.c_str(), std::strerror(errno));
    return false;
  }
  std::vector<Reader> started;
  for (int i = 0; i < readers; ++i) {
    started.push_back(StartReader(self, file, group, system_only));
  }
  const auto start = std::chrono::steady_clock::now();
  for (const Reader& reader : started) {
    if (write(reader.go, "g", 1) != 1) abort();
    close(reader.go);
  }
  bool sound = true;
  for (const Reader& reader : started) {
    int status = 0;
    waitpid(reader.pid, &status, 0);
    char text[4096] = {0};
    const ssize_t length = read(reader.said, text, sizeof(text) - 1);
    close(reader.said);
    std::string said = length > 0 ? std::string(text, length) : "";
    if (!said.empty() && said.back() == '\n') said.pop_back();
    const bool killed = WIFSIGNALED(status);
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (killed || code > 1) sound = false;
    std::printf(
        "  %s, %lld MB group, %s: %s\n",
        system_only ? "system's share" : "share", static_cast<long long>(limit),
        killed ? ("window killed by signal " + std::to_string(WTERMSIG(status)))
                     .c_str()
               : "window lived",
        said.c_str());
  }
  std::printf("  all done after %.1f s; %s\n", SecondsSince(start),
              group.Figures().c_str());
  return sound;
}

int Stress(const std::string& self, int64_t points, std::string folder) {
  if (geteuid() != 0) {
    std::printf("not root: no memory group of its own can be made\n");
    return 77;
  }
  const std::vector<MemoryGroup> groups = MemoryGroupsOf(MachineMemoryPlaces());
  if (groups.empty()) {
    std::printf("the process lies in no memory group\n");
    return 77;
  }
  if (folder.empty()) {
    char made[] = "/tmp/zephal-share-stress-XXXXXX";
    if (mkdtemp(made) == nullptr) return 2;
    folder = made;
  }
  const std::string cloud = folder + "/cloud.osgb";
  struct stat file;
  if (stat(cloud.c_str(), &file) != 0) {
    if (!WriteCloud(cloud, points)) {
      std::printf("cannot write %s\n", cloud.c_str());
      return 2;
    }
    stat(cloud.c_str(), &file);
  }
  std::printf("%s: %lld points, %lld bytes; load %s\n", cloud.c_str(),
              static_cast<long long>(points),
              static_cast<long long>(file.st_size), LoadNow().c_str());
  bool sound = true;
  for (const bool system_only : {false, true}) {
    std::printf("%s:\n", system_only
                             ? "reference, a share of what the system holds "
                               "available alone"
                             : "the share");
    for (const auto& [readers, limit] :
         {std::pair<int, int64_t>{1, 800}, std::pair<int, int64_t>{3, 2400}}) {
      const bool case_sound =
          ReadAtOnce(self, groups.front(), cloud, readers, limit, system_only);
      if (!system_only) sound = sound && case_sound;
    }
  }
  std::printf("load %s\n", LoadNow().c_str());
  return sound ? 0 : 1;
}

}  // namespace
}  // namespace zephal

int main(int argc, char** argv) {
  std::string read_file;
  std::string folder;
  bool system_only = false;
  int64_t points = 43000000;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--read" && i + 1 < argc) {
      read_file = argv[++i];
    } else if (argument == "--system-only") {
      system_only = true;
    } else if (argument == "--points" && i + 1 < argc) {
      points = std::atoll(argv[++i]);
    } else if (argument == "--folder" && i + 1 < argc) {
      folder = argv[++i];
    } else {
      std::fprintf(stderr,
                   "Usage: %s [--points N] [--folder FOLDER]\n"
                   "       %s --read FILE [--system-only]\n",
                   argv[0], argv[0]);
      return 2;
    }
  }
  if (!read_file.empty()) return zephal::ReadOnce(read_file, system_only);
  char self[4096];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof(self) - 1);
  if (length <= 0) return 2;
  return zephal::Stress(std::string(self, length), points, folder);
}
