/*
 * Exercises the match-file readers on files written into a temporary folder: well-formed files,
 * damaged ones with wrong counts or cut records, and names that cannot be read. Text files use
 * CRLF line ends and trailing spaces. Binary keypoint files are assembled from the Int32 and
 * Keypoint byte strings. Outputs start non-empty wherever a test must tell a read that replaced
 * them from one that left them alone.
 */
#include "gui/core/match_files.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "util/fifo_test_helpers.h"
#include "util/temp_folder_test_fixture.h"

namespace zephal {
namespace {

class MatchFilesTest : public TempFolderTest {
 protected:
  QString WriteFile(const std::string& text) {
    // Every call writes the same name, so each file replaces the one before it.
    return QString::fromStdString(Write("file.txt", text));
  }
};

std::string Int32(int32_t value) {
  // Host byte order, the same order the reader copies back.
  std::string bytes(sizeof(value), '\0');
  std::memcpy(&bytes[0], &value, sizeof(value));
  return bytes;
}

std::string Keypoint(float x, float y) {
  // Scale and orientation are fixed, so only the position differs between keypoints.
  const float record[4] = {x, y, 1.5f, 0.25f};
  std::string bytes(sizeof(record), '\0');
  std::memcpy(&bytes[0], record, sizeof(record));
  return bytes;
}

// Two images of 3 and 11 keypoints.
const std::vector<FeatureKeypoints> kKeypoints = {FeatureKeypoints(3),
                                                  FeatureKeypoints(11)};

TEST_F(MatchFilesTest, ReadsThePairsWithTheirMatches) {
  std::vector<MatchPair> pairs;
  // Worked: pair 0-1 has 3 matches, each index within the 3 and 11 keypoints of its image.
  ASSERT_TRUE(ReadMatchedResultFile(
      WriteFile("1\r\n0 1 3\r\n0 6 1 8 2 10 \r\n"), kKeypoints, &pairs));
  ASSERT_EQ(pairs.size(), 1u);
  EXPECT_EQ(pairs[0].first_image, 0);
  EXPECT_EQ(pairs[0].second_image, 1);
  EXPECT_EQ(pairs[0].matches,
            (std::vector<std::pair<int, int>>{{0, 6}, {1, 8}, {2, 10}}));
}

TEST_F(MatchFilesTest, ADamagedMatchFileGivesNoPairs) {
  // In order: an empty file, a negative pair count, a count larger than the pairs given, a match
  // count larger than its line, a line one number short, a non-number, index 3 beyond image 0's
  // three keypoints, and image 2, which does not exist.
  const char* const kTexts[] = {
      "",
      "-1\r\n0 1 1\r\n2 3 \r\n",
      "2147483647\r\n0 1 1\r\n2 3 \r\n",
      "1\r\n0 1 2147483647\r\n1 2 ",
      "1\r\n0 1 2\r\n1 2 3",
      "1\r\n0 1 1\r\n2 x \r\n",
      "1\r\n0 1 1\r\n3 3 \r\n",
      "1\r\n0 2 1\r\n0 0 \r\n",
  };
  for (const char* text : kTexts) {
    // It starts with three pairs, so an empty result proves the reader replaced them.
    std::vector<MatchPair> pairs(3);
    ASSERT_TRUE(ReadMatchedResultFile(WriteFile(text), kKeypoints, &pairs))
        << text;
    EXPECT_TRUE(pairs.empty()) << text;
  }
}

TEST_F(MatchFilesTest, FilesThatCannotBeReadLeaveTheDataAsItWas) {
  // A FIFO at a name would keep the read waiting for a writer; the guard
  // ends such a wait.
  PlantedFifo fifo(Path("fifo.txt"));
  ASSERT_TRUE(fifo.made());
  // none.txt is never written, so it stands for a missing file; fifo.txt stands for a FIFO.
  for (const char* name : {"none.txt", "fifo.txt"}) {
    SCOPED_TRACE(name);
    const QString path = QString::fromStdString(Path(name));
    std::vector<MatchPair> pairs(2);
    FundamentalStore store = {{{0, 1}, FundamentalEntries{}}};
    std::vector<FeatureKeypoints> keypoints(3);
    std::vector<int> photo_indices = {4};
    EXPECT_FALSE(ReadMatchedResultFile(path, kKeypoints, &pairs));
    EXPECT_FALSE(ReadFundamentalFile(path, 5, &store));
    EXPECT_FALSE(ReadKeypointFile(path, &keypoints));
    EXPECT_FALSE(ReadExtractResultFile(path, &photo_indices));
    EXPECT_EQ(pairs.size(), 2u);
    EXPECT_EQ(store.size(), 1u);
    EXPECT_EQ(keypoints.size(), 3u);
    EXPECT_EQ(photo_indices, std::vector<int>{4});
  }
  EXPECT_FALSE(fifo.guard_opened()) << "a read waited for the FIFO";
}

TEST_F(MatchFilesTest, MatricesOfPairsBeyondTheImagesAreSkipped) {
  // Nine entries per matrix. The first three check that decimal text parses to the nearest float;
  // for example, 0.333333343267 becomes 1.0f / 3.0f.
  const std::string matrix =
      "0.000000001000 0.333333343267 -2.000000000000 3 4 5 6 7 8 \r\n";
  // Five pairs are announced against image_count 3. (0,1) and (1,2) are kept, and (3,1) and (-1,2)
  // are skipped. The line of (0,2) ends after three entries, which ends the read, so the store
  // holds 2.
  const std::string text = "5\r\n0 1 \r\n" + matrix + "3 1 \r\n" + matrix +
                           "-1 2 \r\n" + matrix + "1 2 \r\n" + matrix +
                           "0 2 \r\n1 2 3";
  FundamentalStore store;
  ASSERT_TRUE(ReadFundamentalFile(WriteFile(text), 3, &store));
  ASSERT_EQ(store.size(), 2u);
  const FundamentalEntries& f = store.at({0, 1});
  EXPECT_EQ(f[0], 1e-9f);
  EXPECT_EQ(f[1], 1.0f / 3.0f);
  EXPECT_EQ(f[2], -2.0f);
  EXPECT_EQ(f[8], 8.0f);
  EXPECT_EQ(store.count({1, 2}), 1u);
}

TEST_F(MatchFilesTest, ReadsTheKeypointsOfEveryImage) {
  // Two images: the first has 2 keypoints and the second has 1.
  const std::string bytes = Int32(2) + Int32(2) + Keypoint(1, 2) +
                            Keypoint(3, 4) + Int32(1) + Keypoint(5, 6);
  std::vector<FeatureKeypoints> keypoints;
  ASSERT_TRUE(ReadKeypointFile(WriteFile(bytes), &keypoints));
  ASSERT_EQ(keypoints.size(), 2u);
  ASSERT_EQ(keypoints[0].size(), 2u);
  EXPECT_EQ(keypoints[0][1].x, 3.0f);
  EXPECT_EQ(keypoints[0][1].y, 4.0f);
  EXPECT_EQ(keypoints[0][1].scale, 1.5f);
  EXPECT_EQ(keypoints[1][0].x, 5.0f);
}

TEST_F(MatchFilesTest, DamagedKeypointFilesKeepTheCompleteImages) {
  const std::string one_image = Int32(1) + Keypoint(1, 2);
  struct Case {
    std::string bytes;
    size_t images;
  };
  // In order: an empty file; two bytes, less than an int32; a negative image count; a huge image
  // count with one image present; a negative keypoint count for image two; a keypoint count beyond
  // the data; a record cut to 9 bytes; and an empty second image followed by a third image's count
  // with no data.
  const Case kCases[] = {
      {"", 0},
      {"\x01\x00", 0},
      {Int32(-3) + one_image, 0},
      {Int32(0x7fffffff) + one_image, 1},
      {Int32(3) + one_image + Int32(-1) + Keypoint(1, 2), 1},
      {Int32(3) + one_image + Int32(0x7fffffff) + Keypoint(1, 2), 1},
      {Int32(3) + one_image + Int32(1) + Keypoint(1, 2).substr(0, 9), 1},
      {Int32(3) + one_image + Int32(0) + Int32(1), 2},
  };
  for (const Case& c : kCases) {
    // Five stale images show that each read replaces the list.
    std::vector<FeatureKeypoints> keypoints(5);
    ASSERT_TRUE(ReadKeypointFile(WriteFile(c.bytes), &keypoints));
    EXPECT_EQ(keypoints.size(), c.images) << c.bytes.size();
  }
}

TEST_F(MatchFilesTest, ImageIndicesMapToTheirPhotographs) {
  std::vector<int> photo_indices;
  ASSERT_TRUE(
      ReadExtractResultFile(WriteFile("4\r\n0 2 5 9 "), &photo_indices));
  EXPECT_EQ(photo_indices, (std::vector<int>{0, 2, 5, 9}));
  // A negative count gives an empty list; the 9 that follows, with only two numbers present, keeps
  // those two.
  ASSERT_TRUE(ReadExtractResultFile(WriteFile("-2\r\n0 2 "), &photo_indices));
  EXPECT_TRUE(photo_indices.empty());
  ASSERT_TRUE(ReadExtractResultFile(WriteFile("9\r\n0 2 "), &photo_indices));
  EXPECT_EQ(photo_indices, (std::vector<int>{0, 2}));

  const std::vector<QString> photos = {"p0", "p1", "p2", "p3", "p4", "p5"};
  const std::vector<int> indices = {0, 2, 5, 9, -1};
  // 9 and -1 lie outside the six photos, so both map to empty paths.
  EXPECT_EQ(PhotoPathsOfImages(&indices, photos),
            (std::vector<QString>{"p0", "p2", "p5", "", ""}));
  EXPECT_EQ(PhotoPathsOfImages(nullptr, photos), photos);
}

TEST(MatchFiles, FileNamesOfAReconstruction) {
  // The folder and base name are joined with '/', and the number follows the base name.
  EXPECT_EQ(MatchedResultPath("/p", 4).toStdString(), "/p/MatchedResult4.txt");
  EXPECT_EQ(FundamentalPath("/p", 4).toStdString(), "/p/F4.txt");
  EXPECT_EQ(KeypointPath("/p", 4).toStdString(), "/p/kp4.txt");
  EXPECT_EQ(ExtractResultPath("/p", 4).toStdString(), "/p/extractresult4.txt");
}

}  // namespace
}  // namespace zephal
