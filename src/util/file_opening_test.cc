#include "util/file_opening.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <boost/filesystem.hpp>
#include <cstring>
#include <functional>
#include <iostream>
#include <string>

#include "util/device_node_test_helpers.h"
#include "util/fifo_test_helpers.h"
#include "util/other_user_test_helpers.h"
#include "util/system_call_seam.h"
#include "util/temp_folder_test_fixture.h"

namespace zephal {
namespace {

namespace fs = boost::filesystem;

using FileOpeningTest = TempFolderTest;

struct Opener {
  const char* what;
  std::function<int(const std::string&, std::string*)> open;
};
const Opener kOpeners[] = {{"read", OpenFileToRead},
                           {"write", OpenFileToWrite},
                           {"append", OpenFileToAppend}};

// What an opener gave: empty for a descriptor (closed again), else the
// reason.
std::string OpenError(const Opener& opener, const std::string& path) {
  std::string reason;
  const int descriptor = opener.open(path, &reason);
  if (descriptor < 0) return reason.empty() ? "no reason" : reason;
  close(descriptor);
  return "";
}

// A socket bound at `path`, as a server leaves one; -1 when it cannot be.
int BindSocket(const std::string& path) {
  const int descriptor = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  if (descriptor < 0 || path.size() >= sizeof(address.sun_path)) return -1;
  std::strcpy(address.sun_path, path.c_str());
  if (bind(descriptor, reinterpret_cast<sockaddr*>(&address),
           sizeof(address)) != 0) {
    close(descriptor);
    return -1;
  }
  return descriptor;
}

TEST_F(FileOpeningTest, OnlyARegularFileIsOpenedAndNoOpenWaits) {
  // Without a writer, a FIFO's open for reading would wait, and without a
  // reader its open for writing; the guard ends such a wait.
  PlantedFifo fifo(Path("fifo"));
  ASSERT_TRUE(fifo.made());
  fs::create_symlink("fifo", Path("link-to-fifo"));
  std::string no_device;
  const bool device_made = MakeDeviceNodeOfNoDevice(Path("node"), &no_device);
  if (!device_made) std::cout << no_device << std::endl;
  fs::create_symlink("node", Path("device"));
  fs::create_directories(folder_ / "folder");
  const int socket = BindSocket(Path("socket"));
  ASSERT_GE(socket, 0) << std::strerror(errno);
  struct Case {
    const char* name;
    const char* reason;
  };
  const Case kCases[] = {
      {"fifo", "it is a FIFO (named pipe), not a file"},
      {"link-to-fifo", "it is a FIFO (named pipe), not a file"},
      {"device", "it is a character device, not a file"},
      {"folder", "it is a folder, not a file"},
      {"folder/", "it is a folder, not a file"},
      {"socket", "it is a socket, not a file"},
  };
  for (const Opener& opener : kOpeners) {
    for (const Case& c : kCases) {
      if (!device_made && std::string(c.name) == "device") continue;
      EXPECT_EQ(OpenError(opener, Path(c.name)), c.reason)
          << opener.what << " " << c.name;
    }
  }
  close(socket);
  EXPECT_FALSE(fifo.guard_opened()) << "an open waited for the FIFO";
  EXPECT_EQ(fs::status(Path("fifo")).type(), fs::fifo_file);
}

TEST_F(FileOpeningTest,
       AFifoPutAtTheNameAfterTheWalkIsNeitherWaitedForNorUsed) {
  // Between the walk and the open, a FIFO takes the file's place: without
  // a reader its open for writing would wait (the guard ends such a wait),
  // with one it would open, and only the look at what was opened refuses
  // it.
  for (const bool reader : {false, true}) {
    SCOPED_TRACE(reader ? "with a reader" : "without a reader");
    const std::string name = reader ? "read" : "unread";
    const std::string path = Write(name + ".txt", "old");
    PlantedFifo fifo(Path(name + ".fifo"));
    ASSERT_TRUE(fifo.made());
    const int reading =
        reader ? open(Path(name + ".fifo").c_str(), O_RDONLY | O_NONBLOCK) : -1;
    WalkedPath walked;
    std::string reason;
    ASSERT_TRUE(WalkToFile(path, &walked, &reason)) << reason;
    ScopedSystemCallSeam seam;
    seam.BeforeNextOpenForWriting([&] {
      ASSERT_EQ(link(Path(name + ".fifo").c_str(), Path("swap").c_str()), 0);
      ASSERT_EQ(rename(Path("swap").c_str(), path.c_str()), 0);
    });
    const int descriptor = OpenWalkedFile(walked, O_WRONLY, &reason);
    EXPECT_EQ(descriptor, -1);
    if (descriptor >= 0) close(descriptor);
    EXPECT_EQ(reason, "it is a FIFO (named pipe), not a file");
    EXPECT_FALSE(fifo.guard_opened()) << "the open waited for the FIFO";
    if (reading >= 0) close(reading);
  }
}

TEST_F(FileOpeningTest, AnotherUsersFilePutAtTheNameAfterTheWalkIsNotWritten) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "only root may make a file of another user";
  }
  // In a folder everyone may write, root's own file is walked to; before
  // the open a third user's file takes its place. The kernel's rule of
  // such folders binds root too.
  fs::create_directories(folder_ / "shared");
  ASSERT_EQ(chmod(Path("shared").c_str(), 01777), 0);
  const std::string path = Write("shared/AABB1.txt", "own");
  const std::string planted = Write("shared/planted", "0 0 0 9 9 9");
  ASSERT_EQ(chown(planted.c_str(), kThirdUserId, kThirdUserId), 0);
  WalkedPath walked;
  std::string reason;
  ASSERT_TRUE(WalkToFile(path, &walked, &reason)) << reason;
  ScopedSystemCallSeam seam;
  seam.BeforeNextOpenForWriting(
      [&] { ASSERT_EQ(rename(planted.c_str(), path.c_str()), 0); });
  const int descriptor = OpenWalkedFile(walked, O_WRONLY | O_TRUNC, &reason);
  EXPECT_EQ(descriptor, -1);
  if (descriptor >= 0) close(descriptor);
  EXPECT_EQ(reason, "Permission denied (" + path + " is a file of " +
                        UserAsNamed(kThirdUserId) +
                        " in a folder everyone may write, where only its "
                        "owner or the folder's owner may write it)");
  EXPECT_EQ(Contents(path), "0 0 0 9 9 9") << "cut before the refusal";
}

