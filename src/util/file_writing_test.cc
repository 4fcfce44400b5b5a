#include "util/file_writing.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <boost/filesystem.hpp>
#include <cerrno>
#include <fstream>
#include <string>
#include <vector>

#include "util/file_system_seam.h"
#include "util/other_user_test_helpers.h"
#include "util/temp_folder_test_fixture.h"
#include "util/write_failure_test_helpers.h"

namespace zephal {
namespace {

class FileWritingTest : public TempFolderTest {};

// The message a failed write gives: the file and the system's reason.
std::string WriteError(const std::string& path, const std::string& bytes) {
  try {
    WriteFileContents(path, bytes);
  } catch (const FileWriteError& e) {
    EXPECT_EQ(e.path(), path);
    return e.what();
  }
  return "";
}

TEST_F(FileWritingTest, WrittenBytesArriveWhole) {
  const std::string bytes("a\0b\r\n", 5);
  WriteFileContents(Path("out.bin"), bytes);
  EXPECT_EQ(Contents(Path("out.bin")), bytes);
  WriteFileContents(Path("out.bin"), "c");
  EXPECT_EQ(Contents(Path("out.bin")), "c") << "truncated";
}

TEST_F(FileWritingTest, AFullDeviceNamesTheFileAndTheReason) {
  // Every write to /dev/full fails as on a full disk; a short write hides in
  // the stream's buffer until the flush, a long one fails at once.
  for (const size_t size : {size_t{1}, size_t{1} << 20}) {
    EXPECT_EQ(WriteError("/dev/full", std::string(size, 'x')),
              "could not write /dev/full: No space left on device")
        << size;
  }
}

TEST_F(FileWritingTest, AFileThatCannotBeMadeNamesTheFileAndTheReason) {
  EXPECT_EQ(WriteError(Path("missing/out.txt"), "x"),
            "could not write " + Path("missing/out.txt") +
                ": No such file or directory");
}

TEST_F(FileWritingTest, AFileSizeLimitIsAFailedWrite) {
  // What a file-size limit does to a process that ignores SIGXFSZ, as the
  // engine does.
  std::string message;
  WithFileSizeLimit(1000, [&] {
    message = WriteError(Path("big.bin"), std::string(100000, 'x'));
  });
  EXPECT_EQ(message, "could not write " + Path("big.bin") + ": File too large");
}

std::vector<std::string> FileNamesIn(const boost::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : boost::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(FileWritingTest, AReplacedFileHoldsTheNewBytesAndItsPermissions) {
  const std::string path = Write("save.txt", "old content");
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  const std::string bytes("a\0b\r\n", 5);
  ReplaceFileContents(path, bytes);
  EXPECT_EQ(Contents(path), bytes);
  struct stat status;
  ASSERT_EQ(stat(path.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0640u);
  ReplaceFileContents(Path("new.txt"), "");
  EXPECT_EQ(Contents(Path("new.txt")), "");
  EXPECT_EQ(FileNamesIn(folder_),
            std::vector<std::string>({"new.txt", "save.txt"}));
}

TEST_F(FileWritingTest, AReplacedLinkStaysALinkToTheNewBytes) {
  const std::string target = Write("target.txt", "old");
  boost::filesystem::create_symlink(target, Path("link.txt"));
  ReplaceFileContents(Path("link.txt"), "new");
  EXPECT_TRUE(boost::filesystem::is_symlink(Path("link.txt")));
  EXPECT_EQ(Contents(target), "new");
}

TEST_F(FileWritingTest, AFailedReplaceKeepsTheOldFileAndLeavesNothingElse) {
  const std::string path = Write("save.txt", "old content");
  std::string message;
  // Short content fails at the limit too: the write is checked, not the
  // stream's buffer.
  for (const size_t size : {size_t{2000}, size_t{100000}}) {
    WithFileSizeLimit(1000, [&] {
      try {
        ReplaceFileContents(path, std::string(size, 'x'));
      } catch (const FileWriteError& e) {
        message = e.what();
      }
    });
    EXPECT_EQ(message, "could not write " + path + ": File too large") << size;
    EXPECT_EQ(Contents(path), "old content");
    EXPECT_EQ(FileNamesIn(folder_), std::vector<std::string>({"save.txt"}));
  }
  EXPECT_THROW(ReplaceFileContents(Path("missing/out.txt"), "x"),
               FileWriteError);
}

TEST_F(FileWritingTest, ALinkChainStaysAndItsEndIsReplacedOrMade) {
  namespace fs = boost::filesystem;
  fs::create_directories(folder_ / "links");
  const std::string target = Write("target.txt", "old");
  fs::create_symlink("../target.txt", folder_ / "links" / "relative.txt");
  fs::create_symlink("relative.txt", folder_ / "links" / "chain.txt");
  fs::create_symlink("missing.txt", Path("dangling.txt"));
  fs::create_symlink("loop-b.txt", Path("loop-a.txt"));
  fs::create_symlink("loop-a.txt", Path("loop-b.txt"));
  struct Case {
    std::string link;
    std::string end;  // Empty: refused with `reason`.
    std::string reason;
  };
  const Case kCases[] = {
      {Path("links/relative.txt"), target, ""},
      {Path("links/chain.txt"), target, ""},
      {Path("dangling.txt"), Path("missing.txt"), ""},
      {Path("loop-a.txt"), "", "Too many levels of symbolic links"},
  };
  for (const Case& c : kCases) {
    std::string message;
    try {
      ReplaceFileContents(c.link, "new " + c.link);
    } catch (const FileWriteError& e) {
      message = e.what();
    }
    EXPECT_TRUE(fs::is_symlink(c.link)) << c.link;
    if (c.end.empty()) {
      EXPECT_EQ(message, "could not write " + c.link + ": " + c.reason);
    } else {
      EXPECT_EQ(message, "") << c.link;
      EXPECT_EQ(Contents(c.end), "new " + c.link);
    }
  }
  EXPECT_TRUE(fs::is_symlink(Path("loop-b.txt")));
  EXPECT_EQ(FileNamesIn(folder_ / "links"),
            std::vector<std::string>({"chain.txt", "relative.txt"}));
  EXPECT_EQ(
      FileNamesIn(folder_),
      std::vector<std::string>({"dangling.txt", "links", "loop-a.txt",
                                "loop-b.txt", "missing.txt", "target.txt"}));
}

TEST_F(FileWritingTest, TheFolderIsFlushedAfterTheRenameWhereItCanBe) {
  struct Case {
    int sync_error;
    const char* reason;  // Empty: saved.
  };
  // A file system that cannot flush a folder (EINVAL) keeps the save; a
  // failed flush does not, although the new content is in place.
  const Case kCases[] = {{0, ""}, {EINVAL, ""}, {EIO, "Input/output error"}};
  for (const Case& c : kCases) {
    const std::string path = Write("save.txt", "old");
    ScopedFileSystemSeam file_system;
    file_system.FailFolderSyncs(c.sync_error);
    std::string message;
    try {
      ReplaceFileContents(path, "new");
    } catch (const FileWriteError& e) {
      message = e.what();
    }
    EXPECT_EQ(file_system.folder_syncs(), 1) << c.sync_error;
    EXPECT_EQ(message, *c.reason == '\0'
                           ? ""
                           : "could not write " + path + ": " + c.reason);
    EXPECT_EQ(Contents(path), "new");
  }
}

TEST_F(FileWritingTest, PermissionsThatCannotBeKeptFailTheSave) {
  // A file system that refuses every change of permissions; new files get
  // 0644 under umask 022. A private file would become readable by others,
  // while one of mode 0644 already has what it keeps.
  const mode_t old_umask = umask(022);
  ScopedFileSystemSeam file_system;
  file_system.FailPermissionChanges(EPERM);
  for (const mode_t mode : {mode_t{0600}, mode_t{0644}}) {
    const std::string path = Write("save.txt", "old");
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
    std::string message;
    try {
      ReplaceFileContents(path, "new");
    } catch (const FileWriteError& e) {
      message = e.what();
    }
    struct stat status;
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, mode);
    if (mode == 0600) {
      EXPECT_EQ(message, "could not write " + path +
                             ": cannot keep its permissions (Operation not "
                             "permitted)");
      EXPECT_EQ(Contents(path), "old");
    } else {
      EXPECT_EQ(message, "");
      EXPECT_EQ(Contents(path), "new");
    }
    EXPECT_EQ(FileNamesIn(folder_), std::vector<std::string>({"save.txt"}));
  }
  umask(old_umask);
}

TEST_F(FileWritingTest, TheOwnerAndGroupStayWhereTheSaverMayKeepThem) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "only root may give a file to another user";
  }
  const std::string path = Write("save.txt", "old");
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  ASSERT_EQ(chown(path.c_str(), kOtherUserId, kOtherGroupId), 0);
  ReplaceFileContents(path, "new");
  struct stat status;
  ASSERT_EQ(stat(path.c_str(), &status), 0);
  EXPECT_EQ(status.st_uid, kOtherUserId);
  EXPECT_EQ(status.st_gid, kOtherGroupId);
  EXPECT_EQ(status.st_mode & 07777, 0640u);
  EXPECT_EQ(Contents(path), "new");
}

// The saves of an ordinary user: the file's permission decides whether it
// may be saved, the folder's only how.
class OrdinaryUserSaveTest : public FileWritingTest {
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
      {"another user's writable file in a sticky folder everyone may write",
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

TEST_F(FileWritingTest, AFolderThatRefusesNewFilesIsFound) {
  std::string reason;
  EXPECT_TRUE(FolderAcceptsNewFiles(folder_.string(), &reason));
  EXPECT_TRUE(FolderAcceptsNewFiles(folder_.string() + "/", &reason));
  EXPECT_TRUE(boost::filesystem::is_empty(folder_)) << "the probe is removed";

  int error = 0;
  EXPECT_FALSE(FolderAcceptsNewFiles(Path("missing"), &reason, 0, &error));
  EXPECT_EQ(reason, "No such file or directory");
  EXPECT_EQ(error, ENOENT);

  // Permission bits stop everyone but root: an ordinary user meets them.
  ASSERT_EQ(chmod(folder_.c_str(), 0555), 0);
  const OtherUserRun run = RunAsOrdinaryUserIn(folder_.string(), [] {
    std::string refusal;
    if (FolderAcceptsNewFiles(".", &refusal)) return std::string("accepted");
    return refusal == "Permission denied" ? std::string()
                                          : "refused: " + refusal;
  });
  chmod(folder_.c_str(), 0755);
  if (!run.ran) GTEST_SKIP() << run.output;
  EXPECT_TRUE(run.passed) << run.output;
}

TEST_F(FileWritingTest, AProbeOfSomeKilobytesMeetsAFullDisk) {
  // The file-size limit stands for a full disk: an empty file still fits.
  std::string reason;
  bool empty_accepted = false;
  bool probe_accepted = true;
  int error = 0;
  WithFileSizeLimit(1000, [&] {
    empty_accepted = FolderAcceptsNewFiles(folder_.string(), &reason);
    probe_accepted =
        FolderAcceptsNewFiles(folder_.string(), &reason, 16384, &error);
  });
  EXPECT_TRUE(empty_accepted);
  EXPECT_FALSE(probe_accepted);
  EXPECT_EQ(reason, "File too large");
  EXPECT_EQ(error, EFBIG);
  EXPECT_TRUE(FolderAcceptsNewFiles(folder_.string(), &reason, 16384));
  EXPECT_TRUE(boost::filesystem::is_empty(folder_)) << "the probes are removed";
}

}  // namespace
}  // namespace zephal
