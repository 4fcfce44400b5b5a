#ifndef ZEPHAL_ENGINE_SCENE_DATABASE_H_
#define ZEPHAL_ENGINE_SCENE_DATABASE_H_

// The mapping input of a run: the verified pairs taken out of the pair table
// (base/pair_matrix.h) and the images that occur in them, with their 2D
// points, loaded into the run's correspondence graph.

#include <vector>

#include "base/image.h"
#include "base/pair_matrix.h"
#include "estimators/two_view_geometry.h"
#include "util/types.h"

namespace zephal {

// Empties `table` into one pair id and one geometry per entry, in walk
// order. The pair id is ComposePairId of the image ids of the records at the
// column and the row; each geometry's matches are turned so that their first
// index belongs to the image of the smaller id, the first of SplitPairId.
// The table keeps its size. Needs records for every row and column.
void GatherImagePairs(const std::vector<Image>& records, PairMatrix* table,
                      std::vector<image_pair_t>* pair_ids,
                      std::vector<TwoViewGeometry>* geometries);

// The same over the run state: `image_records` and `pair_matrix`.
void GatherImagePairs(std::vector<image_pair_t>* pair_ids,
                      std::vector<TwoViewGeometry>* geometries);

// Empties `pair_matrix`, puts every image of `image_records` that occurs in a
// pair into `loaded_images` (by id, with its keypoints as 2D points), builds
// `active_scene_graph` (which must exist and be empty) from them and the
// pairs' matches, and copies the graph's observation and correspondence
// counts into the loaded images (0 for an image the graph dropped for
// having no correspondence). Prints its three progress lines. Returns 0.
int LoadSceneDatabase();

}  // namespace zephal

#endif  // ZEPHAL_ENGINE_SCENE_DATABASE_H_
