/*
 * Tests that ReadRegularFile and OpenFileUnderRule open only regular files. A file is read or
 * appended to, and a missing file is made for an append. A FIFO, a folder, and a missing file for
 * reading are refused with a fixed reason and errno. After the FIFO cases the PlantedFifo guard
 * must still be closed, since an opened guard means an open waited. The last test runs only as
 * root: it plants another user's link in a sticky, world-writable folder and checks that an
 * ordinary user can neither read nor append through it.
 */
#include "gui/core/qt_file_opening.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <cerrno>
#include <string>

#include "util/fifo_test_helpers.h"
#include "util/other_user_test_helpers.h"
#include "util/temp_folder_test_fixture.h"

namespace zephal {
namespace {

class QtFileOpeningTest : public TempFolderTest {
 protected:
  QString QPath(const std::string& name) const {
    return QString::fromStdString(Path(name));
  }
};

TEST_F(QtFileOpeningTest, OnlyARegularFileIsReadAndNoReadWaits) {
  // Without a writer, a FIFO's open for reading would wait; the guard ends
  // such a wait.
  PlantedFifo fifo(Path("fifo"));
  ASSERT_TRUE(fifo.made());
  Write("file", "line one\nline two");
  boost::filesystem::create_directories(folder_ / "folder");
  struct Case {
    const char* name;
    bool read;
    const char* bytes_or_reason;
    int error;
  };
  // EINVAL is the errno reported for the FIFO refusal, EISDIR for a folder, and ENOENT for a
  // missing file.
  const Case kCases[] = {
      {"file", true, "line one\nline two", 0},
      {"fifo", false, "it is a FIFO (named pipe), not a file", EINVAL},
      {"folder", false, "it is a folder, not a file", EISDIR},
      {"missing", false, "No such file or directory", ENOENT},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // A known start value shows that a failed read leaves the buffer untouched.
    QByteArray bytes("as it was");
    QString reason;
    int error = 0;
    EXPECT_EQ(ReadRegularFile(QPath(c.name), &bytes, &reason, &error), c.read);
    if (c.read) {
      EXPECT_EQ(bytes.toStdString(), c.bytes_or_reason);
    } else {
      EXPECT_EQ(reason.toStdString(), c.bytes_or_reason);
      EXPECT_EQ(error, c.error);
      EXPECT_EQ(bytes.toStdString(), "as it was");
    }
  }
  EXPECT_FALSE(fifo.guard_opened()) << "a read waited for the FIFO";
}

TEST_F(QtFileOpeningTest, AnAppendAddsToARegularFileOrMakesOne) {
  // Without a reader, a FIFO's open for writing would wait.
  PlantedFifo fifo(Path("fifo"));
  ASSERT_TRUE(fifo.made());
  Write("file", "first\n");
  boost::filesystem::create_directories(folder_ / "folder");
  struct Case {
    const char* name;
    const char* reason;  // empty: appended
    const char* contents;
  };
  // An empty reason marks a case expected to open. "new" shows that an append makes the missing
  // file.
  const Case kCases[] = {
      {"file", "", "first\nmore\n"},
      {"new", "", "more\n"},
      {"fifo", "it is a FIFO (named pipe), not a file", ""},
      {"folder", "it is a folder, not a file", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    QFile file;
    QString reason;
    const bool opened =
        OpenFileUnderRule(QPath(c.name), QIODevice::Append, &file, &reason);
    EXPECT_EQ(reason.toStdString(), c.reason);
    // Only an opened file is written to and closed.
    if (!opened) continue;
    EXPECT_EQ(file.write("more\n"), 5);
    file.close();
    // (A FIFO that was opened is not read back: that read would wait.)
    if (*c.reason == '\0') {
      EXPECT_EQ(Contents(Path(c.name)), c.contents);
    }
  }
  EXPECT_FALSE(fifo.guard_opened()) << "an append waited for the FIFO";
}

TEST_F(QtFileOpeningTest, AnotherUsersLinkInASharedFolderIsNotFollowed) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "only root may make a link of another user";
  }
  // A folder everyone may write, and a third user's link in it to a
  // private file of the user who reads and appends.
  const std::string secret = Write("secret", "private\n");
  std::string why;
  ASSERT_TRUE(MakePrivateFileOfOrdinaryUser(secret, &why)) << why;
  boost::filesystem::create_directories(folder_ / "shared");
  // 01777 lets everyone write and sets the sticky bit: the kind of shared folder the rule guards.
  ASSERT_EQ(chmod(Path("shared").c_str(), 01777), 0);
  ASSERT_TRUE(PlantLinkOfThirdUser("../secret", Path("shared/planted"), &why))
      << why;
  // Runs as the ordinary user. It returns an empty string when both the read and the append are
  // refused with PlantedLinkRefusal's text; otherwise it returns what happened.
  const OtherUserRun run = RunAsOrdinaryUserIn(folder_.string(), [] {
    const std::string refusal = PlantedLinkRefusal("shared/planted");
    QByteArray bytes;
    QString reason;
    if (ReadRegularFile("shared/planted", &bytes, &reason)) {
      return "read " + bytes.toStdString();
    }
    if (reason.toStdString() != refusal) return "read: " + reason.toStdString();
    QFile file;
    if (OpenFileUnderRule("shared/planted", QIODevice::Append, &file,
                          &reason)) {
      file.write("planted\n");
      return std::string("appended");
    }
    return reason.toStdString() == refusal ? std::string()
                                           : "append: " + reason.toStdString();
  });
  // A run that could not start as the ordinary user skips rather than fails.
  if (!run.ran) GTEST_SKIP() << run.output;
  EXPECT_TRUE(run.passed) << run.output;
  // The private file must be unchanged, which an append through the link would break.
  EXPECT_EQ(Contents(secret), "private\n");
}

}  // namespace
}  // namespace zephal
