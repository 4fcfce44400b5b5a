#include "util/file_writing.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/filesystem.hpp>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "util/device_node_test_helpers.h"
#include "util/fifo_test_helpers.h"
#include "util/other_user_test_helpers.h"
#include "util/system_call_seam.h"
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

TEST_F(FileWritingTest, AFullDiskNamesTheFileAndTheReason) {
  ZEPHAL_CONTINUE_IN_OWN_MOUNT_NAMESPACE("no way to make a full disk");
  const std::string disk = Path("disk");
  boost::filesystem::create_directories(disk);
  std::string reason;
  ASSERT_TRUE(MountFullDisk(disk, &reason)) << reason;
  // A short write hides in the stream's buffer until the flush, a long one
  // fails at once.
  for (const size_t size : {size_t{1}, size_t{1} << 20}) {
    EXPECT_EQ(WriteError(disk + "/out.bin", std::string(size, 'x')),
              "could not write " + disk + "/out.bin: No space left on device")
        << size;
  }
  UnmountReadOnly(disk);
}

TEST_F(FileWritingTest, WhatIsNoFileIsNeitherWrittenNorReplaced) {
  // Without a reader, the open of a FIFO for writing would wait; the guard
  // ends such a wait. The device is the test's own, behind a link.
  PlantedFifo fifo(Path("fifo.txt"));
  ASSERT_TRUE(fifo.made());
  std::string no_device;
  const bool device_made = MakeDeviceNodeOfNoDevice(Path("device"), &no_device);
  if (!device_made) std::cout << no_device << std::endl;
  boost::filesystem::create_symlink("device", Path("device.txt"));
  boost::filesystem::create_directories(folder_ / "folder.txt");
  struct Case {
    const char* name;
    const char* reason;
  };
  const Case kCases[] = {
      {"fifo.txt", "it is a FIFO (named pipe), not a file"},
      {"device.txt", "it is a character device, not a file"},
      {"folder.txt", "it is a folder, not a file"},
  };
  const std::function<void(const std::string&)> kWriters[] = {
      [](const std::string& path) { WriteFileContents(path, "x"); },
      [](const std::string& path) { ReplaceFileContents(path, "x"); },
  };
  for (const auto& write : kWriters) {
    for (const Case& c : kCases) {
      if (!device_made && std::string(c.name) == "device.txt") continue;
      const std::string path = Path(c.name);
      try {
        write(path);
        ADD_FAILURE() << "written: " << c.name;
      } catch (const FileWriteError& e) {
        EXPECT_EQ(e.what(), "could not write " + path + ": " + c.reason);
        EXPECT_FALSE(e.target_touched()) << c.name;
      }
    }
  }
  EXPECT_FALSE(fifo.guard_opened()) << "an open waited for the FIFO";
  EXPECT_EQ(boost::filesystem::status(Path("fifo.txt")).type(),
            boost::filesystem::fifo_file);
  EXPECT_TRUE(boost::filesystem::is_symlink(Path("device.txt")));
  struct stat device;
  EXPECT_TRUE(!device_made || (lstat(Path("device").c_str(), &device) == 0 &&
                               S_ISCHR(device.st_mode)))
      << "the device was replaced";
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
        EXPECT_FALSE(e.target_touched()) << size;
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
    int open_error;
    int sync_error;
    const char* reason;  // Empty: saved.
  };
  // A file system that cannot flush a folder (EINVAL), or a folder the
  // saver may not read, keeps the save; a failed flush, or a folder that
  // cannot be opened for another reason, does not, although the new content
  // is in place.
  const Case kCases[] = {{0, 0, ""},
                         {0, EINVAL, ""},
                         {0, EIO, "Input/output error"},
                         {EACCES, 0, ""},
                         {EPERM, 0, ""},
                         {EMFILE, 0, "Too many open files"},
                         {EIO, 0, "Input/output error"}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::to_string(c.open_error) + " " +
                 std::to_string(c.sync_error));
    const std::string path = Write("save.txt", "old");
    ScopedSystemCallSeam file_system;
    file_system.FailFolderOpens(c.open_error);
    file_system.FailFolderSyncs(c.sync_error);
    std::string message;
    try {
      ReplaceFileContents(path, "new");
    } catch (const FileWriteError& e) {
      message = e.what();
      EXPECT_TRUE(e.target_touched()) << "the rename is done";
    }
    EXPECT_EQ(file_system.folder_syncs(), c.open_error == 0 ? 1 : 0);
    EXPECT_EQ(message, *c.reason == '\0'
                           ? ""
                           : "could not write " + path + ": " + c.reason);
    EXPECT_EQ(Contents(path), "new");
  }
}

