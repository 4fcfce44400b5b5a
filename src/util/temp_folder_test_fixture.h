#ifndef ZEPHAL_UTIL_TEMP_FOLDER_TEST_FIXTURE_H_
#define ZEPHAL_UTIL_TEMP_FOLDER_TEST_FIXTURE_H_

// A test fixture with a fresh folder of its own under the system's temporary
// folder, removed after the test. Header only: for tests.

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <fstream>
#include <iterator>
#include <string>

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

  boost::filesystem::path folder_;
};

}  // namespace zephal

#endif  // ZEPHAL_UTIL_TEMP_FOLDER_TEST_FIXTURE_H_
