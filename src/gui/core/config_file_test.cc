/*
 * Tests the Config.txt reader and writer against real files in a temporary folder from
 * TempFolderTest. Each reading case writes bytes with Write, reads them through ReadConfigFile and
 * checks the default folder and the recent list. The writing cases compare the exact bytes with
 * Contents and then read them back.
 */
#include "gui/core/config_file.h"

#include <gtest/gtest.h>

#include "util/fifo_test_helpers.h"
#include "util/temp_folder_test_fixture.h"

namespace zephal {
namespace {

class ConfigFileTest : public TempFolderTest {
 protected:
  AppConfig Read(const std::string& contents) {
    AppConfig config;
    config.default_root_dir = "initial";
    EXPECT_TRUE(ReadConfigFile(
        QString::fromStdString(Write("Config.txt", contents)), &config));
    return config;
  }
};

TEST_F(ConfigFileTest, EveryLineEndReadsTheSame) {
  // Six spellings of the same three lines, all of which must strip to the same values: CR LF, CR
  // CR LF, LF, no end on the last line, a lone CR on the last line, and three CRs before LF.
  const char* const kFiles[] = {
      "/data/root\r\n/p/a/x.prj\r\n/p/b/x.prj\r\n",
      "/data/root\r\r\n/p/a/x.prj\r\r\n/p/b/x.prj\r\r\n",
      "/data/root\n/p/a/x.prj\n/p/b/x.prj\n",
      "/data/root\r\n/p/a/x.prj\r\n/p/b/x.prj",
      "/data/root\n/p/a/x.prj\n/p/b/x.prj\r",
      // Read before as "/data/root\r", written back and read as
      // "/data/root".
      "/data/root\r\r\r\n/p/a/x.prj\r\r\r\n/p/b/x.prj\r\r\r\n",
  };
  for (const char* contents : kFiles) {
    const AppConfig config = Read(contents);
    EXPECT_EQ(config.default_root_dir, QString("/data/root")) << contents;
    EXPECT_EQ(config.recent_projects,
              (std::vector<std::string>{"/p/a/x.prj", "/p/b/x.prj"}))
        << contents;
  }
}

TEST_F(ConfigFileTest, OneLineIsTheDefaultFolderOnly) {
  const AppConfig config = Read("/mnt/工程们\r\n");
  EXPECT_EQ(config.default_root_dir, QString::fromUtf8("/mnt/工程们"));
  EXPECT_TRUE(config.recent_projects.empty());
}

TEST_F(ConfigFileTest, KeepsSixRecentEntriesAndIgnoresTheRest) {
  std::string contents = "/root\r\n";
  for (int line = 2; line <= 9; ++line) {
    contents += "/p" + std::to_string(line) + "/工程.prj\r\n";
  }
  const AppConfig config = Read(contents);
  ASSERT_EQ(config.recent_projects.size(), 6u);
  EXPECT_EQ(config.recent_projects.front(), "/p2/工程.prj");
  EXPECT_EQ(config.recent_projects.back(), "/p7/工程.prj");
}

TEST_F(ConfigFileTest, EmptyLinesAreEntriesAndAnEmptyFirstLineIsTheFolder) {
  // The first line is empty, so the folder becomes an empty QString instead of keeping "initial";
  // the second empty line is kept as a recent entry of its own.
  const AppConfig config = Read("\r\n\r\n/p/x.prj\r\n");
  EXPECT_EQ(config.default_root_dir, QString());
  EXPECT_EQ(config.recent_projects, (std::vector<std::string>{"", "/p/x.prj"}));
}

TEST_F(ConfigFileTest, LongLinesStayWhole) {
  // A line of over 20000 bytes, so a line-length limit in reading would split it into two entries
  // and fail the comparison.
  const std::string long_path = "/" + std::string(20000, 'a') + "/x.prj";
  const AppConfig config = Read("/root\r\n" + long_path + "\r\n/b/x.prj\r\n");
  EXPECT_EQ(config.recent_projects,
            (std::vector<std::string>{long_path, "/b/x.prj"}));
}

TEST_F(ConfigFileTest, AFileThatCannotBeReadKeepsTheDefaults) {
  // A FIFO would keep the read waiting for a writer, with the window not
  // yet shown; the guard ends such a wait.
  boost::filesystem::create_directories(folder_ / "fifo");
  PlantedFifo fifo(Path("fifo/Config.txt"));
  ASSERT_TRUE(fifo.made());
  // Both a folder without the file and a FIFO in place of the file must return false and leave the
  // preset config untouched.
  for (const char* folder : {"missing", "fifo"}) {
    SCOPED_TRACE(folder);
    AppConfig config;
    config.default_root_dir = "initial";
    EXPECT_FALSE(ReadConfigFile(
        ConfigFilePath(QString::fromStdString(Path(folder))), &config));
    EXPECT_EQ(config.default_root_dir, QString("initial"));
    EXPECT_TRUE(config.recent_projects.empty());
  }
  EXPECT_FALSE(fifo.guard_opened()) << "the read waited for the FIFO";
}

TEST_F(ConfigFileTest, EmptyFileKeepsTheDefaultFolder) {
  EXPECT_EQ(Read("").default_root_dir, QString("initial"));
}

TEST_F(ConfigFileTest, WritesCrLfLinesAndReadsThemBack) {
  AppConfig config;
  config.default_root_dir = QString::fromUtf8("/data/Lumeth工程/");
  config.recent_projects = {"/p/a/工程.prj", "/p/b&\"c\"/x.prj"};
  // The folder "新" does not exist yet, so the write must create it.
  const QString path = QString::fromStdString(Path("新/Config.txt"));
  ASSERT_TRUE(WriteConfigFile(path, config));
  EXPECT_EQ(Contents(path.toStdString()),
            "/data/Lumeth工程/\r\n/p/a/工程.prj\r\n/p/b&\"c\"/x.prj\r\n");
  AppConfig read;
  ASSERT_TRUE(ReadConfigFile(path, &read));
  EXPECT_EQ(read.default_root_dir, config.default_root_dir);
  EXPECT_EQ(read.recent_projects, config.recent_projects);

  // Rewritten in full.
  config.recent_projects.clear();
  // A second write with no recent entries shrinks the file to the folder line alone, with nothing
  // left of the earlier entries.
  ASSERT_TRUE(WriteConfigFile(path, config));
  EXPECT_EQ(Contents(path.toStdString()), "/data/Lumeth工程/\r\n");
}

TEST_F(ConfigFileTest, ValuesThatWouldNotReadBackAreLeftOut) {
  AppConfig config;
  // An LF anywhere, or a CR at the end (which reading would strip), drops the value, while an
  // inner CR as in "/p/b\rc/x.prj" stays because only the line end is stripped; the folder's line
  // stays, empty.
  config.default_root_dir = "/data/a\nb";
  config.recent_projects = {"/p/a\r", "/p/b\rc/x.prj", "/p/new\nline/x.prj",
                            "/p/d/x.prj"};
  const QString path = QString::fromStdString(Path("Config.txt"));
  ASSERT_TRUE(WriteConfigFile(path, config));
  EXPECT_EQ(Contents(path.toStdString()),
            "\r\n/p/b\rc/x.prj\r\n/p/d/x.prj\r\n");
  AppConfig read;
  ASSERT_TRUE(ReadConfigFile(path, &read));
  EXPECT_EQ(read.recent_projects,
            (std::vector<std::string>{"/p/b\rc/x.prj", "/p/d/x.prj"}));
}

TEST_F(ConfigFileTest, UnwritableConfigIsSkipped) {
  // A regular file named "file" blocks creating the folder "file/", so the write fails.
  Write("file", "x");
  EXPECT_FALSE(
      WriteConfigFile(QString::fromStdString(Path("file/Config.txt")), {}));
}

TEST(ConfigFilePath, LiesInTheGivenFolder) {
  EXPECT_EQ(ConfigFilePath("/home/ann/.config/Lumeth"),
            QString("/home/ann/.config/Lumeth/Config.txt"));
}

}  // namespace
}  // namespace zephal
