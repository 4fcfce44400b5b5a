// The saves of an ordinary user (util/file_writing.h): the file's
// permission decides whether it may be saved, the folder's only how; in
// place, where the folder refuses a new file.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <boost/filesystem.hpp>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "util/file_writing.h"
#include "util/other_user_test_helpers.h"
#include "util/system_call_seam.h"
#include "util/temp_folder_test_fixture.h"
#include "util/write_failure_test_helpers.h"

namespace zephal {
namespace {

// The saves of an ordinary user: the file's permission decides whether it
// may be saved, the folder's only how.
class OrdinaryUserSaveTest : public TempFolderTest {
 protected:
  // A folder of `folder_mode` holding save.txt ("old", `file_mode`; none
  // when 0), both the ordinary user's or root's.
  std::string MakeCase(const std::string& name, mode_t folder_mode,
                       mode_t file_mode, bool roots) {
    const std::string folder = Path(name);
    boost::filesystem::create_directories(folder);
    std::string reason;
    if (file_mode != 0) {
      const std::string file = folder + "/save.txt";
      std::ofstream(file) << "old";
      EXPECT_EQ(chmod(file.c_str(), file_mode), 0);
      EXPECT_TRUE(roots || GiveToOrdinaryUser(file, &reason)) << reason;
    }
    EXPECT_TRUE(roots || GiveToOrdinaryUser(folder, &reason)) << reason;
    EXPECT_EQ(chmod(folder.c_str(), folder_mode), 0);
    return folder;
  }

