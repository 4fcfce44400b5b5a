// The reads' share inside a memory group of the system's with a limit (a
// container, a user's slice): what the group leaves bounds the reads, so
// that a read is stopped for it, with the share's words, before the kernel
// kills its reader. A group of the test's own, where the system lets it
// make one.

#include <errno.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <osgDB/WriteFile>
#include <string>
#include <vector>

#include "gui/scene_read/shared/machine_memory.h"
#include "gui/scene_read/shared/sanitized_build.h"
#include "gui/scene_read/window/handover.h"
#include "gui/scene_read/window/read_share.h"
#include "gui/scene_read/window/reader_process.h"
#include "gui/scene_read/window/reader_process_test_helpers.h"
#include "gui/scene_read/window/test_scenes.h"
#include "util/file_opening.h"
#include "util/temp_folder_test_fixture.h"

namespace zephal {
namespace {

constexpr int64_t kMegabyte = 1 << 20;

// How the reader's start ends when it cannot join the group.
constexpr int kCannotJoin = 9;

// A memory group made below one of the process's, removed with the object
// (once no process is left in it).
class MemoryGroupOfOurOwn {
 public:
  // A group of `limit` bytes below one of the process's; empty `folder()`,
  // with the reason in `why_not`, when the system lets make none.
  explicit MemoryGroupOfOurOwn(int64_t limit) {
    const std::string name = "zephal-share-test-" + std::to_string(getpid());
    for (const MemoryGroup& group : MemoryGroupsOf(MachineMemoryPlaces())) {
      const std::string folder = group.folder + "/" + name;
      if (mkdir(folder.c_str(), 0700) != 0) {
        why_not_ +=
            "cannot make " + folder + ": " + std::strerror(errno) + "; ";
        continue;
      }
      const std::string limit_file =
          folder +
          (group.version == 1 ? "/memory.limit_in_bytes" : "/memory.max");
      std::ofstream(limit_file) << limit << "\n";
      std::ifstream written(limit_file);
      int64_t told = -1;
      if (!(written >> told) || told != limit) {
        why_not_ += "cannot limit " + folder + "; ";
        rmdir(folder.c_str());
        continue;
      }
      folder_ = folder;
      // As /proc/self/cgroup would name it for a process inside.
      groups_line_ = (group.version == 1 ? "1:memory:" : "0::") +
                     (group.path == "/" ? std::string() : group.path) + "/" +
                     name + "\n";
      return;
    }
    if (why_not_.empty()) why_not_ = "the process lies in no memory group";
  }
  ~MemoryGroupOfOurOwn() {
    if (!folder_.empty()) rmdir(folder_.c_str());
  }
  MemoryGroupOfOurOwn(const MemoryGroupOfOurOwn&) = delete;
  MemoryGroupOfOurOwn& operator=(const MemoryGroupOfOurOwn&) = delete;

  const std::string& folder() const { return folder_; }
  const std::string& why_not() const { return why_not_; }
  // The line of /proc/<pid>/cgroup of a process inside.
  const std::string& groups_line() const { return groups_line_; }

 private:
  std::string folder_;
  std::string groups_line_;
  std::string why_not_;
};

class SceneReadShareGroupTest : public TempFolderTest {};

TEST_F(SceneReadShareGroupTest, AReadIsBoundByWhatItsMemoryGroupLeaves) {
  if (kSanitizedBuild) {
    GTEST_SKIP() << "the sanitizers' shadow is charged to the group too";
  }
  // A reader that takes 96 MB as it reads its file, which no allowance
  // stops, in a group of 160 MB where the machine spares far more: the
  // share is half of what the group leaves, and the read is stopped at it,
  // where a share of what the machine spares would have let it take the
  // group whole had it needed more.
  constexpr int64_t kLimit = 160 * kMegabyte;
  const MemoryGroupOfOurOwn group(kLimit);
  if (group.folder().empty()) {
    GTEST_SKIP() << "no memory group of the test's own: " << group.why_not();
  }
  // The window's process seen inside it, as the reader is.
  MachineMemoryPlaces places;
  places.cgroups = Write("cgroup", group.groups_line());
  SceneReadShare share([places] { return MachineMemoryNow(places); });
  const std::string program = Write(
      "reader", "#!/bin/sh\necho $$ > '" + group.folder() +
                    "/cgroup.procs' || exit " + std::to_string(kCannotJoin) +
                    "\nexec '" + ZEPHAL_FAKE_SCENE_READER + "' \"$@\"\n");
  ASSERT_EQ(chmod(program.c_str(), 0700), 0);
  std::string error;
  const std::unique_ptr<SceneReaderProcess> process =
      SceneReaderProcess::Start(program, &error);
  ASSERT_NE(process, nullptr) << error;
  const std::string scene = Path("growreading-scene.osgb");
  ASSERT_TRUE(osgDB::writeNodeFile(*Triangle(), scene));
  const std::unique_ptr<SceneReadShare::Part> part = share.Begin();
  EXPECT_LE(part->share_bytes(), kLimit / 2);
  SceneReaderLimits limits;
  limits.memory = 16 * kMegabyte;
  limits.stall_cpu_ms = 3000;
  limits.share = part.get();
  const SceneReaderOutcome outcome = ReadWithin(process.get(), scene, limits);
  if (outcome.status.exited && outcome.status.code == kCannotJoin) {
    GTEST_SKIP() << "no process may join " << group.folder();
  }
  EXPECT_EQ(outcome.kind, SceneReaderOutcome::Kind::kPastShare)
      << "ended: " << (outcome.kind == SceneReaderOutcome::Kind::kEnded)
      << ", by signal " << outcome.status.signal;
  EXPECT_LE(outcome.memory_left, kLimit / 2);
}

}  // namespace
}  // namespace zephal
