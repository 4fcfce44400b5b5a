/*
 * Tests that GatherImagePairs and LoadSceneDatabase turn the run state's pair table into pair ids,
 * turned geometries, loaded images and a scene graph. SetUpImages refills image_records,
 * image_names and image_keypoints and sizes the table, and PutPair then fills its entries. The
 * fixture points active_scene_graph at its own graph before each load and resets the run state on
 * teardown, so no test sees another's images or pairs.
 */
#include "engine/scene_database.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/pair_id.h"
#include "base/run_state.h"
#include "base/scene_graph.h"

namespace zephal {
namespace {

// Image index k is photo index photo_indices[k], with `num_keypoints`
// keypoints each.
void SetUpImages(const std::vector<int>& photo_indices, int num_keypoints) {
  // Cleared first so that image index k, the table's row and column, is exactly the k-th entry of
  // `photo_indices`.
  ResetRunState();
  for (const int photo_index : photo_indices) {
    Image image;
    // Ids are photo index + 1, so {0, 2, 5} gives ids 1, 3 and 6; the gaps show that pair ids come
    // from the records, not from table indices.
    image.SetImageId(static_cast<image_t>(photo_index + 1));
    image.SetCameraId(1);
    image.SetName("photo" + std::to_string(photo_index) + ".jpg");
    image_records.push_back(image);
    image_names.push_back(image.Name());
    FeatureKeypoints keypoints(num_keypoints);
    for (int k = 0; k < num_keypoints; ++k) {
      keypoints[k].x = static_cast<float>(k);
      // With y = 2k, point 7 of every image is (7, 14), as the load test checks.
      keypoints[k].y = static_cast<float>(2 * k);
    }
    image_keypoints.push_back(keypoints);
  }
  pair_matrix.Reset(photo_indices.size());
}

// Matches (k, k + shift) for k < count.
void PutPair(uint32_t row, uint32_t column, int count, int shift = 0) {
  auto geometry = std::make_unique<TwoViewGeometry>();
  for (int k = 0; k < count; ++k) {
    // With shift 3, match k pairs point k of the row image with point k + 3 of the column image.
    geometry->inlier_matches.emplace_back(k, k + shift);
  }
  pair_matrix.Put(row, column, std::move(geometry));
}

class SceneDatabaseTest : public ::testing::Test {
 protected:
  void TearDown() override { ResetRunState(); }

  // Runs LoadSceneDatabase and returns what it printed.
  std::string Load() {
    // LoadSceneDatabase needs an existing, empty graph, and this one lives as long as the test.
    active_scene_graph = &scene_graph_;
    testing::internal::CaptureStdout();
    EXPECT_EQ(LoadSceneDatabase(), 0);
    return testing::internal::GetCapturedStdout();
  }

