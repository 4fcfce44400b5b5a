#ifndef ZEPHAL_ENGINE_PAIR_MATCHING_STAGE_H_
#define ZEPHAL_ENGINE_PAIR_MATCHING_STAGE_H_

// The pair-matching stage: every image against the earlier images of its
// walk (all of them, or a sequential window), mutual nearest-neighbour
// descriptor matches by kd-tree search or cascade hashing, verification by
// two-view geometry, and then, by the number V of verified inliers, the
// estimated inliers kept (V >= max_num_inliers), guided densification
// (min_num_inliers < V < max_num_inliers) or epipolar-filtered matching
// (V <= min_num_inliers). Each pair that keeps at least 15 matches goes
// into the pair table (base/pair_matrix.h) at (row j, column i), with the
// console line "j#i#P#V#N#code" (one more '#' after epipolar filtering).
//
// Pairs run in parallel, one per worker, taken image by image in walk
// order; an image reports its progress once its last pair has ended. The
// result does not depend on the number of workers or their timing: every pair's
// robust estimation draws from the worker's random engine reseeded with a
// seed of that pair, and the kd-trees are built with a fixed seed.
//
// Reads the image lists and cameras of the run state (base/run_state.h).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace zephal {

class StatusSender;

struct PairMatchingOptions {
  // Kd-tree search (FLANN, 4 randomised trees, 128 checks) or cascade
  // hashing.
  bool use_kd_tree = true;
  // Every earlier image, or the `sequential_window` images before.
  bool exhaustive = true;
  int sequential_window = 3;
  // Largest descriptor distance and ratio of a putative match.
  double max_distance = 0.4;
  double max_ratio = 0.8;
  // Descriptor limits and geometric limit (pixels) of guided matches.
  double guided_max_distance = 0.4;
  double guided_max_ratio = 0.75;
  double guided_max_error = 100.0;
  // Cell size of guided matching at 20 inliers or fewer.
  double guided_max_cell_size = 16.0;
  // The bands of V: stored as estimated from max_num_inliers on,
  // epipolar-filtered up to min_num_inliers, guided in between.
  int guided_max_num_inliers = 800;
  int guided_min_num_inliers = 100;
  // RANSAC error of the two-view verification, in pixels.
  double two_view_max_error = 4.0;
  // Limits of epipolar-filtered matching (ratio of angles; angle in
  // radians).
  double epipolar_max_ratio = 0.8;
  double epipolar_max_distance = 0.7;
  // Fewest matches of a pair: putative, verified and final.
  int min_num_matches = 15;
  // Print the random samples of the verification (switch 7).
  bool print_random_samples = false;
  // Workers; <= 0: one per hardware thread.
  int num_threads = -1;
  // Seed from which every pair's seed derives.
  uint32_t random_seed = 0;

  // Writes "[file:line] Check failed: ..." for the first bad field.
  bool Check() const;
};

// How a stored pair got its final matches.
enum class PairBand { kEstimated, kGuided, kEpipolarFiltered };

// One pair that went into the table, as its console line shows it.
struct StoredPair {
  uint32_t row = 0;
  uint32_t column = 0;
  size_t num_putative = 0;  // P
  size_t num_verified = 0;  // V
  size_t num_final = 0;     // N
  int32_t config = 0;
  PairBand band = PairBand::kEstimated;
};

// "j#i#P#V#N#code", with a trailing '#' after epipolar filtering.
std::string StoredPairLine(const StoredPair& pair);

// Where the stage reports: progress {highest image index finished, images}
// and the stop poll (true: stop). Calls are serialised by the stage.
struct PairMatchingStatus {
  std::function<void(int32_t mark, int32_t num_images)> send_progress;
  std::function<bool()> poll_stop;
};

// Progress and stop polls through a status sender (throttled code 1 records;
// a stop is a poll that returns 1).
PairMatchingStatus StatusThroughSender(StatusSender* sender);

// The seed of the pair (row j, column i) under a stage seed.
uint32_t PairRandomSeed(uint32_t seed, uint32_t row, uint32_t column);

// The stage: resets `pair_matrix` to n x n (n = the number of images of the
// run state) and fills it. Returns 1 when the loop ran to its end; after a
// stop request seen here (or one seen earlier, `user_interrupted`) it sets
// `user_interrupted` and throws VornException once the running pairs are
// done, the stored pairs staying in the table. `stored`, when given,
// receives every stored pair in the order they were stored.
int MatchImagePairs(const PairMatchingOptions& options,
                    const PairMatchingStatus& status,
                    std::vector<StoredPair>* stored = nullptr);

// The stage as the run driver calls it: options from the run parameters,
// the engine-wide status sender, the seed of ZEPHAL_RANDOM_SEED if set.
int MatchFeatures(int use_flann, int exhaustive);

}  // namespace zephal

#endif  // ZEPHAL_ENGINE_PAIR_MATCHING_STAGE_H_
