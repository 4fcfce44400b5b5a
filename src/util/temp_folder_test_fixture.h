#ifndef ZEPHAL_UTIL_TEMP_FOLDER_TEST_FIXTURE_H_
#define ZEPHAL_UTIL_TEMP_FOLDER_TEST_FIXTURE_H_

// A test fixture with a fresh folder of its own under the system's temporary
// folder, removed after the test. Header only: for tests.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <boost/filesystem.hpp>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace zephal {

class TempFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = boost::filesystem::temp_directory_path() /
              boost::filesystem::unique_path("zephal-%%%%-%%%%-%%%%");
    boost::filesystem::create_directories(folder_);
  }
  void TearDown() override { boost::filesystem::remove_all(folder_); }

  std::string Path(const std::string& name) const {
    return (folder_ / name).string();
  }

  // Writes the bytes to the named file in the folder; returns its path.
  std::string Write(const std::string& name, const std::string& contents) {
    std::ofstream(Path(name), std::ios::binary) << contents;
    return Path(name);
  }

  static std::string Contents(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
  }

  // The names in `folder`, sorted.
  static std::vector<std::string> FileNamesIn(
      const boost::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : boost::filesystem::directory_iterator(folder)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  boost::filesystem::path folder_;
};

// The fresh folder made like /tmp (sticky, everyone may make files in it)
// and set as $TMPDIR, for what the users of a machine share there; the old
// $TMPDIR comes back after the test. Skipped unless run as root, which the
// tests need to act as other users.
class SharedTempFolderTest : public TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    if (const char* tmpdir = std::getenv("TMPDIR")) old_tmpdir_ = tmpdir;
    if (geteuid() != 0) {
      GTEST_SKIP() << "another user's run needs the tests to run as root";
    }
    ASSERT_EQ(chmod(folder_.c_str(), 01777), 0);
    setenv("TMPDIR", folder_.c_str(), 1);
  }

  void TearDown() override {
    if (old_tmpdir_) {
      setenv("TMPDIR", old_tmpdir_->c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
    TempFolderTest::TearDown();
  }

 private:
  std::optional<std::string> old_tmpdir_;
};

}  // namespace zephal

#endif  // ZEPHAL_UTIL_TEMP_FOLDER_TEST_FIXTURE_H_
