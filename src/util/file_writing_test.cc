#include "util/file_writing.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/filesystem.hpp>
#include <csignal>
#include <string>

#include "util/temp_folder_test_fixture.h"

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
  struct rlimit old_limit;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit limit = old_limit;
  limit.rlim_cur = 1000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  const std::string message =
      WriteError(Path("big.bin"), std::string(100000, 'x'));
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old_limit), 0);
  std::signal(SIGXFSZ, old_handler);
  EXPECT_EQ(message, "could not write " + Path("big.bin") + ": File too large");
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
