/*
 * Runs the pair-matching stage over the engine's global image data. PrepareStage derives squared
 * thresholds and per-image points and cameras. RegisterImages builds a kd-tree per image or hashes
 * the images. MatchAllPairs spreads one task per pair, an earlier image j with a later image i,
 * over the workers. Each pair goes through putative matching, geometric verification and one of
 * three bands: kept as verified, epipolar-filtered or densified by guided matching. When enough
 * matches remain, the pair is printed, put into pair_matrix and appended to the caller's list, all
 * under one lock. A stop polled after each image skips the pairs not yet started and ends in
 * user_interrupted.
 */
#include "engine/pair_matching_stage.h"

#include <glog/logging.h>

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <flann/flann.hpp>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <utility>

#include "base/database.h"
#include "base/pair_matrix.h"
#include "base/run_state.h"
#include "engine/epipolar_filtered_match.h"
#include "engine/feature_matcher.h"
#include "engine/guided_matcher.h"
#include "engine/pair_claims.h"
#include "engine/status_sender.h"
#include "optim/random.h"
#include "sfm/run_parameters.h"
#include "util/option_check.h"
#include "util/random_seed.h"
#include "util/threading.h"

namespace zephal {
namespace {

// FLANN's L2 gives squared distances, which is why every threshold below is compared squared.
typedef flann::Index<flann::L2<float>> KdTreeIndex;

// The kd-trees are randomised. The installed FLANN draws part of that from
// the C library's generator, seeded here, and part from std::random_device,
// so the approximate searches of large images may differ between runs.
constexpr unsigned int kKdTreeSeed = 55;
constexpr int kKdTreeCount = 4;
// Leaves checked per query. The search is approximate, so more checks trade speed for closer
// neighbours.
constexpr int kKdTreeChecks = 128;

// What every worker reads and nothing writes once the loop has started.
struct StageSetup {
  PairMatchingOptions options;
  size_t num_images = 0;
  // The option limits are squared here, because distances are compared squared.
  float max_squared_distance = 0;
  float ratio_squared = 0;
  float guided_max_squared_distance = 0;
  float guided_ratio_squared = 0;
  double guided_max_squared_error = 0;
  TwoViewGeometry::Options two_view_options;
  EpipolarMatchingOptions epipolar_options;
  // The keypoints of each image as 2D points, indexed like image_keypoints.
  std::vector<std::vector<Eigen::Vector2d>> points;
  // Null where the image's camera id is not in camera_records.
  std::vector<const Camera*> cameras;
  // Null for an image too small to search.
  std::vector<std::unique_ptr<KdTreeIndex>> kd_trees;
  std::unique_ptr<InMemoryFeaturesAndMatchesDatabase> store;
  // Built in both modes; in kd-tree mode it holds only the first image.
  std::unique_ptr<CascadeHashingFeatureMatcher> matcher;
};

// What workers share and change: the table, the console and the status
// channel behind one lock, and the stop flag.
struct StageShared {
  std::mutex mutex;
  std::atomic<bool> keep_matching{true};
  // -1 until an image finishes, and after that the highest finished index, so the reported mark
  // never goes back when images finish out of order.
  int32_t progress_mark = -1;
  // Null when the caller wants no list.
  std::vector<StoredPair>* stored = nullptr;
};

std::unique_ptr<KdTreeIndex> BuildKdTree(
    const FeatureDescriptors& descriptors) {
  // flann::Matrix takes a non-const pointer; the view reads the descriptor buffer as rows × cols.
  const flann::Matrix<float> data(const_cast<float*>(descriptors.data()),
                                  descriptors.rows(), descriptors.cols());
  auto index = std::make_unique<KdTreeIndex>(
      data, flann::KDTreeIndexParams(kKdTreeCount));
  index->buildIndex();
  return index;
}

// The two nearest neighbours in `index` of every row of `queries`.
void SearchTwoNearest(const KdTreeIndex& index,
                      const FeatureDescriptors& queries,
                      std::vector<int>* nearest,
                      std::vector<float>* distances) {
  const size_t num_queries = queries.rows();
  // Pre-filled so that any slot the search leaves unfilled reads as no neighbour (-1 at FLT_MAX),
  // which ClaimNearestNeighbours skips.
  nearest->assign(2 * num_queries, -1);
  distances->assign(2 * num_queries, FLT_MAX);
  if (num_queries == 0) return;
  const flann::Matrix<float> query_matrix(const_cast<float*>(queries.data()),
                                          num_queries, queries.cols());
  flann::Matrix<int> index_matrix(nearest->data(), num_queries, 2);
  flann::Matrix<float> distance_matrix(distances->data(), num_queries, 2);
  // Zero eps and sorted results: column 0 of each query holds its nearest neighbour and column 1
  // the second, the layout ClaimNearestNeighbours reads.
  flann::SearchParams params(kKdTreeChecks, 0.0f, true);
  // The pair loop already keeps every core busy.
  params.cores = 1;
  index.knnSearch(query_matrix, index_matrix, distance_matrix, 2, params);
}

const Camera* CameraOfImage(size_t image_index) {
  const auto it = camera_records.find(image_records[image_index].CameraId());
  return it == camera_records.end() ? nullptr : &it->second;
}

StageSetup PrepareStage(const PairMatchingOptions& options) {
  // Aborts on bad options, or when the global descriptor, keypoint and image record lists differ
  // in length.
  CHECK(options.Check());
  CHECK_EQ(image_descriptors.size(), image_keypoints.size());
  CHECK_EQ(image_records.size(), image_keypoints.size());
  StageSetup setup;
  setup.options = options;
  setup.num_images = image_keypoints.size();
  // Squared limits: for example, max_distance 0.7 and max_ratio 0.8 become 0.49 and 0.64.
  setup.max_squared_distance =
      static_cast<float>(options.max_distance * options.max_distance);
  const float ratio = static_cast<float>(options.max_ratio);
  setup.ratio_squared = ratio * ratio;
  setup.guided_max_squared_distance = static_cast<float>(
      options.guided_max_distance * options.guided_max_distance);
  setup.guided_ratio_squared =
      static_cast<float>(options.guided_max_ratio * options.guided_max_ratio);
  setup.guided_max_squared_error =
      options.guided_max_error * options.guided_max_error;

  TwoViewGeometry::Options& two_view = setup.two_view_options;
  // A pair needs as many verified inliers as it needs putative matches.
  two_view.min_num_inliers = static_cast<size_t>(options.min_num_matches);
  two_view.ransac_options.max_error = options.two_view_max_error;
  two_view.ransac_options.min_inlier_ratio = 0.25;
  two_view.ransac_options.confidence = 0.99;
  two_view.ransac_options.max_num_trials = 10000;
  two_view.ransac_options.print_samples = options.print_random_samples;
  // The epipolar band's error limit is fixed; only its ratio and distance come from the options.
  setup.epipolar_options.max_error = 4.0;
  setup.epipolar_options.ratio = static_cast<float>(options.epipolar_max_ratio);
  setup.epipolar_options.max_distance =
      static_cast<float>(options.epipolar_max_distance);

  for (size_t p = 0; p < setup.num_images; ++p) {
    setup.points.push_back(KeypointsToPoints2D(image_keypoints[p]));
    setup.cameras.push_back(CameraOfImage(p));
    // Each descriptor row must belong to the keypoint with the same index.
    CHECK_EQ(static_cast<size_t>(image_descriptors[p].rows()),
             image_keypoints[p].size());
  }
  return setup;
}

// Builds the kd-trees or hashes the images (step 2 of the stage).
void RegisterImages(StageSetup* setup) {
  FeatureMatcher::Options matcher_options;
  matcher_options.use_ratio_test = true;
  matcher_options.ratio = static_cast<float>(setup->options.max_ratio);
  matcher_options.min_num_matches = setup->options.min_num_matches;
  matcher_options.max_distance = setup->options.max_distance;
  setup->store = std::make_unique<InMemoryFeaturesAndMatchesDatabase>();
  setup->matcher = std::make_unique<CascadeHashingFeatureMatcher>(
      matcher_options, setup->store.get());
  if (setup->options.use_kd_tree) {
    flann::log_verbosity(flann::FLANN_LOG_INFO);
    flann::seed_random(kKdTreeSeed);
    setup->kd_trees.resize(setup->num_images);
    // Each task writes only its own slot of kd_trees, so the trees are built without a lock. For
    // example, with min_num_matches 15, an image of 14 features gets no tree.
    ParallelFor(setup->options.num_threads, setup->num_images,
                [setup](size_t p) {
                  // A kd-tree needs two rows to give two neighbours; an
                  // image with fewer features than a pair needs is never
                  // searched.
                  if (image_descriptors[p].rows() >=
                      std::max(2, setup->options.min_num_matches)) {
                    setup->kd_trees[p] = BuildKdTree(image_descriptors[p]);
                  }
                });
    // Only the first image is hashed in this mode, which still builds the
    // hasher (and reseeds the process-wide random engine) as hashing does.
    if (setup->num_images > 0) {
      // Key 1 is image 0, the same mapping as in hashing mode.
      setup->store->PutImageFeatures(1, &image_descriptors[0]);
      setup->matcher->AddImage(1);
    }
  } else {
    std::vector<image_t> keys;
    // Hash keys start at 1: image index p is key p + 1, the mapping PutativeMatches uses.
    for (size_t key = 1; key <= setup->num_images; ++key) {
      setup->store->PutImageFeatures(static_cast<image_t>(key),
                                     &image_descriptors[key - 1]);
      keys.push_back(static_cast<image_t>(key));
    }
    setup->matcher->AddImages(keys, setup->options.num_threads);
  }
}

// Steps 4 to 6: the putative matches {feature of j, feature of i, 0} of the
// pair, leaving i's table holding them.
FeatureMatches PutativeMatches(const StageSetup& setup, size_t j, size_t i,
                               ClaimTable* table_i) {
  // The tables are fresh for each pair. i's table belongs to the caller, so it can carry the
  // putative matches on into guided matching.
  ClaimTable table_j;
  table_j.Reset(image_keypoints[j].size());
  table_i->Reset(image_keypoints[i].size());
  if (setup.options.use_kd_tree) {
    // When either image has no tree, the pair gets no putative matches, and MatchPair's count
    // check then drops it.
    if (!setup.kd_trees[i] || !setup.kd_trees[j]) return FeatureMatches();
    std::vector<int> nearest;
    std::vector<float> distances;
    // j's features query i's tree, so each claim lands in i's table, keyed by i's feature and
    // naming j's feature. The reverse search fills j's table.
    SearchTwoNearest(*setup.kd_trees[i], image_descriptors[j], &nearest,
                     &distances);
    ClaimNearestNeighbours(nearest, distances, setup.ratio_squared,
                           setup.max_squared_distance, table_i);
    SearchTwoNearest(*setup.kd_trees[j], image_descriptors[i], &nearest,
                     &distances);
    ClaimNearestNeighbours(nearest, distances, setup.ratio_squared,
                           setup.max_squared_distance, &table_j);
  } else {
    const image_t key_j = static_cast<image_t>(j + 1);
    const image_t key_i = static_cast<image_t>(i + 1);
    FeatureMatches matches_j_to_i;
    // Hashing also runs both ways. A match's second feature belongs to the image in whose table it
    // is claimed.
    setup.matcher->MatchPair(image_descriptors[j], image_descriptors[i], key_j,
                             key_i, &matches_j_to_i);
    FeatureMatches matches_i_to_j;
    setup.matcher->MatchPair(image_descriptors[i], image_descriptors[j], key_i,
                             key_j, &matches_i_to_j);
    ClaimMatches(matches_j_to_i, table_i);
    ClaimMatches(matches_i_to_j, &table_j);
  }
  return MutualMatches(table_j, table_i);
}

void Verify(const StageSetup& setup, size_t j, size_t i,
            TwoViewGeometry* geometry) {
  // Read-only camera without a prior focal length, shared by every worker and used when an image's
  // camera id is not in camera_records.
  static const Camera kCameraWithoutPrior;
  const Camera* camera_j = setup.cameras[j];
  const Camera* camera_i = setup.cameras[i];
  // The calibrated estimate needs a prior focal length on both sides. Otherwise, or when either
  // camera is missing, the uncalibrated estimate runs.
  const bool calibrated = camera_j != nullptr && camera_i != nullptr &&
                          camera_j->HasPriorFocalLength() &&
                          camera_i->HasPriorFocalLength();
  if (camera_j == nullptr) camera_j = &kCameraWithoutPrior;
  if (camera_i == nullptr) camera_i = &kCameraWithoutPrior;
  // Seeded from the pair alone, so a pair's random samples do not depend on the worker or on the
  // order in which pairs run.
  SeedThreadRandomEngine(PairRandomSeed(setup.options.random_seed,
                                        static_cast<uint32_t>(j),
                                        static_cast<uint32_t>(i)));
  if (calibrated) {
    // The putative matches go in through inlier_matches, and MatchPair reads the verified inliers
    // and config back from the same geometry.
    geometry->EstimateCalibrated(*camera_j, setup.points[j], *camera_i,
                                 setup.points[i], geometry->inlier_matches,
                                 setup.two_view_options);
  } else {
    geometry->EstimateUncalibrated(*camera_j, setup.points[j], *camera_i,
                                   setup.points[i], geometry->inlier_matches,
                                   setup.two_view_options);
  }
}

// Step 8, middle band: the verified inliers O, then the guided matches that
// pass the two-sided re-check.
void DensifyByGuidedMatching(const StageSetup& setup, size_t j, size_t i,
                             ClaimTable* table_i, TwoViewGeometry* geometry) {
  // Held by value because inlier_matches is cleared and rebuilt below.
  const FeatureMatches inliers = geometry->inlier_matches;
  // i's table is rewritten to the verified inliers at distance 0, the claims the guided matcher
  // starts from, in place of the putative matches.
  table_i->Reset(table_i->size());
  for (const FeatureMatch& match : inliers) {
    table_i->partners[match.point2D_idx2] =
        static_cast<int32_t>(match.point2D_idx1);
    table_i->distances[match.point2D_idx2] = 0.0f;
  }
  GuidedMatchingOptions guided_options;
  // Fewer inliers search wider cells: 20 or fewer use guided_max_cell_size, and 100 or more use 2.
  guided_options.cell_size =
      GuidedCellSize(inliers.size(), setup.options.guided_max_cell_size);
  guided_options.ratio = setup.options.guided_max_ratio;
  guided_options.max_distance = setup.options.guided_max_distance;
  {
    GuidedMatcher matcher(guided_options, image_descriptors[j],
                          image_descriptors[i], image_keypoints[j],
                          image_keypoints[i], &geometry->F);
    // Results come back in i's table, which the loop below scans.
    matcher.Match(&table_i->partners, &table_i->distances, geometry,
                  setup.guided_max_squared_error);
  }
  // Rebuilt as the verified inliers first, in their order and at distance 0, followed by the
  // guided matches that pass, in ascending g.
  geometry->inlier_matches.clear();
  std::unordered_set<point2D_t> matched_j;
  std::unordered_set<point2D_t> matched_i;
  for (const FeatureMatch& match : inliers) {
    geometry->inlier_matches.emplace_back(match.point2D_idx1,
                                          match.point2D_idx2, 0.0f);
    matched_j.insert(match.point2D_idx1);
    matched_i.insert(match.point2D_idx2);
  }
  for (size_t g = 0; g < table_i->size(); ++g) {
    const int32_t m = table_i->partners[g];
    // A guided claim on a feature that an inlier already holds, on either side, is left out, so
    // the added matches never reuse an inlier's feature.
    if (m < 0 || matched_j.count(static_cast<point2D_t>(m)) > 0 ||
        matched_i.count(static_cast<point2D_t>(g)) > 0) {
      continue;
    }
    // One brute-force pass over both descriptor sets per candidate, with the guided limits.
    if (PassesTwoSidedCheck(image_descriptors[j], static_cast<uint32_t>(m),
                            image_descriptors[i], static_cast<uint32_t>(g),
                            setup.guided_max_squared_distance,
                            setup.guided_ratio_squared)) {
      geometry->inlier_matches.emplace_back(static_cast<point2D_t>(m),
                                            static_cast<point2D_t>(g),
                                            table_i->distances[g]);
    }
  }
}

// Steps 4 to 8 for one pair: the record to store, or null when the pair is
// dropped.
std::unique_ptr<TwoViewGeometry> MatchPair(const StageSetup& setup, size_t j,
                                           size_t i, ClaimTable* table_i,
                                           StoredPair* summary) {
  // The early check below drops the pair before any matching and leaves summary unfilled.
  const size_t min_num_matches =
      static_cast<size_t>(setup.options.min_num_matches);
  // Fewer features than a pair needs can never give it.
  if (image_keypoints[j].size() < min_num_matches ||
      image_keypoints[i].size() < min_num_matches) {
    return nullptr;
  }
  auto geometry = std::make_unique<TwoViewGeometry>();
  geometry->inlier_matches = PutativeMatches(setup, j, i, table_i);
  summary->row = static_cast<uint32_t>(j);
  summary->column = static_cast<uint32_t>(i);
  summary->num_putative = geometry->inlier_matches.size();
  // The summary already names the pair and its putative count, but a pair dropped here is never
  // stored.
  if (summary->num_putative < min_num_matches) return nullptr;

  Verify(setup, j, i, geometry.get());
  // A pair whose verification gives an undefined or degenerate configuration is dropped.
  if (geometry->config == kConfigUndefined ||
      geometry->config == kConfigDegenerate) {
    return nullptr;
  }
  summary->config = geometry->config;
  const size_t num_verified = geometry->inlier_matches.size();
  summary->num_verified = num_verified;
  // Negative options are clamped to 0, and the upper limit is tested first. With max 100 and min
  // 30, 120 verified inliers are kept as estimated, 30 go to the epipolar filter and 50 to guided
  // matching. With max 0, every pair is kept as estimated.
  const size_t max_num_inliers =
      static_cast<size_t>(std::max(0, setup.options.guided_max_num_inliers));
  const size_t min_num_inliers =
      static_cast<size_t>(std::max(0, setup.options.guided_min_num_inliers));
  if (num_verified >= max_num_inliers) {
    summary->band = PairBand::kEstimated;
  } else if (num_verified <= min_num_inliers) {
    summary->band = PairBand::kEpipolarFiltered;
    EpipolarFilteredMatch(setup.epipolar_options, image_keypoints[j],
                          image_keypoints[i], image_descriptors[j],
                          image_descriptors[i], geometry.get());
  } else {
    summary->band = PairBand::kGuided;
    DensifyByGuidedMatching(setup, j, i, table_i, geometry.get());
  }
  summary->num_final = geometry->inlier_matches.size();
  // The band's result must still reach min_num_matches.
  if (summary->num_final < min_num_matches) return nullptr;
  return geometry;
}

// The earlier images of image i's walk, in walk order.
std::vector<size_t> EarlierImages(const PairMatchingOptions& options,
                                  size_t i) {
  std::vector<size_t> earlier;
  // Exhaustive: every earlier image, in ascending order. Sequential: i − 1, i − 2 and so on, at
  // most sequential_window of them and never below image 0. For example, i = 2 with a window of 5
  // gives {1, 0}.
  if (options.exhaustive) {
    for (size_t j = 0; j < i; ++j) earlier.push_back(j);
  } else {
    for (int step = 1; step <= options.sequential_window; ++step) {
      if (static_cast<size_t>(step) > i) break;
      earlier.push_back(i - static_cast<size_t>(step));
    }
  }
  return earlier;
}

// Steps 9 and 10 once every pair of image i has run: the progress record
// and the stop poll.
void FinishImage(const StageSetup& setup, const PairMatchingStatus& status,
                 size_t i, StageShared* shared) {
  // Everything here runs under the shared lock, so console lines of images and pairs never
  // interleave and progress is sent one mark at a time.
  std::lock_guard<std::mutex> lock(shared->mutex);
  std::cout << "start" << std::endl;
  shared->progress_mark =
      std::max(shared->progress_mark, static_cast<int32_t>(i));
  // send_progress and poll_stop may each be empty and are then skipped.
  if (status.send_progress) {
    status.send_progress(shared->progress_mark,
                         static_cast<int32_t>(setup.num_images));
  }
  if (status.poll_stop && status.poll_stop()) {
    // A stop only clears keep_matching: pairs already running finish, and queued ones are skipped.
    shared->keep_matching.exchange(false);
  }
  std::cout << "end" << std::endl;
}

// Steps 3 to 8 for the pair (j, i), stored when it keeps enough matches.
void MatchAndStorePair(const StageSetup& setup, size_t j, size_t i,
                       StageShared* shared) {
  // Each pair gets its own table, so the matching itself runs without the lock.
  ClaimTable table_i;
  table_i.Reset(image_keypoints[i].size());
  StoredPair summary;
  std::unique_ptr<TwoViewGeometry> geometry =
      MatchPair(setup, j, i, &table_i, &summary);
  if (geometry == nullptr) return;
  // The lock covers the console line, pair_matrix and the list, so all three receive stored pairs
  // in the same order.
  std::lock_guard<std::mutex> lock(shared->mutex);
  std::cout << StoredPairLine(summary) << std::endl;
  pair_matrix.Put(static_cast<uint32_t>(j), static_cast<uint32_t>(i),
                  std::move(geometry));
  if (shared->stored != nullptr) shared->stored->push_back(summary);
}

// What the workers know of image i: pairs not yet ended, and whether one of
// them was skipped after a stop.
struct ImageProgress {
  // Counts down once per ended pair, whether it ran or was skipped.
  std::atomic<size_t> pairs_left{0};
  std::atomic<bool> skipped{false};
};

// One task per pair, queued image by image in walk order (an image without
// pairs gets a task that only finishes it), so that the workers share the
// pairs evenly and no image with many pairs is left running alone at the
// end. The task that ends the last pair of an image finishes the image,
// unless a stop skipped one of its pairs.
void MatchAllPairs(const StageSetup& setup, const PairMatchingStatus& status,
                   StageShared* shared) {
  // No more workers than images.
  const int num_workers =
      std::min(EffectiveThreadCount(setup.options.num_threads),
               static_cast<int>(setup.num_images));
  std::vector<ImageProgress> progress(setup.num_images);
  std::vector<std::vector<size_t>> earlier(setup.num_images);
  for (size_t i = 0; i < setup.num_images; ++i) {
    earlier[i] = EarlierImages(setup.options, i);
    // Set before any task runs.
    progress[i].pairs_left = earlier[i].size();
  }
  // fetch_sub returns the value before the decrement, so only the call that takes the count from 1
  // to 0 finishes the image. skipped is set before that decrement, so the last task to end sees a
  // skip made by any other task.
  const auto end_pair = [&setup, &status, shared, &progress](size_t i,
                                                             bool ran) {
    if (!ran) progress[i].skipped = true;
    if (progress[i].pairs_left.fetch_sub(1) == 1 && !progress[i].skipped) {
      FinishImage(setup, status, i, shared);
    }
  };
  std::vector<std::function<void()>> tasks;
  for (size_t i = 0; i < setup.num_images; ++i) {
    if (earlier[i].empty()) {
      // Image 0, or any image when sequential_window is 0, has no pairs; such an image is finished
      // only while matching goes on.
      tasks.push_back([&setup, &status, shared, i]() {
        if (shared->keep_matching.load()) FinishImage(setup, status, i, shared);
      });
      continue;
    }
    for (const size_t j : earlier[i]) {
      tasks.push_back([&setup, shared, &end_pair, j, i]() {
        // Read when the task starts, so a stop lets running pairs end and turns every later task
        // into a skip.
        const bool run = shared->keep_matching.load();
        if (run) MatchAndStorePair(setup, j, i, shared);
        end_pair(i, run);
      });
    }
  }
  // Every task is queued before any runs, and the vectors and end_pair they capture outlive all of
  // them.
  ParallelFor(num_workers, tasks.size(), [&tasks](size_t k) { tasks[k](); });
}

}  // namespace

// Every limit must be non-negative, and the ratios, the guided cell size and the two-view error
// must be strictly positive. PrepareStage CHECKs the result.
bool PairMatchingOptions::Check() const {
  CHECK_OPTION_GE(max_distance, 0);
  CHECK_OPTION_GT(max_ratio, 0);
  CHECK_OPTION_GE(guided_max_distance, 0);
  CHECK_OPTION_GT(guided_max_ratio, 0);
  CHECK_OPTION_GE(guided_max_error, 0);
  CHECK_OPTION_GT(guided_max_cell_size, 0);
  CHECK_OPTION_GT(two_view_max_error, 0);
  CHECK_OPTION_GT(epipolar_max_ratio, 0);
  CHECK_OPTION_GE(epipolar_max_distance, 0);
  CHECK_OPTION_GE(min_num_matches, 0);
  return true;
}

std::string StoredPairLine(const StoredPair& pair) {
  // For example, row 3, column 5, 40 putative, 12 verified and 30 final give "3#5#40#12#30#",
  // followed by the config number.
  std::string line =
      std::to_string(pair.row) + "#" + std::to_string(pair.column) + "#" +
      std::to_string(pair.num_putative) + "#" +
      std::to_string(pair.num_verified) + "#" + std::to_string(pair.num_final) +
      "#" + std::to_string(pair.config);
  // A trailing '#' marks an epipolar-filtered pair.
  if (pair.band == PairBand::kEpipolarFiltered) line += "#";
  return line;
}

// Progress goes out throttled, as the mark and the image count, and a stop is requested when
// PollStop returns 1. Both lambdas keep the sender pointer, so the sender must outlive the status.
PairMatchingStatus StatusThroughSender(StatusSender* sender) {
  CHECK_NOTNULL(sender);
  PairMatchingStatus status;
  status.send_progress = [sender](int32_t mark, int32_t num_images) {
    sender->SendThrottled(kStatusMatchProgress, {mark, num_images});
  };
  status.poll_stop = [sender]() { return sender->PollStop() == 1; };
  return status;
}

uint32_t PairRandomSeed(uint32_t seed, uint32_t row, uint32_t column) {
  // A multiplicative mix: neighbouring pairs get unrelated seeds.
  uint64_t value = (static_cast<uint64_t>(column) << 32) | row;
  // The packed pair holds the row in the low 32 bits and the column in the high bits, so (j, i)
  // and (i, j) start from different values. The multiplied seed is xored over it, then mixed.
  value ^= static_cast<uint64_t>(seed) * 0x9E3779B97F4A7C15ull;
  value ^= value >> 33;
  value *= 0xFF51AFD7ED558CCDull;
  value ^= value >> 33;
  // The low 32 bits of the mix; the same seed, row and column always give the same value.
  return static_cast<uint32_t>(value);
}

int MatchImagePairs(const PairMatchingOptions& options,
                    const PairMatchingStatus& status,
                    std::vector<StoredPair>* stored) {
  StageSetup setup = PrepareStage(options);
  // Sized to the image count before any worker puts a pair.
  pair_matrix.Reset(setup.num_images);
  std::cout << "Start Matching" << std::endl;
  RegisterImages(&setup);
  std::cout << "Start Matching2" << std::endl;

  StageShared shared;
  shared.stored = stored;
  // With no images, no worker runs.
  if (setup.num_images > 0) MatchAllPairs(setup, status, &shared);
  // A stop becomes the global user_interrupted flag before ThrowIfUserInterrupted is called;
  // otherwise the stage returns 1.
  if (!shared.keep_matching.load()) user_interrupted = 1;
  ThrowIfUserInterrupted();
  return 1;
}

int MatchFeatures(int use_flann, int exhaustive) {
  PairMatchingOptions options;
  // Non-zero ints select the kd-tree search and exhaustive pairing.
  options.use_kd_tree = use_flann != 0;
  options.exhaustive = exhaustive != 0;
  options.sequential_window = arg_matching_sequential_window;
  options.max_distance = arg_matching_max_distance;
  options.max_ratio = arg_matching_max_ratio;
  options.guided_max_distance = arg_guided_matching_max_distance;
  options.guided_max_ratio = arg_guided_matching_max_ratio;
  options.guided_max_error = arg_guided_matching_max_error;
  options.guided_max_cell_size = arg_guided_matching_max_cell_size;
  options.guided_max_num_inliers = arg_guided_matching_max_num_inliers;
  options.guided_min_num_inliers = arg_guided_matching_min_num_inliers;
  options.two_view_max_error = arg_two_view_geometry_max_error;
  options.epipolar_max_ratio = arg_epipolar_matching_max_ratio;
  options.epipolar_max_distance = arg_epipolar_matching_max_distance;
  // 0 when no fixed seed is set.
  options.random_seed = FixedRandomSeed().value_or(0);
  options.print_random_samples = SwitchIsOn(kSwitchPrintRandomSamples);
  return MatchImagePairs(options, StatusThroughSender(&EngineStatusSender()));
}

}  // namespace zephal
