/*
 * Tests LoadPreviousResults on files made by the writers of the same formats. The fixture has six
 * photographs with cameras 10 to 15 and feature sets for photographs 0, 2 and 5. WriteFiles stores
 * them as run 1, with one matched pair. The tests check how ids and photographs follow from the
 * photo indices, a round trip through ExportMatches, and missing files. A table of damaged files
 * checks that each one loads as missing and prints a warning. The run state is global, so it is
 * reset around each test and before each damaged case.
 */
#include "engine/previous_results.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "base/pair_id.h"
#include "base/pair_matrix.h"
#include "base/run_state.h"
#include "engine/feature_files.h"
#include "engine/match_export.h"
#include "engine/match_files.h"
#include "engine/scene_database.h"
#include "sfm/run_parameters.h"
#include "util/temp_folder_test_fixture.h"

namespace zephal {
namespace {

// Six photographs; photographs 0, 2 and 5 gave 20, 30 and 40 features.
class PreviousResultsTest : public TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    // Clears images and pairs that an earlier test may have left in the global run state.
    ResetRunState();
    project_dir = folder_.string() + "/";
    for (int k = 0; k < 6; ++k) {
      photo_paths.push_back("/photos/" + std::to_string(k) + ".jpg");
      PhotoRecord record;
      // A distinct camera per photograph shows which photograph an image's camera came from.
      record.camera_id = 10 + k;
      photo_records.push_back(record);
    }
    // The gaps make an image's position differ from its photo index, so using one where the other
    // belongs fails the checks.
    photo_indices_ = {0, 2, 5};
    for (const int count : {20, 30, 40}) {
      FeatureKeypoints keypoints(count);
      FeatureDescriptors descriptors(count, 128);
      for (int k = 0; k < count; ++k) {
        // Each keypoint gets different values, so a shifted or swapped read changes what the
        // checks compare.
        keypoints[k].x = 1.5f * k;
        keypoints[k].y = 100.0f - k;
        keypoints[k].scale = 2;
        keypoints[k].orientation = 0.25f;
        // Row k is filled with k / count, so row 10 of the 20-feature image is all 0.5.
        descriptors.row(k).setConstant(static_cast<float>(k) / count);
      }
      keypoints_.push_back(keypoints);
      descriptors_.push_back(descriptors);
    }
  }
  void TearDown() override {
    ResetRunState();
    TempFolderTest::TearDown();
  }

  // The feature files of the images and a match file of pair (0, 2) with 15
  // matches.
  void WriteFiles() {
    WriteFeatureFiles(project_dir, 1, keypoints_, descriptors_, photo_indices_);
    PairMatrix table;
    // Three cells, one per image: pair (0, 2) joins photographs 0 and 5.
    table.Reset(3);
    auto geometry = std::make_unique<TwoViewGeometry>();
    for (int k = 0; k < 15; ++k) {
      // Match k joins keypoint k of image 0 with keypoint 39 - k of image 2, which has 40
      // keypoints; match 3 gives 36, checked below.
      geometry->inlier_matches.emplace_back(k, 39 - k);
    }
    table.Put(0, 2, std::move(geometry));
    WriteMatchFiles(project_dir, 1, table);
  }

  std::vector<FeatureKeypoints> keypoints_;
  std::vector<FeatureDescriptors> descriptors_;
  std::vector<int> photo_indices_;
};

TEST_F(PreviousResultsTest, PhotoIndicesGiveTheImageIdsAndTheirPhotographs) {
  WriteFiles();
  // The image count and a line end come first, then each photo index followed by a space.
  EXPECT_EQ(Contents(Path("extractresult1.txt")), "3\r\n0 2 5 ");
  EXPECT_EQ(LoadPreviousResults(project_dir, 1), kPreviousResultsLoaded);
  ASSERT_EQ(image_records.size(), 3u);
  // Photo index plus one: photographs 0, 2 and 5 become ids 1, 3 and 6.
  const image_t kIds[] = {1, 3, 6};
  for (size_t i = 0; i < 3; ++i) {
    const int photo = photo_indices_[i];
    EXPECT_EQ(image_records[i].ImageId(), kIds[i]);
    EXPECT_EQ(image_records[i].Name(), photo_paths[photo]);
    EXPECT_EQ(image_names[i], photo_paths[photo]);
    EXPECT_EQ(image_records[i].CameraId(), static_cast<camera_t>(10 + photo));
    ASSERT_EQ(image_keypoints[i].size(), keypoints_[i].size());
    EXPECT_EQ(image_keypoints[i][7].x, keypoints_[i][7].x);
    EXPECT_EQ(image_keypoints[i][7].y, keypoints_[i][7].y);
    EXPECT_EQ(image_descriptors[i], descriptors_[i]);
  }
  EXPECT_EQ(pair_matrix.size(), 3u);
  ASSERT_NE(pair_matrix.Find(0, 2), nullptr);
  EXPECT_EQ(pair_matrix.Find(0, 2)->inlier_matches.size(), 15u);
  EXPECT_EQ(pair_matrix.Find(0, 2)->inlier_matches[3].point2D_idx2, 36u);

  std::vector<image_pair_t> pair_ids;
  std::vector<TwoViewGeometry> geometries;
  GatherImagePairs(&pair_ids, &geometries);
  // Pairs are given by image ids, so images 0 and 2 become ids 1 and 6.
  EXPECT_EQ(pair_ids, std::vector<image_pair_t>({ComposePairId(1, 6)}));
}

