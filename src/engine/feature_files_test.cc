#include "engine/feature_files.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <cstring>

#include "util/file_writing.h"
#include "util/temp_folder_test_fixture.h"

namespace zephal {
namespace {

std::string Int32Bytes(int32_t value) {
  return std::string(reinterpret_cast<const char*>(&value), 4);
}

std::string FloatBytes(std::initializer_list<float> values) {
  std::string bytes;
  for (const float value : values) {
    bytes.append(reinterpret_cast<const char*>(&value), 4);
  }
  return bytes;
}

class FeatureFilesTest : public TempFolderTest {
 protected:
  std::string Folder() const { return folder_.string() + "/"; }
};

TEST_F(FeatureFilesTest, ByteLayoutOfTheThreeFiles) {
  const std::vector<FeatureKeypoints> keypoints = {
      {{1.5f, 2.5f, 3.0f, -0.25f}, {10.0f, 20.0f, 1.75f, 3.0f}},
      {{7.0f, 8.0f, 9.0f, 0.5f}}};
  std::vector<FeatureDescriptors> descriptors = {FeatureDescriptors(2, 128),
                                                 FeatureDescriptors(1, 128)};
  for (FeatureDescriptors& matrix : descriptors) {
    for (Eigen::Index r = 0; r < matrix.rows(); ++r) {
      for (int c = 0; c < 128; ++c) matrix(r, c) = r + c / 128.0f;
    }
  }
  WriteFeatureFiles(Folder(), 7, keypoints, descriptors, {0, 2});

  const std::string expected_keypoints =
      Int32Bytes(2) + Int32Bytes(2) + FloatBytes({1.5f, 2.5f, 3.0f, -0.25f}) +
      FloatBytes({10.0f, 20.0f, 1.75f, 3.0f}) + Int32Bytes(1) +
      FloatBytes({7.0f, 8.0f, 9.0f, 0.5f});
  EXPECT_EQ(Contents(Path("kp7.txt")), expected_keypoints);

  std::string expected_descriptors = Int32Bytes(2);
  for (const FeatureDescriptors& matrix : descriptors) {
    expected_descriptors += Int32Bytes(static_cast<int32_t>(matrix.rows()));
    for (Eigen::Index r = 0; r < matrix.rows(); ++r) {
      for (int c = 0; c < 128; ++c)
        expected_descriptors += FloatBytes({matrix(r, c)});
    }
  }
  EXPECT_EQ(Contents(Path("kpd7.txt")), expected_descriptors);
  EXPECT_EQ(Contents(Path("extractresult7.txt")), "2\r\n0 2 ");
}

TEST_F(FeatureFilesTest, NoImagesGiveCountsOfZero) {
  WriteFeatureFiles(Folder(), 1, {}, {}, {});
  EXPECT_EQ(Contents(Path("kp1.txt")), Int32Bytes(0));
  EXPECT_EQ(Contents(Path("kpd1.txt")), Int32Bytes(0));
  EXPECT_EQ(Contents(Path("extractresult1.txt")), "0\r\n");
}

// The message of a failed writing, empty when it succeeded.
std::string WriteError(const std::string& folder, int project_number) {
  try {
    WriteFeatureFiles(folder, project_number, {{}},
                      {FeatureDescriptors(0, 128)}, {0});
  } catch (const FileWriteError& error) {
    return error.what();
  }
  return "";
}

TEST_F(FeatureFilesTest, AFileThatCannotBeOpenedStopsTheWriting) {
  // A folder in the way of the descriptor file.
  boost::filesystem::create_directory(Path("kpd3.txt"));
  Write("kp3.txt", "old contents");
  EXPECT_EQ(WriteError(Folder(), 3),
            "could not write " + Path("kpd3.txt") + ": Is a directory");
  EXPECT_EQ(Contents(Path("kp3.txt")), "") << "opened, so truncated";
  EXPECT_FALSE(boost::filesystem::exists(Path("extractresult3.txt")));

  EXPECT_NE(WriteError(Path("missing") + "/", 3), "");
}

TEST_F(FeatureFilesTest, AFailedWriteNamesTheFileOnAFullDisk) {
  // Every write to /dev/full fails as on a full disk.
  for (const char* name : {"kp4.txt", "kpd4.txt", "extractresult4.txt"}) {
    boost::filesystem::remove_all(folder_);
    boost::filesystem::create_directories(folder_);
    boost::filesystem::create_symlink("/dev/full", Path(name));
    EXPECT_EQ(WriteError(Folder(), 4),
              "could not write " + Path(name) + ": No space left on device");
  }
}

}  // namespace
}  // namespace zephal
