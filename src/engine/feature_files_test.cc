#include "engine/feature_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <boost/filesystem.hpp>
#include <cstring>
#include <fstream>
#include <thread>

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

// The binary files are read straight from the file where it has a size, and
// through memory where it has none (a pipe): the same contents either way,
// and a file cut short is damaged.
TEST_F(FeatureFilesTest, ReadsBackWhatWasWrittenFromFilesAndPipes) {
  const std::vector<FeatureKeypoints> keypoints = {
      {{1.5f, 2.5f, 3.0f, -0.25f}, {10.0f, 20.0f, 1.75f, 3.0f}}, {}};
  std::vector<FeatureDescriptors> descriptors = {FeatureDescriptors(2, 128),
                                                 FeatureDescriptors(0, 128)};
  descriptors[0].setRandom();
  WriteFeatureFiles(Folder(), 5, keypoints, descriptors, {1, 3});
  const auto expect_written = [&](const FeatureFileContents& read) {
    ASSERT_EQ(read.keypoints.size(), 2u);
    ASSERT_EQ(read.keypoints[0].size(), 2u);
    EXPECT_EQ(read.keypoints[1].size(), 0u);
    for (size_t k = 0; k < 2; ++k) {
      EXPECT_EQ(std::memcmp(&read.keypoints[0][k], &keypoints[0][k],
                            sizeof(FeatureKeypoint)),
                0);
    }
    ASSERT_EQ(read.descriptors.size(), 2u);
    EXPECT_EQ(read.descriptors[0], descriptors[0]);
    EXPECT_EQ(read.descriptors[1].rows(), 0);
    EXPECT_EQ(read.photo_indices, std::vector<int>({1, 3}));
  };
  FeatureFileContents read;
  std::string error;
  ASSERT_TRUE(ReadFeatureFiles(Folder(), 5, 4, &read, &error)) << error;
  expect_written(read);

  // The descriptor and result files through pipes fed by writers.
  const std::string descriptor_bytes = Contents(Path("kpd5.txt"));
  std::vector<std::thread> writers;
  for (const char* name : {"kpd5.txt", "extractresult5.txt"}) {
    const std::string bytes = Contents(Path(name));
    boost::filesystem::remove(Path(name));
    ASSERT_EQ(mkfifo(Path(name).c_str(), 0600), 0);
    writers.emplace_back([path = Path(name), bytes] {
      std::ofstream pipe(path, std::ios::binary);
      pipe << bytes;
    });
  }
  FeatureFileContents from_pipe;
  const bool read_from_pipe =
      ReadFeatureFiles(Folder(), 5, 4, &from_pipe, &error);
  for (std::thread& writer : writers) writer.join();
  ASSERT_TRUE(read_from_pipe) << error;
  expect_written(from_pipe);

  boost::filesystem::remove(Path("kpd5.txt"));
  boost::filesystem::remove(Path("extractresult5.txt"));
  Write("extractresult5.txt", "2\r\n1 3 ");
  Write("kpd5.txt", descriptor_bytes.substr(0, descriptor_bytes.size() - 1));
  EXPECT_FALSE(ReadFeatureFiles(Folder(), 5, 4, &read, &error));
  EXPECT_EQ(error, Path("kpd5.txt") + ": truncated or damaged (image 1)");
}

}  // namespace
}  // namespace zephal