TEST_F(PreviousResultsTest, TheExportOfARunReloadsToTheSameListsAndPairs) {
  // As extraction and matching leave them.
  for (size_t i = 0; i < 3; ++i) {
    image_keypoints.push_back(keypoints_[i]);
    image_descriptors.push_back(descriptors_[i]);
  }
  // Uses the run state's project_number, since the LoadPreviousResults() call below reads that
  // run.
  WriteFeatureFiles(project_dir, project_number, keypoints_, descriptors_,
                    photo_indices_);
  pair_matrix.Reset(3);
  for (const auto& cell : {std::make_pair(0u, 1u), std::make_pair(1u, 2u)}) {
    auto geometry = std::make_unique<TwoViewGeometry>();
    // Set so the reload can show that the configuration does not come back.
    geometry->config = kConfigUncalibrated;
    for (point2D_t k = 0; k < 15; ++k) {
      // Match k joins keypoints k and 2k; k of 14 gives 28, which is within the 30 and 40
      // keypoints of the second images.
      geometry->inlier_matches.emplace_back(k, 2 * k, 0.5f);
    }
    pair_matrix.Put(cell.first, cell.second, std::move(geometry));
  }
  // Writes the match files from the pair table built above; 0 is expected for success.
  ASSERT_EQ(ExportMatches(), 0);
  // Emptied first, so everything the checks below find must come from the reload.
  image_keypoints.clear();
  image_descriptors.clear();
  pair_matrix.Reset(0);

  EXPECT_EQ(LoadPreviousResults(), kPreviousResultsLoaded);
  ASSERT_EQ(image_keypoints.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    ASSERT_EQ(image_keypoints[i].size(), keypoints_[i].size());
    // Compares whole keypoints byte by byte, so scale and orientation must survive as well as x
    // and y.
    EXPECT_EQ(0, std::memcmp(image_keypoints[i].data(), keypoints_[i].data(),
                             keypoints_[i].size() * sizeof(FeatureKeypoint)));
    EXPECT_EQ(image_descriptors[i], descriptors_[i]);
  }
  ASSERT_EQ(pair_matrix.NumEntries(), 2u);
  for (const auto& entry : pair_matrix) {
    // Only the matches come back.
    EXPECT_EQ(entry.second->config, kConfigUndefined);
    ASSERT_EQ(entry.second->inlier_matches.size(), 15u);
    EXPECT_EQ(entry.second->inlier_matches[14].point2D_idx1, 14u);
    EXPECT_EQ(entry.second->inlier_matches[14].point2D_idx2, 28u);
  }
}

TEST_F(PreviousResultsTest, MissingFilesLoadNothingOrNoPair) {
  // With no files written yet, the feature read fails and nothing is loaded.
  EXPECT_EQ(LoadPreviousResults(project_dir, 1), kPreviousFeaturesMissing);
  EXPECT_TRUE(image_records.empty());
  WriteFiles();
  // Only the match file goes, so the features still load.
  boost::filesystem::remove(Path("MatchedResult1.txt"));
  EXPECT_EQ(LoadPreviousResults(project_dir, 1), kPreviousMatchesMissing);
  EXPECT_EQ(image_records.size(), 3u);
  // The table is sized for the three images but holds no pair.
  EXPECT_EQ(pair_matrix.size(), 3u);
  EXPECT_TRUE(pair_matrix.Empty());
}

// The raw bytes of a 32-bit value, used to patch counts into the binary feature files.
std::string Int32Bytes(int32_t value) {
  return std::string(reinterpret_cast<const char*>(&value), sizeof(value));
}