  SceneGraph scene_graph_;
};

TEST_F(SceneDatabaseTest, GatherTakesThePairsInWalkOrderWithTheRecordsIds) {
  SetUpImages({0, 2, 5}, 30);
  PutPair(1, 2, 16);
  PutPair(0, 2, 17);
  // The entries go in reverse order but come out in walk order, (0,1), (0,2), (1,2), so the match
  // counts read 18, 17, 16.
  PutPair(0, 1, 18);
  std::vector<image_pair_t> pair_ids;
  std::vector<TwoViewGeometry> geometries;
  GatherImagePairs(&pair_ids, &geometries);
  const std::vector<image_pair_t> expected = {
      ComposePairId(1, 3), ComposePairId(1, 6), ComposePairId(3, 6)};
  EXPECT_EQ(pair_ids, expected);
  ASSERT_EQ(geometries.size(), 3u);
  EXPECT_EQ(geometries[0].inlier_matches.size(), 18u);
  EXPECT_EQ(geometries[1].inlier_matches.size(), 17u);
  EXPECT_EQ(geometries[2].inlier_matches.size(), 16u);
  EXPECT_TRUE(pair_matrix.Empty());
  // Emptied but not shrunk: three rows and columns remain.
  EXPECT_EQ(pair_matrix.size(), 3u);
}

TEST_F(SceneDatabaseTest, GatherTurnsTheMatchesOfAPairWhoseRowHasTheLargerId) {
  // Row 0 holds id 5 and column 1 id 2, so the pair is turned: match (0, 3) becomes (3, 0) under
  // ids (2, 5).
  SetUpImages({4, 1}, 20);
  PutPair(0, 1, 15, /*shift=*/3);
  std::vector<image_pair_t> pair_ids;
  std::vector<TwoViewGeometry> geometries;
  GatherImagePairs(&pair_ids, &geometries);
  ASSERT_EQ(pair_ids.size(), 1u);
  image_t image_id1;
  image_t image_id2;
  SplitPairId(pair_ids[0], &image_id1, &image_id2);
  EXPECT_EQ(image_id1, 2u);
  EXPECT_EQ(image_id2, 5u);
  // The first index now belongs to image 2 (image index 1).
  EXPECT_EQ(geometries[0].inlier_matches[0].point2D_idx1, 3u);
  EXPECT_EQ(geometries[0].inlier_matches[0].point2D_idx2, 0u);
}

TEST_F(SceneDatabaseTest, LoadsTheConnectedImagesIntoTheGraph) {
  // Image ids 1, 3, 6 and 8; 8 is in no pair.
  SetUpImages({0, 2, 5, 7}, 40);
  PutPair(0, 2, 20);
  PutPair(1, 2, 25);
  const std::string out = Load();
  EXPECT_EQ(out,
            "Loading matches... 2\n"
            "Loading images... 4(connected 3)\n"
            "Building scene graph...");
  ASSERT_EQ(loaded_images.size(), 3u);
  EXPECT_EQ(loaded_images.count(8), 0u);
  const Image& image6 = loaded_images.at(6);
  EXPECT_EQ(image6.Name(), "photo5.jpg");
  ASSERT_EQ(image6.NumPoints2D(), 40u);
  EXPECT_EQ(image6.Points2D()[7].XY(), Eigen::Vector2d(7, 14));
  // Points 0..19 match image 1 and 0..24 image 3.
  EXPECT_EQ(image6.NumObservations(), 25u);
  // 20 correspondences with image 1 plus 25 with image 3 give 45, while points 0..24 make 25
  // observations.
  EXPECT_EQ(image6.NumCorrespondences(), 45u);
  EXPECT_EQ(loaded_images.at(1).NumObservations(), 20u);
  EXPECT_EQ(loaded_images.at(3).NumCorrespondences(), 25u);
  EXPECT_EQ(scene_graph_.CorrespondencesBetweenImages(1, 6).size(), 20u);
  EXPECT_TRUE(pair_matrix.Empty());
}

TEST_F(SceneDatabaseTest, AnImageTheGraphDropsCountsZero) {
  // The pair (0, 1) has no match left, so the graph drops images 1 and 2.
  SetUpImages({0, 1, 2}, 10);
  // Pairs with no matches still make their images occur in a pair, so all three load, yet none
  // reaches the graph.
  PutPair(0, 1, 0);
  PutPair(1, 2, 0);
  Load();
  ASSERT_EQ(loaded_images.size(), 3u);
  for (const auto& entry : loaded_images) {
    EXPECT_FALSE(scene_graph_.ExistsImage(entry.first));
    EXPECT_EQ(entry.second.NumObservations(), 0u);
    EXPECT_EQ(entry.second.NumCorrespondences(), 0u);
  }
}

TEST_F(SceneDatabaseTest, WithoutPairsNoImageIsLoaded) {
  SetUpImages({0, 1, 2}, 10);
  // Three records, none of them in a pair, so "connected 0".
  EXPECT_EQ(Load(),
            "Loading matches... 0\n"
            "Loading images... 3(connected 0)\n"
            "Building scene graph...");
  EXPECT_TRUE(loaded_images.empty());
}

}  // namespace
}  // namespace zephal