TEST_F(FileOpeningTest, AnotherUsersFileIsNotWrittenWhereItsFolderIsUnknown) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "only root may make a file of another user";
  }
  // A third user's file in a folder everyone may write, whose status
  // cannot be read after the walk (over NFS, another client removed it):
  // whether the rule lets the file be written is unknown.
  fs::create_directories(folder_ / "shared");
  ASSERT_EQ(chmod(Path("shared").c_str(), 01777), 0);
  const std::string path = Write("shared/AABB1.txt", "0 0 0 9 9 9");
  ASSERT_EQ(chown(path.c_str(), kThirdUserId, kThirdUserId), 0);
  WalkedPath walked;
  std::string reason;
  ASSERT_TRUE(WalkToFile(path, &walked, &reason)) << reason;
  ScopedSystemCallSeam file_system;
  file_system.FailFolderStatuses(ESTALE);
  EXPECT_FALSE(MayReplaceWalkedFile(walked, &reason));
  EXPECT_EQ(reason, "Stale file handle");
  reason.clear();
  const int descriptor = OpenWalkedFile(walked, O_WRONLY | O_TRUNC, &reason);
  EXPECT_EQ(descriptor, -1);
  if (descriptor >= 0) close(descriptor);
  EXPECT_EQ(errno, ESTALE);
  EXPECT_EQ(reason, "Stale file handle");
  EXPECT_EQ(Contents(path), "0 0 0 9 9 9");
}

TEST_F(FileOpeningTest, AFileIsReadWrittenFromItsStartOrAppendedTo) {
  const std::string path = Write("file.txt", "old");
  std::string reason;
  const auto write = [&](int descriptor, const char* text) {
    ASSERT_GE(descriptor, 0) << reason;
    // The open did not wait; what follows does as for any file.
    EXPECT_EQ(fcntl(descriptor, F_GETFL) & O_NONBLOCK, 0);
    ASSERT_EQ(::write(descriptor, text, std::strlen(text)),
              static_cast<ssize_t>(std::strlen(text)));
    close(descriptor);
  };
  write(OpenFileToAppend(path, &reason), " more");
  EXPECT_EQ(Contents(path), "old more");
  write(OpenFileToWrite(path, &reason), "new");
  EXPECT_EQ(Contents(path), "new");
  const int descriptor = OpenFileToRead(path, &reason);
  ASSERT_GE(descriptor, 0) << reason;
  EXPECT_EQ(fcntl(descriptor, F_GETFL) & O_NONBLOCK, 0);
  FileInputStream stream(descriptor);
  std::string word;
  EXPECT_TRUE(stream >> word);
  EXPECT_EQ(word, "new");

  EXPECT_EQ(OpenFileToRead(Path("missing"), &reason), -1);
  EXPECT_EQ(reason, "No such file or directory");
}

TEST_F(FileOpeningTest, ANewFileIsMadeAsTheUmaskSays) {
  for (const mode_t mask : {mode_t{0}, mode_t{022}, mode_t{077}}) {
    for (const Opener& opener : {kOpeners[1], kOpeners[2]}) {
      const std::string path = Path("new.txt");
      fs::remove(path);
      const mode_t old_mask = umask(mask);
      const std::string error = OpenError(opener, path);
      umask(old_mask);
      EXPECT_EQ(error, "") << opener.what;
      struct stat status;
      ASSERT_EQ(stat(path.c_str(), &status), 0);
      EXPECT_EQ(status.st_mode & 07777, 0666 & ~mask)
          << opener.what << " " << mask;
    }
  }
}

TEST_F(FileOpeningTest, AnotherUsersLinkInAStickyFolderLeadsNoOpenerAstray) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "only root may make a link of another user";
  }
  // The ordinary user's private file, and a link to it that a third user
  // planted in a folder everyone may write.
  fs::create_directories(folder_ / "shared");
  ASSERT_EQ(chmod(Path("shared").c_str(), 01777), 0);
  const std::string secret = Write("secret", "private");
  std::string reason;
  ASSERT_TRUE(MakePrivateFileOfOrdinaryUser(secret, &reason)) << reason;
  ASSERT_TRUE(
      PlantLinkOfThirdUser("../secret", Path("shared/AABB1.txt"), &reason))
      << reason;
  const OtherUserRun run = RunAsOrdinaryUserIn(folder_.string(), [] {
    for (const Opener& opener : kOpeners) {
      const std::string error = OpenError(opener, "shared/AABB1.txt");
      if (error != PlantedLinkRefusal("shared/AABB1.txt")) {
        return std::string(opener.what) + ": \"" + error + "\"";
      }
    }
    return std::string();
  });
  if (!run.ran) GTEST_SKIP() << run.output;
  EXPECT_TRUE(run.passed) << run.output;
  EXPECT_EQ(Contents(secret), "private");
}

}  // namespace
}  // namespace zephal
