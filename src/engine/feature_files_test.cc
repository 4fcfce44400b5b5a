/*
 * Tests writing and reading of the three feature files, each in a fresh folder of the fixture. The
 * writing tests compare the written bytes with layouts built by hand from the same values. They
 * also check which files a failed writing leaves behind and the message it raises. The reading
 * tests load written files back, then damage one by cutting a byte or replacing it with a FIFO or
 * a character device, and check the refusal and its message.
 */
#include "engine/feature_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <boost/filesystem.hpp>
#include <cstring>

#include "util/fifo_test_helpers.h"
#include "util/file_writing.h"
#include "util/temp_folder_test_fixture.h"
#include "util/write_failure_test_helpers.h"

namespace zephal {
namespace {

// Copies the four bytes of the value as they lie in memory, so the expected bytes are in the
// host's byte order; int32_t is exactly four bytes wide.
std::string Int32Bytes(int32_t value) {
  return std::string(reinterpret_cast<const char*>(&value), 4);
}

// Appends four in-memory bytes per float in list order, so FloatBytes({a, b}) is eight bytes,
// those of a and then those of b.
std::string FloatBytes(std::initializer_list<float> values) {
  std::string bytes;
  for (const float value : values) {
    bytes.append(reinterpret_cast<const char*>(&value), 4);
  }
  return bytes;
}

class FeatureFilesTest : public TempFolderTest {
 protected:
  // The fixture's folder with a trailing slash, the form in which these tests pass every project
  // folder.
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
      // Row r, column c holds r + c/128, so every float in a block differs and a swapped row or
      // column would change the bytes; row 1, column 64 holds 1.5.
      for (int c = 0; c < 128; ++c) matrix(r, c) = r + c / 128.0f;
    }
  }
  WriteFeatureFiles(Folder(), 7, keypoints, descriptors, {0, 2});

  // Image count 2, then per image its keypoint count and four floats per keypoint: 4 + (4 + 32) +
  // (4 + 16) = 60 bytes.
  const std::string expected_keypoints =
      Int32Bytes(2) + Int32Bytes(2) + FloatBytes({1.5f, 2.5f, 3.0f, -0.25f}) +
      FloatBytes({10.0f, 20.0f, 1.75f, 3.0f}) + Int32Bytes(1) +
      FloatBytes({7.0f, 8.0f, 9.0f, 0.5f});
  EXPECT_EQ(Contents(Path("kp7.txt")), expected_keypoints);

  // Image count, then per image its row count and 128 floats per row: 4 + (4 + 2·512) + (4 + 512)
  // = 1548 bytes.
  std::string expected_descriptors = Int32Bytes(2);
  for (const FeatureDescriptors& matrix : descriptors) {
    expected_descriptors += Int32Bytes(static_cast<int32_t>(matrix.rows()));
    for (Eigen::Index r = 0; r < matrix.rows(); ++r) {
      for (int c = 0; c < 128; ++c)
        expected_descriptors += FloatBytes({matrix(r, c)});
    }
  }
  EXPECT_EQ(Contents(Path("kpd7.txt")), expected_descriptors);
  // The count with "\r\n", then each photo index followed by one blank, with no line end after the
  // last.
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
    // One image with no keypoints, a 0×128 descriptor block and photo index 0: a minimal valid
    // input, so only the file system can make the writing fail.
    WriteFeatureFiles(folder, project_number, {{}},
                      {FeatureDescriptors(0, 128)}, {0});
  } catch (const FileWriteError& error) {
    return error.what();
  }
  return "";
}

// The keypoint file is opened before the descriptor file fails to open, so it ends truncated, and
// the extract-result file, which comes after, is never made.
TEST_F(FeatureFilesTest, AFileThatCannotBeOpenedStopsTheWriting) {
  // A folder in the way of the descriptor file.
  boost::filesystem::create_directory(Path("kpd3.txt"));
  Write("kp3.txt", "old contents");
  EXPECT_EQ(WriteError(Folder(), 3), "could not write " + Path("kpd3.txt") +
                                         ": it is a folder, not a file");
  EXPECT_EQ(Contents(Path("kp3.txt")), "") << "opened, so truncated";
  EXPECT_FALSE(boost::filesystem::exists(Path("extractresult3.txt")));

  // A project folder that does not exist fails already at the first file; only that some message
  // comes back is checked.
  EXPECT_NE(WriteError(Path("missing") + "/", 3), "");
}

