#include "util/file_writing.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <boost/filesystem.hpp>
#include <string>
#include <vector>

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

TEST_F(FileWritingTest, AFolderThatRefusesNewFilesIsFound) {
  std::string reason;
  EXPECT_TRUE(FolderAcceptsNewFiles(folder_.string(), &reason));
  EXPECT_TRUE(FolderAcceptsNewFiles(folder_.string() + "/", &reason));
  EXPECT_TRUE(boost::filesystem::is_empty(folder_)) << "the probe is removed";

  EXPECT_FALSE(FolderAcceptsNewFiles(Path("missing"), &reason));
  EXPECT_EQ(reason, "No such file or directory");

  if (geteuid() == 0) {
    GTEST_SKIP() << "running as root, whom permission bits do not stop; "
                    "the engine's tests cover a read-only mount";
  }
  ASSERT_EQ(chmod(folder_.c_str(), 0555), 0);
  const bool accepted = FolderAcceptsNewFiles(folder_.string(), &reason);
  chmod(folder_.c_str(), 0755);
  EXPECT_FALSE(accepted);
  EXPECT_EQ(reason, "Permission denied");
}

}  // namespace
}  // namespace zephal
