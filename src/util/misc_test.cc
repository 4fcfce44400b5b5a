/*
 * Tests the path, file and console helpers. String-only helpers are checked against tables of
 * inputs, the printers by capturing standard output, and the file-system helpers inside a fresh
 * temporary directory. TempDirectoryTest creates that directory in SetUp and removes it in
 * TearDown.
 */
#include "util/misc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <boost/filesystem.hpp>
#include <fstream>

namespace zephal {
namespace {

// Wraps a printer in gtest's stdout capture and returns exactly what it wrote.
std::string CaptureStdout(void (*print)(const std::string&),
                          const std::string& text) {
  testing::internal::CaptureStdout();
  print(text);
  return testing::internal::GetCapturedStdout();
}

// Recursive listings come in iterator order, so they are sorted before being compared.
std::vector<std::string> Sorted(std::vector<std::string> paths) {
  std::sort(paths.begin(), paths.end());
  return paths;
}

// A fresh directory per test, removed afterwards.
class TempDirectoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // unique_path replaces each '%' with a random hex digit, so each test gets its own directory
    // under the system temp path.
    root_ = (boost::filesystem::temp_directory_path() /
             boost::filesystem::unique_path("zephal-misc-%%%%-%%%%"))
                .string();
    boost::filesystem::create_directory(root_);
  }
  // remove_all deletes the whole tree, whatever the test left in it.
  void TearDown() override { boost::filesystem::remove_all(root_); }

  std::string Path(const std::string& relative) const {
    return root_ + "/" + relative;
  }
  void WriteFile(const std::string& relative, const std::string& content) {
    // Binary mode writes "\r\n" bytes exactly as given, which the ReadLines test depends on.
    std::ofstream file(Path(relative), std::ios::binary);
    file << content;
  }

  std::string root_;
};

TEST(WithTrailingSlash, Cases) {
  EXPECT_EQ(WithTrailingSlash("x/"), "x/");
  EXPECT_EQ(WithTrailingSlash("x"), "x/");
  EXPECT_EQ(WithTrailingSlash(""), "/");
  // A backslash is not taken as a separator here, so a slash is still appended.
  EXPECT_EQ(WithTrailingSlash("x\\"), "x\\/");
}

TEST(HasExtension, LowerCasesOnlyTheExtension) {
  EXPECT_TRUE(HasExtension("img.jpg", ".jpg"));
  EXPECT_TRUE(HasExtension("img.jpg", ".JPG"));
  // Only the extension is lower-cased, so an upper-case file name fails against a lower-case
  // extension.
  EXPECT_FALSE(HasExtension("IMG.JPG", ".jpg"));
  EXPECT_FALSE(HasExtension("g", ".jpg"));
  EXPECT_TRUE(HasExtension(".jpg", ".jpg"));
}

TEST(HasExtensionDeathTest, ExtensionMustBeginWithADot) {
  EXPECT_DEATH(HasExtension("a.jpg", ""), "Check failed: !ext.empty\\(\\)");
  EXPECT_DEATH(HasExtension("a.jpg", "jpg"), "ext.at\\(0\\) == '.'");
}

TEST(SplitExtension, SplitsTheWholePathAtItsLastDots) {
  struct Case {
    const char* path;
    const char* root;
    const char* ext;
  };
  // "dir.old/file" shows that the whole path is split, so a dot in a directory name ends the root.
  const Case kCases[] = {
      {"archive.tar.gz", "archive.tar", ".gz"},
      {"photos/img.JPG", "photos/img", ".JPG"},
      {"name.", "name", ""},
      {".hidden", "", ".hidden"},
      {"a..b", "a", ".b"},
      {"a..b.c", "a..b", ".c"},
      {"x...y..z", "x...y", ".z"},
      {"...", "", ""},
      {"dir.old/file", "dir", ".old/file"},
      {"plain", "plain", ""},
      {"", "", ""},
  };
  for (const Case& c : kCases) {
    // Non-empty starting values show that both outputs are overwritten, and that an empty
    // extension is actively cleared.
    std::string root = "stale";
    std::string ext = "stale";
    SplitExtension(c.path, &root, &ext);
    EXPECT_EQ(root, c.root) << c.path;
    EXPECT_EQ(ext, c.ext) << c.path;
  }
}

TEST(PathBaseName, Cases) {
  struct Case {
    const char* path;
    const char* name;
  };
  // Backslashes separate like slashes, and a trailing one is dropped the same way.
  const Case kCases[] = {
      {"/photos/img.jpg", "img.jpg"},
      {"photos\\2024\\img.jpg", "img.jpg"},
      {"dir/sub/", "sub"},
      {"dir/", "dir"},
      {"a\\", "a"},
      {"img.jpg", "img.jpg"},
      {"", ""},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(PathBaseName(c.path), c.name) << c.path;
  }
}

