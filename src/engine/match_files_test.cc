/*
 * Tests the match files byte for byte: empty tables, pair order and number formatting, write
 * failures (a missing folder, a folder in place of a file, a full disk), a write-then-read round
 * trip, and rejection of damaged, missing and FIFO inputs.
 */
#include "engine/match_files.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <memory>
#include <string>
#include <vector>

#include "util/fifo_test_helpers.h"
#include "util/file_writing.h"
#include "util/temp_folder_test_fixture.h"
#include "util/write_failure_test_helpers.h"

namespace zephal {
namespace {

class MatchFilesTest : public TempFolderTest {
 protected:
  // With a trailing slash, since file names are appended straight to the folder.
  std::string Dir() const { return folder_.string() + "/"; }
};

// Match k pairs keypoint k with keypoint k + 100, so `count` matches need more than count + 99
// keypoints in the second image.
std::unique_ptr<TwoViewGeometry> GeometryWithMatches(size_t count) {
  auto geometry = std::make_unique<TwoViewGeometry>();
  for (size_t k = 0; k < count; ++k) {
    geometry->inlier_matches.emplace_back(static_cast<point2D_t>(k),
                                          static_cast<point2D_t>(k + 100));
  }
  return geometry;
}

TEST_F(MatchFilesTest, NoPairGivesTheSingleLineZeroInBothFiles) {
  PairMatrix table;
  // Four images but no pair: each file is only the count line.
  table.Reset(4);
  WriteMatchFiles(Dir(), 3, table);
  EXPECT_EQ(Contents(Path("MatchedResult3.txt")), "0\r\n");
  EXPECT_EQ(Contents(Path("F3.txt")), "0\r\n");
}

TEST_F(MatchFilesTest, PairsGoInWalkOrderWithTheirMatchesAndMatrices) {
  // Pairs are put out of order; the walk gives (0, 1), (0, 2), (1, 2).
  PairMatrix table;
  table.Reset(3);
  auto pair02 = GeometryWithMatches(1);
  // The comma initializer fills rows, so the nonzero entries are the diagonal 1e-9, 1/3 and -2.5.
  pair02->F << 1e-9, 0, 0, 0, 1.0 / 3.0, 0, 0, 0, -2.5;
  table.Put(0, 2, std::move(pair02));
  // F estimation failed: the matrix stays all zero.
  table.Put(1, 2, GeometryWithMatches(0));
  table.Put(0, 1, GeometryWithMatches(20));
  WriteMatchFiles(Dir(), 1, table);

  std::string matches_of_01;
  for (int k = 0; k < 20; ++k) {
    matches_of_01 += std::to_string(k) + " " + std::to_string(k + 100) + " ";
  }
  EXPECT_EQ(Contents(Path("MatchedResult1.txt")),
            "3\r\n"
            "0 1 20\r\n" +
                matches_of_01 +
                "\r\n"
                "0 2 1\r\n0 100 \r\n"
                "1 2 0\r\n\r\n");
  const std::string zero = "0.000000000000 ";
  std::string zeros;
  for (int k = 0; k < 9; ++k) zeros += zero;
  // Column after column; 1/3 rounded to single precision first.
  EXPECT_EQ(Contents(Path("F1.txt")),
            "3\r\n"
            "0 1 \r\n" +
                zeros + "\r\n" + "0 2 \r\n0.000000001000 " + zero + zero +
                zero + "0.333333343267 " + zero + zero + zero +
                "-2.500000000000 \r\n"
                "1 2 \r\n" +
                zeros + "\r\n");
}

// The message of a failed export, empty when it succeeded.
std::string WriteError(const std::string& folder, int project_number) {
  // A two-image table with one pair of 15 matches.
  PairMatrix table;
  table.Reset(2);
  table.Put(0, 1, GeometryWithMatches(15));
  try {
    WriteMatchFiles(folder, project_number, table);
  } catch (const FileWriteError& error) {
    return error.what();
  }
  return "";
}

TEST_F(MatchFilesTest, AFileThatCannotBeWrittenMakesTheExportFail) {
  // A folder that does not exist makes the first open fail.
  EXPECT_NE(WriteError(Dir() + "missing/", 1), "");
  // F2.txt is a folder: MatchedResult2.txt stays empty.
  boost::filesystem::create_directory(Path("F2.txt"));
  EXPECT_EQ(WriteError(Dir(), 2), "could not write " + Path("F2.txt") +
                                      ": it is a folder, not a file");
  EXPECT_EQ(Contents(Path("MatchedResult2.txt")), "");
}

TEST_F(MatchFilesTest, AFileOnAFullDiskMakesTheExportFail) {
  // Needs its own mount namespace for the full-disk mount; without one the test skips with the
  // reason given.
  ZEPHAL_CONTINUE_IN_OWN_MOUNT_NAMESPACE("no way to make a full disk");
  const std::string disk = Path("disk");
  boost::filesystem::create_directories(disk);
  std::string reason;
  ASSERT_TRUE(MountFullDisk(disk, &reason)) << reason;
  // Only the file named in this pass is a symlink onto the full disk, so the error must name
  // exactly that path. Both files are removed first so the previous pass's symlink is gone.
  for (const char* name : {"MatchedResult3.txt", "F3.txt"}) {
    boost::filesystem::remove(Path("MatchedResult3.txt"));
    boost::filesystem::remove(Path("F3.txt"));
    boost::filesystem::create_symlink(disk + "/" + name, Path(name));
    EXPECT_EQ(WriteError(Dir(), 3),
              "could not write " + Path(name) + ": No space left on device");
  }
  UnmountReadOnly(disk);
}

TEST_F(MatchFilesTest, WrittenPairsReadBack) {
  PairMatrix table;
  table.Reset(4);
  table.Put(1, 3, GeometryWithMatches(17));
  table.Put(0, 2, GeometryWithMatches(0));
  table.Put(0, 3, GeometryWithMatches(30));
  WriteMatchFiles(Dir(), 1, table);

  PairMatrix read;
  std::string error;
  // The counts fit every index written: pair (1, 3) uses keypoints up to 16 and 116, pair (0, 3)
  // up to 29 and 129.
  ASSERT_TRUE(ReadMatchFile(Path("MatchedResult1.txt"), {40, 40, 200, 200},
                            &read, &error))
      << error;
  // Size 4 comes from the four keypoint counts passed to the read.
  EXPECT_EQ(read.size(), 4u);
  ASSERT_EQ(read.NumEntries(), 3u);
  for (const auto& entry : table) {
    const TwoViewGeometry* geometry =
        read.Find(entry.first.row, entry.first.column);
    ASSERT_NE(geometry, nullptr);
    // The reader fills only matches, so the configuration stays undefined.
    EXPECT_EQ(geometry->config, kConfigUndefined);
    const FeatureMatches& expected = entry.second->inlier_matches;
    ASSERT_EQ(geometry->inlier_matches.size(), expected.size());
    for (size_t k = 0; k < expected.size(); ++k) {
      EXPECT_EQ(geometry->inlier_matches[k].point2D_idx1,
                expected[k].point2D_idx1);
      EXPECT_EQ(geometry->inlier_matches[k].point2D_idx2,
                expected[k].point2D_idx2);
    }
  }
}

TEST_F(MatchFilesTest, DamagedFilesLoadNoPair) {
  // Three images of 10 keypoints each.
  struct Case {
    const char* text;
    bool valid;
  };
  // Valid: CR CR LF line ends, and plain LF with matches (0, 1) and (9, 9). The invalid ones, in
  // order: empty, not a number, negative, too large, fewer pairs than counted, a missing match, a
  // match count beyond the text, equal indices, reversed indices, a column past three images, a
  // duplicate pair, keypoint 10, a negative keypoint, a fraction, and trailing data.
  const Case kCases[] = {
      {"1\r\r\n0 1 1\r\r\n3 4 \r\r\n", true},
      {"1\n0 2 2\n0 1 9 9\n", true},
      {"", false},
      {"x\r\n", false},
      {"-1\r\n", false},
      {"99999999999999999999999\r\n", false},
      {"3\r\n0 1 0\r\n\r\n", false},
      {"1\r\n0 1 2\r\n0 0 1 ", false},
      {"1\r\n0 1 4000000000\r\n0 0 ", false},
      {"1\r\n1 1 0\r\n\r\n", false},
      {"1\r\n2 1 0\r\n\r\n", false},
      {"1\r\n0 3 0\r\n\r\n", false},
      {"2\r\n0 1 0\r\n\r\n0 1 0\r\n\r\n", false},
      {"1\r\n0 1 1\r\n0 10 \r\n", false},
      {"1\r\n0 1 1\r\n-1 0 \r\n", false},
      {"1\r\n0 1 1\r\n1.5 0 \r\n", false},
      {"1\r\n0 1 0\r\n\r\n0 2 0\r\n", false},
  };
  for (const Case& c : kCases) {
    const std::string path = Write("MatchedResult1.txt", c.text);
    PairMatrix table;
    // Reset to 9 beforehand, yet every read resets to the three images of the keypoint list.
    table.Reset(9);
    std::string error;
    EXPECT_EQ(ReadMatchFile(path, {10, 10, 10}, &table, &error), c.valid)
        << c.text;
    EXPECT_EQ(table.size(), 3u);
    EXPECT_EQ(table.Empty(), !c.valid) << c.text;
    EXPECT_EQ(error.empty(), c.valid) << c.text;
  }
  PairMatrix table;
  std::string error;
  EXPECT_FALSE(ReadMatchFile(Path("none.txt"), {10}, &table, &error));
  EXPECT_EQ(error, "cannot be read (No such file or directory)");
  // A FIFO would keep the read waiting for a writer that never comes; the
  // guard ends such a wait.
  PlantedFifo fifo(Path("MatchedResult2.txt"));
  ASSERT_TRUE(fifo.made());
  EXPECT_FALSE(ReadMatchFile(Path("MatchedResult2.txt"), {10}, &table, &error));
  EXPECT_EQ(error, "cannot be read (it is a FIFO (named pipe), not a file)");
  // The guard stayed unopened: the reader turned the FIFO away by its type.
  EXPECT_FALSE(fifo.guard_opened());
}

}  // namespace
}  // namespace zephal