  static ino_t InodeOf(const std::string& path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0 ? status.st_ino : 0;
  }
};

// What a save of save.txt gave: empty when it succeeded, else its message.
std::string SaveError(const std::string& bytes) {
  try {
    ReplaceFileContents("save.txt", bytes);
  } catch (const FileWriteError& e) {
    return e.what();
  }
  return "";
}

TEST_F(OrdinaryUserSaveTest, TheFileDecidesWhetherAndTheFolderHow) {
  struct Case {
    const char* what;
    mode_t folder_mode;
    mode_t file_mode;   // 0: no file yet.
    bool roots;         // Folder and file are root's, not the user's.
    const char* error;  // Empty: saved.
    bool in_place;
  };
  const Case kCases[] = {
      {"writable file", 0755, 0644, false, "", false},
      {"no file yet", 0755, 0, false, "", false},
      {"writable file in a folder of mode 0555", 0555, 0666, false, "", true},
      {"another user's writable file in a folder of mode 0555", 0555, 0666,
       true, "", true},
      {"the folder owner's writable file in its sticky folder everyone may "
       "write",
       01777, 0666, true, "", true},
      {"read-only file", 0755, 0444, false, "Permission denied", false},
      {"read-only file in a folder of mode 0555", 0555, 0444, false,
       "Permission denied", false},
      {"no file in a folder of mode 0555", 0555, 0, false, "Permission denied",
       false},
      {"another user's file in a folder everyone may write", 0777, 0644, true,
       "Permission denied", false},
  };
  int index = 0;
  for (const Case& c : kCases) {
    if (c.roots && geteuid() != 0) continue;  // Needs a file of another user.
    const std::string folder = MakeCase("case" + std::to_string(index++),
                                        c.folder_mode, c.file_mode, c.roots);
    const std::string file = folder + "/save.txt";
    const ino_t old_inode = InodeOf(file);
    const std::string expected_error =
        *c.error == '\0' ? ""
                         : std::string("could not write save.txt: ") + c.error;
    const OtherUserRun run = RunAsOrdinaryUserIn(folder, [&] {
      const std::string error = SaveError("new");
      return error == expected_error ? "" : "save: \"" + error + "\"";
    });
    chmod(folder.c_str(), 0755);
    if (!run.ran) {
      GTEST_SKIP() << run.output;
    }
    EXPECT_TRUE(run.passed) << c.what << ": " << run.output;
    EXPECT_EQ(Contents(file), *c.error == '\0' ? "new"
                              : c.file_mode    ? "old"
                                               : "")
        << c.what;
    EXPECT_EQ(run.output.find("not as a new file") != std::string::npos,
              c.in_place)
        << c.what << ": " << run.output;
    if (c.file_mode != 0 && *c.error == '\0') {
      EXPECT_EQ(InodeOf(file) == old_inode, c.in_place) << c.what;
    }
    EXPECT_EQ(FileNamesIn(folder),
              std::vector<std::string>(
                  c.file_mode != 0 || *c.error == '\0' ? 1 : 0, "save.txt"))
        << c.what;
  }
}

TEST_F(OrdinaryUserSaveTest, ASaveInPlaceChecksItsWrites) {
  const std::string folder = MakeCase("shared", 0555, 0666, false);
  const OtherUserRun run = RunAsOrdinaryUserIn(folder, [] {
    std::string error;
    WithFileSizeLimit(1000,
                      [&] { error = SaveError(std::string(100000, 'x')); });
    return error == "could not write save.txt: File too large"
               ? ""
               : "save: \"" + error + "\"";
  });
  chmod(folder.c_str(), 0755);
  if (!run.ran) {
    GTEST_SKIP() << run.output;
  }
  EXPECT_TRUE(run.passed) << run.output;
  EXPECT_NE(run.output.find("not as a new file"), std::string::npos)
      << run.output;
}

TEST_F(OrdinaryUserSaveTest, ASaveInPlaceReservesItsLengthBeforeWriting) {
  // An old file of 8000 bytes in a folder of mode 0555, saved by its owner.
  // `reservation_error`: what the seam makes the reservation fail with (0:
  // the system's own), `lengthened`: whether the failed reservation first
  // lengthens the file, as ext4 keeps what it got; `limit`: a file-size
  // limit.
  constexpr rlim_t kNone = RLIM_INFINITY;
  struct Case {
    const char* what;
    size_t new_size;
    rlim_t limit;
    int reservation_error;
    bool lengthened;
    const char* error;  // Empty: saved.
    bool touched;
    const char* contents;  // "old", "new", or "damaged".
  };
  const Case kCases[] = {
      {"longer", 12000, kNone, 0, false, "", true, "new"},
      {"shorter: cut to its length", 3000, kNone, 0, false, "", true, "new"},
      {"empty", 0, kNone, 0, false, "", true, "new"},
      {"beyond a file-size limit", 12000, 4096, 0, false, "File too large",
       false, "old"},
      {"on a full disk", 12000, kNone, ENOSPC, false, "No space left on device",
       false, "old"},
      {"on a full disk that keeps part of the failed reservation", 12000, kNone,
       ENOSPC, true, "No space left on device", false, "old"},
      {"where room cannot be reserved", 12000, kNone, EOPNOTSUPP, false, "",
       true, "new"},
      {"where room cannot be reserved, beyond a file-size limit", 12000, 4096,
       EOPNOTSUPP, false, "File too large", true, "damaged"},
      {"shorter, beyond a file-size limit below the old length", 6000, 4096, 0,
       false, "File too large", true, "damaged"},
      // The reservation has nothing to do, and the first write fails before
      // a byte changed.
      {"shorter, under a file-size limit of nothing", 100, 0, 0, false,
       "File too large", false, "old"},
  };
  const std::string old_bytes(8000, 'o');
  int index = 0;
  for (const Case& c : kCases) {
    const std::string folder =
        MakeCase("case" + std::to_string(index++), 0755, 0644, false);
    const std::string file = folder + "/save.txt";
    std::ofstream(file) << old_bytes;
    ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
    const std::string new_bytes(c.new_size, 'n');
    const OtherUserRun run = RunAsOrdinaryUserIn(folder, [&] {
      ScopedSystemCallSeam file_system;
      file_system.FailReservations(c.reservation_error, c.lengthened);
      std::string error;
      bool touched = true;
      FileSaveReport report;
      const auto save = [&] {
        try {
          ReplaceFileContents("save.txt", new_bytes, &report);
        } catch (const FileWriteError& e) {
          error = e.reason();
          touched = e.target_touched();
        }
      };
      if (c.limit != kNone) {
        WithFileSizeLimit(c.limit, save);
      } else {
        save();
      }
      if (!report.in_place) return std::string("not saved in place");
      if (error != c.error) return "save: \"" + error + "\"";
      if (touched != c.touched) return "touched: " + std::to_string(touched);
      return std::string();
    });
    chmod(folder.c_str(), 0755);
    if (!run.ran) GTEST_SKIP() << run.output;
    EXPECT_TRUE(run.passed) << c.what << ": " << run.output;
    // Thousands of bytes: said by their count and their first and last.
    const std::string contents = Contents(file);
    const std::string told =
        std::to_string(contents.size()) + " bytes" +
        (contents.empty() ? ""
                          : ", " + contents.substr(0, 1) + "..." +
                                contents.substr(contents.size() - 1));
    if (std::string(c.contents) == "damaged") {
      EXPECT_TRUE(contents != old_bytes && contents != new_bytes)
          << c.what << ": " << told;
    } else {
      EXPECT_TRUE(contents ==
                  (std::string(c.contents) == "old" ? old_bytes : new_bytes))
          << c.what << ": " << told;
    }
    EXPECT_EQ(FileNamesIn(folder), std::vector<std::string>({"save.txt"}))
        << c.what;
  }
}

// Starts a second process that saves `bytes` in place of save.txt, and
// waits until it is about to take the file's lock or has ended. The process
// keeps no descriptor of this one's save; its id is in `other`.
void StartSecondSave(const std::string& bytes, ScopedSystemCallSeam* seam,
                     pid_t* other) {
  int channel[2];
  if (pipe2(channel, O_CLOEXEC) != 0) return;
  *other = fork();
  if (*other == 0) {
    for (int descriptor = 3; descriptor < 1024; ++descriptor) {
      if (descriptor != channel[1]) close(descriptor);
    }
    seam->BeforeNextLock([&] {
      const ssize_t ignored = write(channel[1], "L", 1);
      (void)ignored;
    });
    try {
      ReplaceFileContents("save.txt", bytes);
    } catch (const FileWriteError&) {
      _exit(1);
    }
    _exit(0);
  }
  close(channel[1]);
  char signal;
  while (read(channel[0], &signal, 1) < 0 && errno == EINTR) {
  }
  close(channel[0]);
}

TEST_F(OrdinaryUserSaveTest, OfTwoSavesInPlaceAtOnceOneWinsWhole) {
  // Two processes save one file in place: the first stops after its writes,
  // before its cut, until the second is about to take the file's lock (or,
  // taking none, has saved). Interleaved so, a save that holds no lock
  // leaves the one's bytes cut to the other's length.
  const std::string folder = MakeCase("shared", 0555, 0666, false);
  const std::string kContents[] = {std::string(60000, 'a'),
                                   std::string(40000, 'b')};
  for (int round = 0; round < 10; ++round) {
    const std::string& first = kContents[round % 2];
    const std::string& second = kContents[1 - round % 2];
    const OtherUserRun run = RunAsOrdinaryUserIn(folder, [&] {
      ScopedSystemCallSeam seam;
      pid_t other = -1;
      seam.BeforeNextCut([&] { StartSecondSave(second, &seam, &other); });
      ReplaceFileContents("save.txt", first);
      int status = 0;
      if (other < 0 || waitpid(other, &status, 0) != other) {
        return std::string("no second save");
      }
      return WIFEXITED(status) && WEXITSTATUS(status) == 0
                 ? std::string()
                 : std::string("the second save failed");
    });
    if (!run.ran) GTEST_SKIP() << run.output;
    EXPECT_TRUE(run.passed) << run.output;
    const std::string contents = Contents(folder + "/save.txt");
    EXPECT_TRUE(contents == first || contents == second)
        << "round " << round << ": " << contents.size() << " bytes, "
        << std::count(contents.begin(), contents.end(), '\0') << " of them NUL";
  }
  chmod(folder.c_str(), 0755);
}

TEST_F(OrdinaryUserSaveTest, ASaveInPlaceOnAFullDiskKeepsTheOldFile) {
  ZEPHAL_CONTINUE_IN_OWN_MOUNT_NAMESPACE("no way to make a small disk");
  // A disk of 64 KiB, filled but for what the old file holds, and a folder
  // of mode 0555 on it: the save goes in place, and its longer contents
  // find no room.
  const std::string disk = Path("disk");
  boost::filesystem::create_directories(disk);
  ASSERT_EQ(mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k"), 0)
      << std::strerror(errno);
  const std::string folder = disk + "/shared";
  boost::filesystem::create_directories(folder);
  const std::string old_bytes(20000, 'o');
  std::ofstream(folder + "/save.txt") << old_bytes;
  std::string reason;
  ASSERT_TRUE(GiveToOrdinaryUser(folder + "/save.txt", &reason)) << reason;
  ASSERT_TRUE(GiveToOrdinaryUser(folder, &reason)) << reason;
  ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
  {
    std::ofstream filler(disk + "/filler", std::ios::binary);
    const std::string block(4096, 'f');
    while (filler.write(block.data(), block.size()) && filler.flush()) {
    }
  }
  const OtherUserRun run = RunAsOrdinaryUserIn(folder, [] {
    try {
      ReplaceFileContents("save.txt", std::string(60000, 'n'));
    } catch (const FileWriteError& e) {
      if (e.reason() == "No space left on device" && !e.target_touched()) {
        return std::string();
      }
      return std::string("save: ") + e.what();
    }
    return std::string("saved");
  });
  const bool kept = Contents(folder + "/save.txt") == old_bytes;
  const std::vector<std::string> names = FileNamesIn(folder);
  umount2(disk.c_str(), MNT_DETACH);
  if (!run.ran) GTEST_SKIP() << run.output;
  EXPECT_TRUE(run.passed) << run.output;
  EXPECT_TRUE(kept);
  EXPECT_EQ(names, std::vector<std::string>({"save.txt"}));
}

TEST_F(OrdinaryUserSaveTest, AnotherUsersLinkInASharedFolderIsNotFollowed) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "only root may make a link of another user";
  }
  // shared/Config.txt leads to the saver's private home/settings; who made
  // the link, and how the folder holding it is shared, decide whether a
  // save of shared/Config.txt may follow it.
  constexpr uid_t kPlanter = 4321;
  struct Case {
    const char* what;
    mode_t shared_mode;
    uid_t link_owner;  // 0: root, the folder's owner; 1: the saver.
    const char* target;
    bool followed;
  };
  const Case kCases[] = {
      {"another user's link in a sticky folder everyone may write", 01777,
       kPlanter, "../home/settings", false},
      {"another user's link to a missing file there", 01777, kPlanter,
       "../home/missing", false},
      {"the saver's own link there", 01777, 1, "../home/settings", true},
      {"the folder owner's link there", 01777, 0, "../home/settings", true},
      {"another user's link in a folder that is not sticky", 0777, kPlanter,
       "../home/settings", true},
  };
  int index = 0;
  for (const Case& c : kCases) {
    const std::string folder =
        MakeCase("case" + std::to_string(index++), 0755, 0, true);
    const std::string home = folder + "/home";
    boost::filesystem::create_directories(home);
    std::ofstream(home + "/settings") << "private";
    std::string reason;
    ASSERT_TRUE(GiveToOrdinaryUser(home + "/settings", &reason)) << reason;
    ASSERT_TRUE(GiveToOrdinaryUser(home, &reason)) << reason;
    const std::string shared = folder + "/shared";
    boost::filesystem::create_directories(shared);
    ASSERT_EQ(chmod(shared.c_str(), c.shared_mode), 0);
    const std::string link = shared + "/Config.txt";
    boost::filesystem::create_symlink(c.target, link);
    const uid_t owner = c.link_owner == 1 ? OrdinaryUserId() : c.link_owner;
    ASSERT_EQ(lchown(link.c_str(), owner, owner), 0);
    const OtherUserRun run = RunAsOrdinaryUserIn(folder, [&] {
      std::string error;
      try {
        ReplaceFileContents("shared/Config.txt", "planted");
      } catch (const FileWriteError& e) {
        error = e.what();
      }
      const std::string refusal =
          "could not write shared/Config.txt: Permission denied "
          "(shared/Config.txt is another user's link in a folder everyone "
          "may write, which is not followed)";
      return error == (c.followed ? "" : refusal) ? std::string()
                                                  : "save: \"" + error + "\"";
    });
    if (!run.ran) GTEST_SKIP() << run.output;
    EXPECT_TRUE(run.passed) << c.what << ": " << run.output;
    EXPECT_TRUE(boost::filesystem::is_symlink(link)) << c.what;
    const bool to_settings = std::string(c.target) == "../home/settings";
    EXPECT_EQ(Contents(home + "/settings"),
              c.followed && to_settings ? "planted" : "private")
        << c.what;
    EXPECT_EQ(boost::filesystem::exists(home + "/missing"),
              c.followed && !to_settings)
        << c.what;
  }
}

}  // namespace
}  // namespace zephal
