/*
 * Moves the two-view geometries held in the pair table into two parallel vectors: one of pair ids
 * and one of geometries, where index i of each describes the same pair. It then loads into
 * loaded_images every image record that appears in a pair whose two ids are both known. Each
 * loaded image gets its keypoints as 2D points, and the scene graph is built from the pairs'
 * inlier matches. Gathering empties the pair table, so LoadSceneDatabase consumes the table and a
 * second call would find no pairs.
 */
#include "engine/scene_database.h"

#include <glog/logging.h>

#include <iostream>
#include <unordered_set>
#include <utility>

#include "base/features.h"
#include "base/pair_id.h"
#include "base/run_state.h"
#include "base/scene_graph.h"
#include "util/string.h"

namespace zephal {
namespace {

// Ids of both images of every pair whose two ids are among the records.
std::unordered_set<image_t> ConnectedImageIds(
    const std::vector<Image>& records,
    const std::vector<image_pair_t>& pair_ids) {
  // A pair with an id that is not among the records is skipped entirely. Because of that,
  // `connected` only ever holds known ids.
  std::unordered_set<image_t> known;
  for (const Image& record : records) known.insert(record.ImageId());
  std::unordered_set<image_t> connected;
  for (const image_pair_t pair_id : pair_ids) {
    image_t image_id1;
    image_t image_id2;
    SplitPairId(pair_id, &image_id1, &image_id2);
    if (known.count(image_id1) > 0 && known.count(image_id2) > 0) {
      connected.insert(image_id1);
      connected.insert(image_id2);
    }
  }
  return connected;
}

}  // namespace

void GatherImagePairs(const std::vector<Image>& records, PairMatrix* table,
                      std::vector<image_pair_t>* pair_ids,
                      std::vector<TwoViewGeometry>* geometries) {
  CHECK_NOTNULL(table);
  CHECK_NOTNULL(pair_ids);
  CHECK_NOTNULL(geometries);
  // Both vectors are appended to rather than replaced, so the reservation adds to their current
  // sizes.
  pair_ids->reserve(pair_ids->size() + table->NumEntries());
  geometries->reserve(geometries->size() + table->NumEntries());
  for (const auto& entry : *table) {
    const PairCell cell = entry.first;
    CHECK_LT(cell.column, records.size());
    const image_t row_id = records[cell.row].ImageId();
    const image_t column_id = records[cell.column].ImageId();
    // The pair id is composed from (column_id, row_id), and the geometry is moved out of the
    // table. This leaves the table's entry moved-from, which is why the table is cleared at the
    // end.
    pair_ids->push_back(ComposePairId(column_id, row_id));
    geometries->push_back(std::move(*entry.second));
    // When IsImagePairReversed holds for (row_id, column_id), the two point indices of every
    // inlier match in the appended copy are swapped.
    if (IsImagePairReversed(row_id, column_id)) {
      for (FeatureMatch& match : geometries->back().inlier_matches) {
        std::swap(match.point2D_idx1, match.point2D_idx2);
      }
    }
  }
  table->Clear();
}

void GatherImagePairs(std::vector<image_pair_t>* pair_ids,
                      std::vector<TwoViewGeometry>* geometries) {
  // Uses the engine-wide image_records and pair_matrix, so this call empties pair_matrix.
  GatherImagePairs(image_records, &pair_matrix, pair_ids, geometries);
}

int LoadSceneDatabase() {
  CHECK_NOTNULL(active_scene_graph);
  // Keypoints are looked up by the same index as their record, so the two vectors must be the same
  // length.
  CHECK_EQ(image_records.size(), image_keypoints.size());
  SceneGraph* scene_graph = active_scene_graph;

  std::cout << "Loading matches..." << std::flush;
  std::vector<image_pair_t> pair_ids;
  std::vector<TwoViewGeometry> geometries;
  GatherImagePairs(&pair_ids, &geometries);
  std::cout << FormatString(" %d", static_cast<int>(pair_ids.size()))
            << std::endl;

  std::cout << "Loading images..." << std::flush;
  const std::unordered_set<image_t> connected =
      ConnectedImageIds(image_records, pair_ids);
  std::vector<image_t> loaded_ids;
  // Only images in some pair are loaded. For example, with 3 records and the single pair (A, B),
  // only A and B are loaded, and the log prints " 3(connected 2)".
  for (size_t i = 0; i < image_records.size(); ++i) {
    const Image& record = image_records[i];
    if (connected.count(record.ImageId()) == 0) continue;
    Image image = record;
    image.SetPoints2D(KeypointsToPoints2D(image_keypoints[i]));
    loaded_images[record.ImageId()] = std::move(image);
    loaded_ids.push_back(record.ImageId());
  }
  std::cout << FormatString(" %d(connected %d)",
                            static_cast<int>(image_records.size()),
                            static_cast<int>(connected.size()))
            << std::endl;

  std::cout << "Building scene graph..." << std::flush;
  for (const image_t image_id : loaded_ids) {
    // Every image is added with its point count before any correspondences are added, and Finalize
    // runs only after all correspondences are in.
    scene_graph->AddImage(image_id, loaded_images.at(image_id).NumPoints2D());
  }
  for (size_t i = 0; i < pair_ids.size(); ++i) {
    image_t image_id1;
    image_t image_id2;
    SplitPairId(pair_ids[i], &image_id1, &image_id2);
    // This skips pairs that ConnectedImageIds left out because one of their ids has no record.
    if (connected.count(image_id1) == 0 || connected.count(image_id2) == 0) {
      continue;
    }
    scene_graph->AddCorrespondences(image_id1, image_id2,
                                    geometries[i].inlier_matches);
  }
  scene_graph->Finalize();

  for (const image_t image_id : loaded_ids) {
    Image& image = loaded_images.at(image_id);
    // An image that the scene graph does not contain after Finalize gets 0 observations and 0
    // correspondences instead of being looked up in the graph.
    const bool in_graph = scene_graph->ExistsImage(image_id);
    image.SetNumObservations(
        in_graph ? scene_graph->ImageObservationCount(image_id) : 0);
    image.SetNumCorrespondences(
        in_graph ? scene_graph->ImageCorrespondenceCount(image_id) : 0);
  }
  return 0;
}

}  // namespace zephal