TEST_F(FileWritingTest, AnInterruptedCloseHasClosedTheSavedFile) {
  struct Case {
    int close_error;
    const char* reason;  // Empty: saved.
  };
  // Linux closes the file before it reports a close interrupted by a
  // signal; any other failed close ends the save.
  const Case kCases[] = {{EINTR, ""}, {EIO, "Input/output error"}};
  for (const Case& c : kCases) {
    const std::string path = Write("save.txt", "old");
    ScopedSystemCallSeam file_system;
    file_system.ReportErrorAfterClosingFiles(c.close_error);
    std::string message;
    try {
      ReplaceFileContents(path, "new");
    } catch (const FileWriteError& e) {
      message = e.what();
      EXPECT_FALSE(e.target_touched());
    }
    EXPECT_EQ(message, *c.reason == '\0'
                           ? ""
                           : "could not write " + path + ": " + c.reason);
    EXPECT_EQ(Contents(path), *c.reason == '\0' ? "new" : "old");
    EXPECT_EQ(FileNamesIn(folder_), std::vector<std::string>({"save.txt"}));
  }
}

TEST_F(FileWritingTest, TheNewFilesNameIsTakenByNoOneInAdvance) {
  // A sticky folder everyone may write, where another user made every name
  // a save of this process could have guessed from its process id.
  const std::string folder = Path("shared");
  boost::filesystem::create_directories(folder);
  ASSERT_EQ(chmod(folder.c_str(), 01777), 0);
  const std::string path = folder + "/p.prj";
  const std::string taken = folder + "/.p.prj.saving-";
  for (int k = 0; k < 5000; ++k) {
    const std::string name =
        taken + std::to_string(getpid()) + "-" + std::to_string(k);
    std::ofstream(name).flush();
    if (geteuid() == 0) {
      ASSERT_EQ(chown(name.c_str(), kOtherUserId, kOtherGroupId), 0);
    }
  }
  // A new file gets what the umask leaves, as any new file of the user.
  const mode_t old_umask = umask(002);
  EXPECT_NO_THROW(ReplaceFileContents(path, "new"));
  umask(old_umask);
  EXPECT_EQ(Contents(path), "new");
  struct stat status;
  ASSERT_EQ(stat(path.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0664u);
  EXPECT_EQ(FileNamesIn(folder).size(), 5001u);

  // Where every name drawn is taken, the message names the taken name, not
  // the file saved.
  ScopedSystemCallSeam file_system;
  file_system.RepeatRandomBytes(true);
  std::ofstream(taken + "AAAAAAAAAAAA").flush();
  std::string message;
  try {
    ReplaceFileContents(path, "newer");
  } catch (const FileWriteError& e) {
    message = e.what();
  }
  EXPECT_EQ(message, "could not write " + path +
                         ": cannot make its new file beside it: every name "
                         "tried was taken, the last " +
                         taken + "AAAAAAAAAAAA (File exists)");
  EXPECT_EQ(Contents(path), "new");
}

TEST_F(FileWritingTest, PermissionsThatCannotBeKeptFailTheSave) {
  // A file system that refuses every change of permissions but makes files
  // as asked. A file that replaces another is made owner-only: a private
  // file saves, while one others may read would not be readable by them
  // again, and its save fails.
  struct Case {
    mode_t mode;
    const char* error;  // Empty: saved.
  };
  const Case kCases[] = {
      {0600, ""},
      {0644, "cannot keep its permissions (Operation not permitted)"},
  };
  const mode_t old_umask = umask(022);
  for (const Case& c : kCases) {
    ScopedSystemCallSeam file_system;
    file_system.FailPermissionChanges(EPERM);
    const std::string path = Write("save.txt", "old");
    ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
    std::string message;
    try {
      ReplaceFileContents(path, "new");
    } catch (const FileWriteError& e) {
      message = e.what();
      EXPECT_FALSE(e.target_touched());
    }
    struct stat status;
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, c.mode);
    EXPECT_EQ(message, *c.error == '\0'
                           ? ""
                           : "could not write " + path + ": " + c.error);
    EXPECT_EQ(Contents(path), *c.error == '\0' ? "new" : "old");
    EXPECT_EQ(FileNamesIn(folder_), std::vector<std::string>({"save.txt"}));
  }
  umask(old_umask);
}

