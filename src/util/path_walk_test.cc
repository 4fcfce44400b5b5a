#include "util/path_walk.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/filesystem.hpp>
#include <cerrno>
#include <string>

#include "util/other_user_test_helpers.h"
#include "util/system_call_seam.h"
#include "util/temp_folder_test_fixture.h"

namespace zephal {
namespace {

namespace fs = boost::filesystem;

class PathWalkTest : public TempFolderTest {
 protected:
  // The inode of what `path` names, as the kernel finds it.
  static ino_t InodeOf(const std::string& path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0 ? status.st_ino : 0;
  }

  static ino_t InodeOf(int descriptor) {
    struct stat status;
    return fstat(descriptor, &status) == 0 ? status.st_ino : 0;
  }
};

TEST_F(PathWalkTest, EndsWhereTheKernelsLookUpEnds) {
  const std::string root = folder_.string();
  fs::create_directories(folder_ / "a" / "b");
  Write("a/file.txt", "x");
  fs::create_symlink("a/file.txt", Path("relative"));
  fs::create_symlink(root + "/a/file.txt", Path("absolute"));
  fs::create_symlink("relative", Path("chain"));
  fs::create_symlink("../file.txt", Path("a/b/up"));
  fs::create_symlink("a", Path("folder-link"));
  fs::create_symlink("a/", Path("folder-link-slash"));
  fs::create_symlink("a/missing.txt", Path("dangling"));
  fs::create_symlink("loop-b", Path("loop-a"));
  fs::create_symlink("loop-a", Path("loop-b"));
  struct Case {
    std::string path;
    std::string folder;  // Where the walk ends, from the test's folder.
    std::string name;
    bool exists;
    std::string reason;  // Empty: walked.
  };
  const Case kCases[] = {
      {root + "/a/file.txt", "a", "file.txt", true, ""},
      {root + "/a/missing.txt", "a", "missing.txt", false, ""},
      {root + "/relative", "a", "file.txt", true, ""},
      {root + "/absolute", "a", "file.txt", true, ""},
      {root + "/chain", "a", "file.txt", true, ""},
      {root + "/a/b/up", "a", "file.txt", true, ""},
      {root + "/folder-link/file.txt", "a", "file.txt", true, ""},
      {root + "/folder-link/b/../file.txt", "a", "file.txt", true, ""},
      {root + "/dangling", "a", "missing.txt", false, ""},
      {root + "/a/./b/.././file.txt", "a", "file.txt", true, ""},
      {root + "//a//file.txt", "a", "file.txt", true, ""},
      {root + "/a/", "a", ".", true, ""},
      {root + "/a/b/..", "a", ".", true, ""},
      {root + "/folder-link", "", "a", true, ""},
      {root + "/folder-link-slash", "a", ".", true, ""},
      {root + "/loop-a", "", "", false, "Too many levels of symbolic links"},
      {root + "/missing/file.txt", "", "", false, "No such file or directory"},
      {root + "/a/missing/", "", "", false, "No such file or directory"},
      {root + "/a/file.txt/", "", "", false, "Not a directory"},
      {root + "/a/file.txt/x", "", "", false, "Not a directory"},
      {"", "", "", false, "No such file or directory"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.path);
    WalkedPath walked;
    std::string reason;
    const bool ok = WalkPath(c.path, &walked, &reason);
    EXPECT_EQ(ok ? "" : reason, c.reason);
    if (!ok || !c.reason.empty()) continue;
    EXPECT_EQ(InodeOf(walked.folder()), InodeOf(Path(c.folder)));
    EXPECT_EQ(walked.name(), c.name);
    EXPECT_EQ(walked.exists(), c.exists);
    if (c.exists) {
      // What the kernel finds at the path itself.
      EXPECT_EQ(walked.status().st_ino, InodeOf(c.path));
    }
  }
}

TEST_F(PathWalkTest, ARelativePathStartsInTheWorkingFolder) {
  fs::create_directories(folder_ / "a");
  Write("a/file.txt", "x");
  fs::create_symlink("../a/file.txt", Path("a/link"));
  // In a child, whose working folder the test may change.
  const auto walk = [] {
    WalkedPath walked;
    std::string reason;
    if (!WalkPath("a/link", &walked, &reason)) return reason;
    const std::string end = walked.shown_folder() + walked.name();
    return end == "a/../a/file.txt" ? std::string() : "ended at " + end;
  };
  const OtherUserRun run =
      RunAsUserIn(folder_.string(), geteuid(), getegid(), walk);
  ASSERT_TRUE(run.ran) << run.output;
  EXPECT_TRUE(run.passed) << run.output;
}

TEST_F(PathWalkTest, FollowsFortyLinksAndNoMore) {
  Write("file.txt", "x");
  std::string previous = "file.txt";
  for (int k = 1; k <= 41; ++k) {
    const std::string name = "link" + std::to_string(k);
    fs::create_symlink(previous, Path(name));
    previous = name;
  }
  WalkedPath walked;
  std::string reason;
  EXPECT_TRUE(WalkPath(Path("link40"), &walked, &reason)) << reason;
  EXPECT_EQ(walked.name(), "file.txt");
  EXPECT_FALSE(WalkPath(Path("link41"), &walked, &reason));
  EXPECT_EQ(errno, ELOOP);
  EXPECT_EQ(reason, "Too many levels of symbolic links");
}

TEST_F(PathWalkTest, ALinkWithAnEmptyTargetLeadsNowhere) {
  // The kernel finds no file at such a link, wherever it lies on the path.
  fs::create_directories(folder_ / "a");
  fs::create_symlink("a", Path("link"));
  for (const char* path : {"link", "link/file.txt"}) {
    ScopedSystemCallSeam file_system;
    file_system.EmptyLinkTargets(true);
    WalkedPath walked;
    std::string reason;
    errno = 0;
    EXPECT_FALSE(WalkPath(Path(path), &walked, &reason)) << path;
    EXPECT_EQ(errno, ENOENT) << path;
    EXPECT_EQ(reason, "No such file or directory") << path;
  }
}

TEST_F(PathWalkTest, AnotherUsersLinkAnywhereInAStickyFolderIsNotFollowed) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "only root may make a link of another user";
  }
  // The walker is the ordinary user; shared/ is root's folder everyone may
  // write, with links of the third user and of the walker in it, open/ the
  // same without the sticky bit, and group/ a sticky one that only its
  // group may write besides root.
  for (const char* name : {"shared", "open", "group", "home"}) {
    fs::create_directories(folder_ / name);
  }
  ASSERT_EQ(chmod(Path("shared").c_str(), 01777), 0);
  ASSERT_EQ(chmod(Path("open").c_str(), 0777), 0);
  ASSERT_EQ(chmod(Path("group").c_str(), 01775), 0);
  Write("home/settings", "private");
  const auto link = [this](const std::string& target, const std::string& name,
                           uid_t owner) {
    fs::create_symlink(target, Path(name));
    ASSERT_EQ(lchown(Path(name).c_str(), owner, owner), 0);
  };
  link("../home/settings", "shared/planted", kThirdUserId);
  link("../home", "shared/planted-folder", kThirdUserId);
  link(Path("home/settings"), "shared/planted-absolute", kThirdUserId);
  link("../home/settings", "shared/own", OrdinaryUserId());
  link("../home/settings", "shared/roots", 0);
  link("../home/settings", "open/planted", kThirdUserId);
  link("../home/settings", "group/planted", kThirdUserId);
  link("../shared/planted", "open/to-planted", OrdinaryUserId());
  const std::string refused =
      "Permission denied (shared/planted is another user's link in a folder "
      "everyone may write, which is not followed)";
  struct Case {
    const char* path;
    std::string reason;  // Empty: walked to home/settings.
  };
  const Case kCases[] = {
      {"shared/planted", refused},
      {"shared/planted-folder/settings",
       "Permission denied (shared/planted-folder is another user's link in a "
       "folder everyone may write, which is not followed)"},
      {"shared/planted-absolute",
       "Permission denied (shared/planted-absolute is another user's link in "
       "a folder everyone may write, which is not followed)"},
      {"shared/own", ""},
      {"shared/roots", ""},
      {"open/planted", ""},
      {"group/planted", ""},
      {"open/to-planted",
       "Permission denied (open/../shared/planted is another user's link in "
       "a folder everyone may write, which is not followed)"},
  };
  for (const Case& c : kCases) {
    const OtherUserRun run = RunAsOrdinaryUserIn(folder_.string(), [&] {
      WalkedPath walked;
      std::string reason;
      if (!WalkPath(c.path, &walked, &reason)) {
        return reason == c.reason ? std::string() : "refused: " + reason;
      }
      if (!c.reason.empty()) return std::string("followed");
      return walked.name() == "settings" && walked.exists()
                 ? std::string()
                 : "ended at " + walked.shown_folder() + walked.name();
    });
    if (!run.ran) GTEST_SKIP() << run.output;
    EXPECT_TRUE(run.passed) << c.path << ": " << run.output;
  }
}