TEST(ParentDirectory, Cases) {
  EXPECT_EQ(ParentDirectory("/photos/img.jpg"), "/photos");
  // A bare file name has an empty parent.
  EXPECT_EQ(ParentDirectory("img.jpg"), "");
}

TEST(PrintHeading, FramesTheTextWithRules) {
  const std::string rule(78, '=');
  // Texts of length 0, 78 and 100 show that the rules stay 78 characters whatever the heading's
  // length.
  for (const std::string& text :
       {std::string(), std::string(78, 'h'), std::string(100, 'h')}) {
    EXPECT_EQ(CaptureStdout(PrintHeading, text),
              "\n" + rule + "\n" + text + "\n" + rule + "\n\n");
  }
}

TEST(PrintSubheading, UnderlinesAtMost78Characters) {
  struct Case {
    size_t length;
    size_t underline;
  };
  // Each pair is a heading length and its expected underline length, capped at 78.
  const Case kCases[] = {{0, 0}, {5, 5}, {78, 78}, {79, 78}, {100, 78}};
  for (const Case& c : kCases) {
    const std::string text(c.length, 's');
    EXPECT_EQ(CaptureStdout(PrintSubheading, text),
              "\n" + text + "\n" + std::string(c.underline, '-') + "\n")
        << c.length;
  }
}

TEST_F(TempDirectoryTest, KindsOfPaths) {
  WriteFile("file.txt", "12345");
  EXPECT_TRUE(FileExists(Path("file.txt")));
  EXPECT_FALSE(DirectoryExists(Path("file.txt")));
  EXPECT_TRUE(PathExists(Path("file.txt")));
  EXPECT_TRUE(DirectoryExists(root_));
  EXPECT_FALSE(FileExists(root_));
  EXPECT_FALSE(PathExists(Path("missing")));
  EXPECT_FALSE(FileExists(Path("missing")));
  EXPECT_EQ(FileSize(Path("file.txt")), 5);
}

TEST_F(TempDirectoryTest, CreateDirectoryIfMissing) {
  CreateDirectoryIfMissing(Path("new"));
  EXPECT_TRUE(DirectoryExists(Path("new")));
  CreateDirectoryIfMissing(Path("new"));  // exists: nothing happens
  // A missing parent makes the call throw instead of creating both levels.
  EXPECT_THROW(CreateDirectoryIfMissing(Path("missing/new")),
               boost::filesystem::filesystem_error);
}

TEST_F(TempDirectoryTest, Listings) {
  CreateDirectoryIfMissing(Path("a"));
  CreateDirectoryIfMissing(Path("a/b"));
  WriteFile("top.txt", "");
  WriteFile("a/mid.txt", "");
  WriteFile("a/b/deep.txt", "");

  EXPECT_EQ(ListFiles(root_), std::vector<std::string>({Path("top.txt")}));
  EXPECT_EQ(ListDirectories(root_), std::vector<std::string>({Path("a")}));
  EXPECT_EQ(Sorted(ListFilesRecursive(root_)),
            std::vector<std::string>(
                {Path("a/b/deep.txt"), Path("a/mid.txt"), Path("top.txt")}));
  // Not sorted: the recursive iterator yields "a" before its subdirectory "a/b".
  const std::vector<std::string> directories = ListDirectoriesRecursive(root_);
  EXPECT_EQ(directories, std::vector<std::string>({Path("a"), Path("a/b")}));
  // Listing a missing directory throws rather than returning an empty list.
  EXPECT_THROW(ListFiles(Path("missing")), boost::filesystem::filesystem_error);
}

TEST_F(TempDirectoryTest, ReadLinesKeepsNonBlankTrimmedLines) {
  // Mixes CR LF and LF ends, spaces and a tab around a word, lines blank after trimming, and a
  // last line without an end.
  WriteFile("lines.txt", "first\r\n\r\n  second \t\r\n\n\t\nthird");
  EXPECT_EQ(ReadLines(Path("lines.txt")),
            std::vector<std::string>({"first", "second", "third"}));
}

TEST_F(TempDirectoryTest, UnreadableFilesAndFoldersAreErrors) {
  const std::string missing = "/nonexistent-zephal-folder/missing.txt";
  // Both a missing path and an existing folder must throw from ReadLines and from FileSize.
  for (const std::string& path : {missing, root_}) {
    EXPECT_THROW(ReadLines(path), boost::filesystem::filesystem_error) << path;
    EXPECT_THROW(FileSize(path), boost::filesystem::filesystem_error) << path;
  }
}

}  // namespace
}  // namespace zephal