TEST_F(FileWritingTest, TheNewFileIsNeverMoreOpenThanTheFileItEndsAs) {
  // Under no umask a file made with mode 0666 could be read by anyone until
  // its permissions were narrowed; the seam looks at each file as it is
  // made. Root's save of another user's file gives it to that user only
  // after the file is made, so it is made readable by root alone.
  struct Case {
    const char* what;
    mode_t old_mode;  // 0: no file yet.
    bool others;      // The file is another user's.
    mode_t made;
  };
  const Case kCases[] = {
      {"a private file", 0600, false, 0600},
      {"a file its group may read", 0640, false, 0600},
      {"another user's private file", 0600, true, 0600},
      {"a file everyone may read and write", 0666, false, 0600},
      {"no file yet", 0, false, 0666},
  };
  const mode_t old_umask = umask(0);
  for (const Case& c : kCases) {
    if (c.others && geteuid() != 0) continue;
    const std::string path = Path("save.txt");
    boost::filesystem::remove(path);
    if (c.old_mode != 0) {
      Write("save.txt", "old");
      ASSERT_EQ(chmod(path.c_str(), c.old_mode), 0);
      if (c.others) {
        ASSERT_EQ(chown(path.c_str(), kOtherUserId, kOtherGroupId), 0);
      }
    }
    ScopedSystemCallSeam file_system;
    ReplaceFileContents(path, "new");
    EXPECT_EQ(file_system.created_modes(), std::vector<mode_t>({c.made}))
        << c.what;
    struct stat status;
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, c.old_mode != 0 ? c.old_mode : 0666)
        << c.what;
    EXPECT_EQ(status.st_uid, c.others ? kOtherUserId : geteuid()) << c.what;
  }
  umask(old_umask);
}

TEST_F(FileWritingTest, ALinkPutInTheFilesPlaceAfterTheWalkIsNotFollowed) {
  // The seam refuses the new file, as a folder of mode 0555 refuses it to a
  // user, so the save goes in place; between the walk and the open, a link
  // to another file takes the file's place.
  const std::string path = Write("save.txt", "old");
  const std::string other = Write("other.txt", "another file");
  ScopedSystemCallSeam file_system;
  file_system.FailFileCreations(EACCES);
  file_system.BeforeNextOpenForWriting([&] {
    boost::filesystem::create_symlink("other.txt", Path("swap"));
    boost::filesystem::rename(Path("swap"), path);
  });
  std::string message;
  try {
    ReplaceFileContents(path, "new");
  } catch (const FileWriteError& e) {
    message = e.what();
    EXPECT_FALSE(e.target_touched());
  }
  EXPECT_EQ(message,
            "could not write " + path + ": Too many levels of symbolic links");
  EXPECT_EQ(Contents(other), "another file");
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