TEST_F(PathWalkTest, AWalkGoesNoFurtherWhereAFoldersStatusIsUnknown) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "only root may make a link of another user";
  }
  // Folders whose status cannot be read, as over NFS when another client
  // removed them. Each walk starts in shared/, a folder everyone may write,
  // so that it asks for no folder's status before the one its case is
  // about.
  fs::create_directories(folder_ / "shared");
  ASSERT_EQ(chmod(Path("shared").c_str(), 01777), 0);
  Write("shared/settings", "private");
  std::string reason;
  ASSERT_TRUE(PlantLinkOfThirdUser("settings", Path("shared/planted"), &reason))
      << reason;
  fs::create_symlink("settings", Path("shared/own"));
  struct Case {
    const char* path;
    bool walked;  // to shared/settings; else refused for the status
  };
  const Case kCases[] = {
      // The walker's own link needs no look at its folder.
      {"own", true},
      // Whether the rule lets another user's link be followed is unknown.
      {"planted", false},
      // A folder on the way; the folder the path names.
      {"../shared/settings", false},
      {"./", false},
  };
  const OtherUserRun run =
      RunAsUserIn(Path("shared"), geteuid(), getegid(), [&kCases] {
        std::string found;
        for (const Case& c : kCases) {
          ScopedSystemCallSeam file_system;
          file_system.FailFolderStatuses(ESTALE);
          WalkedPath walked;
          std::string reason;
          errno = 0;
          const bool ok = WalkPath(c.path, &walked, &reason);
          if (ok && !(c.walked && walked.name() == "settings")) {
            found +=
                std::string(c.path) + ": walked to " + walked.name() + "\n";
          } else if (!ok && (c.walked || errno != ESTALE ||
                             reason != "Stale file handle")) {
            found += std::string(c.path) + ": " + reason + "\n";
          }
        }
        return found;
      });
  ASSERT_TRUE(run.ran) << run.output;
  EXPECT_TRUE(run.passed) << run.output;
}

}  // namespace
}  // namespace zephal