TEST_F(FeatureFilesTest, AFailedWriteNamesTheFileOnAFullDisk) {
  ZEPHAL_CONTINUE_IN_OWN_MOUNT_NAMESPACE("no way to make a full disk");
  const std::string disk = Path("disk");
  boost::filesystem::create_directories(disk);
  std::string reason;
  ASSERT_TRUE(MountFullDisk(disk, &reason)) << reason;
  // Each round links one of the three names into the full disk while the others land in the temp
  // folder, so the message must name the file whose write failed, by its link path.
  for (const char* name : {"kp4.txt", "kpd4.txt", "extractresult4.txt"}) {
    for (const char* other : {"kp4.txt", "kpd4.txt", "extractresult4.txt"}) {
      // The earlier round's files and link are removed, so every round starts without any of the
      // three.
      boost::filesystem::remove(Path(other));
    }
    boost::filesystem::create_symlink(disk + "/" + name, Path(name));
    EXPECT_EQ(WriteError(Folder(), 4),
              "could not write " + Path(name) + ": No space left on device");
  }
  UnmountReadOnly(disk);
}

// The binary files are read straight from the file: the same contents as
// written, and a file cut short is damaged.
TEST_F(FeatureFilesTest, ReadsBackWhatWasWritten) {
  const std::vector<FeatureKeypoints> keypoints = {
      {{1.5f, 2.5f, 3.0f, -0.25f}, {10.0f, 20.0f, 1.75f, 3.0f}}, {}};
  std::vector<FeatureDescriptors> descriptors = {FeatureDescriptors(2, 128),
                                                 FeatureDescriptors(0, 128)};
  // Random values make the byte-exact comparison meaningful; the second image has no keypoints and
  // a 0-row block.
  descriptors[0].setRandom();
  WriteFeatureFiles(Folder(), 5, keypoints, descriptors, {1, 3});
  FeatureFileContents read;
  std::string error;
  // Four photographs, so the photo indices 1 and 3 are in range and ascend.
  ASSERT_TRUE(ReadFeatureFiles(Folder(), 5, 4, &read, &error)) << error;
  ASSERT_EQ(read.keypoints.size(), 2u);
  ASSERT_EQ(read.keypoints[0].size(), 2u);
  EXPECT_EQ(read.keypoints[1].size(), 0u);
  for (size_t k = 0; k < 2; ++k) {
    // Compared byte for byte, so any change of a float's bits, even between 0 and -0, would show.
    EXPECT_EQ(std::memcmp(&read.keypoints[0][k], &keypoints[0][k],
                          sizeof(FeatureKeypoint)),
              0);
  }
  ASSERT_EQ(read.descriptors.size(), 2u);
  EXPECT_EQ(read.descriptors[0], descriptors[0]);
  EXPECT_EQ(read.descriptors[1].rows(), 0);
  EXPECT_EQ(read.photo_indices, std::vector<int>({1, 3}));

  const std::string descriptor_bytes = Contents(Path("kpd5.txt"));
  // The file's last four bytes are image 1's row count of 0, so cutting one byte leaves that count
  // incomplete and the error names image 1, images being counted from 0.
  Write("kpd5.txt", descriptor_bytes.substr(0, descriptor_bytes.size() - 1));
  EXPECT_FALSE(ReadFeatureFiles(Folder(), 5, 4, &read, &error));
  EXPECT_EQ(error, Path("kpd5.txt") + ": truncated or damaged (image 1)");
}

TEST_F(FeatureFilesTest, WhatIsNoFileIsRefusedWithoutWaiting) {
  // A FIFO would keep the read waiting for a writer that never comes (the
  // guard ends such a wait), a device may never end.
  WriteFeatureFiles(Folder(), 6, {{}}, {FeatureDescriptors(0, 128)}, {0});
  for (const char* name : {"kp6.txt", "kpd6.txt", "extractresult6.txt"}) {
    // The real file is set aside and put back at the end of each round, so only the named file is
    // a FIFO or a device while the other two stay valid.
    const std::string saved = Path(name) + ".saved";
    boost::filesystem::rename(Path(name), saved);
    PlantedFifo fifo(Path(name));
    ASSERT_TRUE(fifo.made());
    FeatureFileContents read;
    std::string error;
    EXPECT_FALSE(ReadFeatureFiles(Folder(), 6, 1, &read, &error));
    EXPECT_EQ(error, Path(name) +
                         " cannot be read (it is a FIFO (named pipe), not a "
                         "file)");
    // The reader refused the FIFO by its type, so the guard never had to end a wait.
    EXPECT_FALSE(fifo.guard_opened()) << name;
    boost::filesystem::remove(Path(name));
    // The link is followed, and it is the target's type, a character device, that the reader
    // refuses.
    boost::filesystem::create_symlink("/dev/zero", Path(name));
    EXPECT_FALSE(ReadFeatureFiles(Folder(), 6, 1, &read, &error));
    EXPECT_EQ(error, Path(name) +
                         " cannot be read (it is a character device, not a "
                         "file)");
    boost::filesystem::remove(Path(name));
    boost::filesystem::rename(saved, Path(name));
  }
}

}  // namespace
}  // namespace zephal