TEST_F(PreviousResultsTest, DamagedFilesLoadAsMissing) {
  typedef std::function<void(std::string*)> Edit;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* what;
    const char* file;
    Edit edit;
    int result;
  };
  // Each case damages one file of a good set and gives the result expected; the offsets in the
  // keypoint file follow the case names: image count at 0, first image's keypoint count at 4, the
  // first keypoint from 8.
  const Case kCases[] = {
      {"keypoints truncated", "kp1.txt",
       [](std::string* s) { s->resize(s->size() - 3); },
       kPreviousFeaturesMissing},
      {"keypoint file empty", "kp1.txt", [](std::string* s) { s->clear(); },
       kPreviousFeaturesMissing},
      {"keypoint image count differs", "kp1.txt",
       [](std::string* s) { s->replace(0, 4, Int32Bytes(2)); },
       kPreviousFeaturesMissing},
      {"negative keypoint count", "kp1.txt",
       [](std::string* s) { s->replace(4, 4, Int32Bytes(-1)); },
       kPreviousFeaturesMissing},
      {"huge keypoint count", "kp1.txt",
       [](std::string* s) { s->replace(4, 4, Int32Bytes(0x7fffffff)); },
       kPreviousFeaturesMissing},
      {"keypoint not a number", "kp1.txt",
       [nan](std::string* s) {
         // Offset 8 is the first float of the first keypoint.
         s->replace(8, 4, std::string(reinterpret_cast<const char*>(&nan), 4));
       },
       kPreviousFeaturesMissing},
      {"keypoint scale not finite", "kp1.txt",
       [](std::string* s) {
         const float inf = std::numeric_limits<float>::infinity();
         // Offset 16, the first keypoint's scale by this case's name.
         s->replace(16, 4, std::string(reinterpret_cast<const char*>(&inf), 4));
       },
       kPreviousFeaturesMissing},
      {"keypoint scale negative", "kp1.txt",
       [](std::string* s) {
         const float negative = -2.5f;
         s->replace(16, 4,
                    std::string(reinterpret_cast<const char*>(&negative), 4));
       },
       kPreviousFeaturesMissing},
      {"keypoint file too long", "kp1.txt",
       [](std::string* s) { *s += Int32Bytes(0); }, kPreviousFeaturesMissing},
      {"descriptor rows differ from keypoints", "kpd1.txt",
       [](std::string* s) {
         // With 19 rows and one 512-byte row removed (128 floats of 4 bytes), the file agrees with
         // itself but not with the 20 keypoints.
         s->replace(4, 4, Int32Bytes(19));
         s->erase(8, 512);
       },
       kPreviousFeaturesMissing},
      {"descriptor not a number", "kpd1.txt",
       [nan](std::string* s) {
         // Float 77 of the first descriptor row, just after the 8 header bytes.
         s->replace(8 + 4 * 77, 4,
                    std::string(reinterpret_cast<const char*>(&nan), 4));
       },
       kPreviousFeaturesMissing},
      {"descriptors truncated", "kpd1.txt",
       [](std::string* s) { s->resize(s->size() - 512); },
       kPreviousFeaturesMissing},
      {"photo index beyond the photographs", "extractresult1.txt",
       [](std::string* s) { *s = "3\r\n0 2 6 "; }, kPreviousFeaturesMissing},
      {"photo index repeated", "extractresult1.txt",
       [](std::string* s) { *s = "3\r\n0 2 2 "; }, kPreviousFeaturesMissing},
      {"photo indices out of order", "extractresult1.txt",
       [](std::string* s) { *s = "3\r\n0 5 2 "; }, kPreviousFeaturesMissing},
      {"photo index missing", "extractresult1.txt",
       [](std::string* s) { *s = "3\r\n0 2 "; }, kPreviousFeaturesMissing},
      {"photo index not a number", "extractresult1.txt",
       [](std::string* s) { *s = "3\r\n0 x 5 "; }, kPreviousFeaturesMissing},
      {"image count differs", "extractresult1.txt",
       [](std::string* s) { *s = "2\r\n0 2 "; }, kPreviousFeaturesMissing},
      {"more photo indices", "extractresult1.txt",
       [](std::string* s) { *s = "3\r\n0 2 5 1 "; }, kPreviousFeaturesMissing},
      {"image count unreadable", "extractresult1.txt",
       [](std::string* s) { *s = "\r\n"; }, kPreviousFeaturesMissing},
      {"match count unreadable", "MatchedResult1.txt",
       [](std::string* s) { *s = "many\r\n"; }, kPreviousMatchesMissing},
      {"match beyond the keypoints", "MatchedResult1.txt",
       [](std::string* s) { *s = "1\r\n0 1 1\r\n20 0 \r\n"; },
       kPreviousMatchesMissing},
      {"pair beyond the images", "MatchedResult1.txt",
       [](std::string* s) { *s = "1\r\n0 3 0\r\n\r\n"; },
       kPreviousMatchesMissing},
      {"matches truncated", "MatchedResult1.txt",
       [](std::string* s) { s->resize(s->size() - 8); },
       kPreviousMatchesMissing},
  };
  // Every case starts from a reset state and a freshly written good set of files.
  for (const Case& c : kCases) {
    ResetRunState();
    project_dir = folder_.string() + "/";
    // Same name for every photograph, so only the files decide the outcome.
    photo_paths.assign(6, "photo.jpg");
    photo_records.assign(6, PhotoRecord());
    WriteFiles();
    std::string contents = Contents(Path(c.file));
    c.edit(&contents);
    Write(c.file, contents);
    ::testing::internal::CaptureStderr();
    // Standard error is captured here to check that the warning was printed.
    EXPECT_EQ(LoadPreviousResults(project_dir, 1), c.result) << c.what;
    const std::string message = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(message.find("WARNING: "), std::string::npos) << c.what;
    // A feature failure leaves the lists empty after the reset; a match failure keeps the three
    // images.
    EXPECT_EQ(image_records.size(),
              c.result == kPreviousFeaturesMissing ? 0u : 3u)
        << c.what;
    // Every case ends with no pair: either the table was never filled or the match read failed.
    EXPECT_TRUE(pair_matrix.Empty()) << c.what;
  }
}

}  // namespace
}  // namespace zephal
