#include "engine/sift_cpu_kit.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>

#include "engine/sift_detection.h"
#include "engine/sift_tiles.h"
#include "util/threading.h"

namespace zephal {
namespace {

// VLFeat's rule for the number of octaves from octave 0: the coarsest octave
// keeps at least about 8 pixels per side.
constexpr int kSmallestOctaveLog2 = 3;

bool ParseInt(const char* text, int* value) {
  if (text == nullptr || *text == '\0') return false;
  char* end = nullptr;
  errno = 0;
  const long parsed = std::strtol(text, &end, 10);
  if (errno != 0 || *end != '\0' || parsed < INT_MIN || parsed > INT_MAX) {
    return false;
  }
  *value = static_cast<int>(parsed);
  return true;
}

bool ParseDouble(const char* text, double* value) {
  if (text == nullptr || *text == '\0') return false;
  char* end = nullptr;
  errno = 0;
  const double parsed = std::strtod(text, &end);
  if (errno != 0 || *end != '\0' || !std::isfinite(parsed)) return false;
  *value = parsed;
  return true;
}

int NumLevels(int width, int height) {
  const int log2_min = static_cast<int>(
      std::floor(std::log2(static_cast<double>(std::min(width, height)))));
  return std::max(log2_min - kSmallestOctaveLog2, 1);
}

// Above every scale that octave 0 of pyramid level j can give: its top
// detection level's bound, in the photograph's pixels.
float LargestScaleOfLevel(int level, int levels_per_octave) {
  return std::ldexp(
      SiftScaleBound(levels_per_octave - 1, levels_per_octave, /*octave=*/0),
      level);
}

bool LargerScale(const CpuSiftKit::Feature& a, const CpuSiftKit::Feature& b) {
  return a.scale > b.scale;
}

// A candidate of an octave: which tile's detector holds it and, once
// described, where its feature is.
struct OctaveCandidate {
  int tile = 0;
  int index = 0;
  float sigma = 0.0f;
  float x = 0.0f;
  float y = 0.0f;
  enum State { kUndescribed, kEmpty, kDescribed } state = kUndescribed;
  int feature = -1;
};

// Larger scale first; equal scales by position, so that the order does not
// depend on how the octave was cut into tiles.
bool ComesFirst(const OctaveCandidate& a, const OctaveCandidate& b) {
  if (a.sigma != b.sigma) return a.sigma > b.sigma;
  if (a.y != b.y) return a.y < b.y;
  return a.x < b.x;
}

// Walks the kept features (by falling scale) and the candidates together
// until `cap` are taken, old ones first on equal scales; candidates without
// a descriptor are passed over. Returns how many old ones are kept and
// appends the taken candidates to `taken`.
// Candidates [begin, end) of one tile's list to describe, on one thread.
struct DescribeJob {
  int tile = 0;
  size_t begin = 0;
  size_t end = 0;
};

// One job per tile (VLFeat describes a tile on one thread), or the lists
// cut into short runs that the threads share.
std::vector<DescribeJob> SplitDescribeJobs(
    const std::vector<std::vector<int>>& to_describe, bool per_tile) {
  constexpr size_t kCandidatesPerJob = 16;
  std::vector<DescribeJob> jobs;
  for (size_t t = 0; t < to_describe.size(); ++t) {
    const size_t step = per_tile ? to_describe[t].size() : kCandidatesPerJob;
    for (size_t begin = 0; begin < to_describe[t].size(); begin += step) {
      jobs.push_back({static_cast<int>(t), begin,
                      std::min(begin + step, to_describe[t].size())});
    }
  }
  return jobs;
}

size_t MergeByScale(const std::vector<CpuSiftKit::Feature>& old,
                    const std::vector<OctaveCandidate>& candidates, int cap,
                    std::vector<int>* taken) {
  size_t num_old = 0;
  size_t next = 0;
  while (num_old + taken->size() < static_cast<size_t>(cap) &&
         (num_old < old.size() || next < candidates.size())) {
    if (next == candidates.size() ||
        (num_old < old.size() &&
         old[num_old].scale >= candidates[next].sigma)) {
      ++num_old;
      continue;
    }
    if (candidates[next].state != OctaveCandidate::kEmpty) {
      taken->push_back(static_cast<int>(next));
    }
    ++next;
  }
  return num_old;
}

}  // namespace

bool CpuSiftSettings::IsValid() const {
  return max_features >= 0 && first_octave >= -1 && levels_per_octave >= 1 &&
         peak_threshold > 0 && edge_threshold > 0 && max_orientations >= 1 &&
         max_orientations <= 4 && max_dimension >= 1 && num_threads >= 1 &&
         tile_core_area >= 1 && tile_margin >= 0;
}

CpuSiftKit::CpuSiftKit() : CpuSiftKit(CpuSiftSettings()) {}

CpuSiftKit::CpuSiftKit(const CpuSiftSettings& settings) : settings_(settings) {
  if (settings_.num_threads > 1) {
    pool_ = std::make_unique<ThreadPool>(settings_.num_threads);
  }
}

CpuSiftKit::~CpuSiftKit() = default;

bool CpuSiftKit::ParseArguments(const int argc, const char* const* argv) {
  CpuSiftSettings settings = settings_;
  for (int i = 1; i < argc; ++i) {
    const std::string name = argv[i] == nullptr ? "" : argv[i];
    if (i + 1 >= argc) return false;
    const char* value = argv[++i];
    bool parsed = false;
    if (name == "-v") {
      parsed = ParseInt(value, &settings.verbose);
    } else if (name == "-tc2") {
      parsed = ParseInt(value, &settings.max_features);
    } else if (name == "-fo") {
      parsed = ParseInt(value, &settings.first_octave);
    } else if (name == "-d") {
      parsed = ParseInt(value, &settings.levels_per_octave);
    } else if (name == "-t") {
      parsed = ParseDouble(value, &settings.peak_threshold);
    } else if (name == "-e") {
      parsed = ParseDouble(value, &settings.edge_threshold);
    } else if (name == "-mo") {
      parsed = ParseInt(value, &settings.max_orientations);
    } else if (name == "-maxd") {
      parsed = ParseInt(value, &settings.max_dimension);
    }
    if (!parsed) return false;
  }
  if (!settings.IsValid()) return false;
  settings_ = settings;
  return true;
}

int CpuSiftKit::CheckContext() { return kSiftFullSupport; }

int CpuSiftKit::MaxDimension() const { return settings_.max_dimension; }

void CpuSiftKit::SetStopCheck(std::function<bool()> should_stop) {
  should_stop_ = std::move(should_stop);
}

bool CpuSiftKit::ShouldStop() {
  if (!stopped_ && should_stop_ && should_stop_()) stopped_ = true;
  return stopped_;
}

int CpuSiftKit::Run(const int width, const int height, const uint8_t* pixels) {
  features_.clear();
  stopped_ = false;
  if (pixels == nullptr || width <= 0 || height <= 0 ||
      std::max(width, height) > settings_.max_dimension) {
    return 0;
  }
  // Too small for one octave: a valid picture without features.
  if (std::min(width, height) < (1 << kSmallestOctaveLog2)) {
    return 1;
  }

  const int num_levels = NumLevels(width, height);
  if (static_cast<int>(level_buffers_.size()) < num_levels) {
    level_buffers_.resize(num_levels);
  }
  std::vector<SiftPlane> levels;
  levels.push_back(MakeSiftPlane(width, height, &level_buffers_[0]));
  BytesToPlane(pixels, levels[0]);
  while (static_cast<int>(levels.size()) < num_levels) {
    if (ShouldStop()) return Stopped();
    const SiftPlane fine = levels.back();
    levels.push_back(MakeSiftPlane((fine.width + 1) / 2, (fine.height + 1) / 2,
                                   &level_buffers_[levels.size()]));
    DownsamplePlane(fine, pool_.get(), levels.back());
  }

  const int cap = settings_.max_features > 0 ? settings_.max_features : INT_MAX;
  const int finest_level = std::max(settings_.first_octave, 0);
  for (int j = num_levels - 1; j >= finest_level; --j) {
    // Finer levels only add smaller scales once the cap is full with
    // features above everything they can give.
    if (static_cast<int>(features_.size()) >= cap &&
        features_.back().scale >=
            LargestScaleOfLevel(j, settings_.levels_per_octave)) {
      break;
    }
    if (!AddOctave(levels[j], /*octave=*/0, static_cast<float>(1 << j), cap)) {
      return Stopped();
    }
  }
  // The upsampled octave costs more than all others together: only when
  // they fell short of the cap.
  if (settings_.first_octave < 0 && static_cast<int>(features_.size()) < cap) {
    if (!AddOctave(levels[0], /*octave=*/-1, 1.0f, cap)) return Stopped();
  }
  return 1;
}

int CpuSiftKit::Stopped() {
  features_.clear();
  return 0;
}

bool CpuSiftKit::AddOctave(const SiftPlane& picture, const int octave,
                           const float factor, const int cap) {
  // Our SIFT runs on the whole octave, each step on all of the kit's
  // threads; VLFeat on tiles, one thread each. The upsampled octave has four
  // times the pixels per tile.
  const bool tiled = settings_.vlfeat_reference;
  const std::vector<SiftTile> tiles =
      !tiled ? std::vector<SiftTile>{WholePictureTile(picture.width,
                                                      picture.height)}
             : SplitIntoTiles(picture.width, picture.height,
                              octave < 0
                                  ? std::max(1, settings_.tile_core_area / 4)
                                  : settings_.tile_core_area,
                              settings_.tile_margin);
  ThreadPool* tile_pool = tiled ? pool_.get() : nullptr;
  ThreadPool* step_pool = tiled ? nullptr : pool_.get();
  SiftTileSettings tile_settings;
  tile_settings.levels_per_octave = settings_.levels_per_octave;
  tile_settings.peak_threshold = settings_.peak_threshold;
  tile_settings.edge_threshold = settings_.edge_threshold;
  tile_settings.max_orientations = settings_.max_orientations;
  tile_settings.vlfeat_reference = settings_.vlfeat_reference;

  // The detectors of this octave of the last picture are used again; the
  // whole-octave one for every level, its memory sized by the largest.
  std::vector<SiftTileDetector>& detectors =
      detectors_[std::make_pair(octave, tiled ? factor : 0.0f)];
  if (detectors.size() != tiles.size()) {
    detectors = std::vector<SiftTileDetector>(tiles.size());
  }
  ParallelFor(tile_pool, tiles.size(), [&](size_t t) {
    if (ShouldStop()) return;
    detectors[t].Prepare(picture, tiles[t], octave, tile_settings, step_pool);
  });
  if (ShouldStop()) return false;

  // Detection levels from the top down: once the cap is full with features
  // above every scale a lower level can give, the lower levels are skipped
  // (at octave 0 of a photograph with a cap, the highest level alone often
  // fills it).
  const int num_levels = settings_.levels_per_octave;
  for (int level = num_levels - 1; level >= 0; --level) {
    if (static_cast<int>(features_.size()) >= cap &&
        features_.back().scale >=
            SiftScaleBound(level, num_levels, octave) * factor) {
      break;
    }
    if (!AddLevel(tiles, &detectors, level, factor, tile_settings, cap)) {
      return false;
    }
  }
  return true;
}

bool CpuSiftKit::AddLevel(const std::vector<SiftTile>& tiles,
                          std::vector<SiftTileDetector>* tile_detectors,
                          const int level, const float factor,
                          const SiftTileSettings& tile_settings,
                          const int cap) {
  const bool tiled = tile_settings.vlfeat_reference;
  std::vector<SiftTileDetector>& detectors = *tile_detectors;
  // With the cap full, a keypoint below the smallest kept scale cannot get
  // in: it is not even oriented.
  const float smallest_kept =
      static_cast<int>(features_.size()) >= cap ? features_.back().scale : 0;
  ParallelFor(tiled ? pool_.get() : nullptr, tiles.size(), [&](size_t t) {
    if (ShouldStop()) return;
    detectors[t].Detect(tiles[t], factor, tile_settings, level, level,
                        smallest_kept, tiled ? nullptr : pool_.get(),
                        [this] { return ShouldStop(); });
  });
  if (stopped_) return false;
  std::vector<OctaveCandidate> candidates;
  for (size_t t = 0; t < detectors.size(); ++t) {
    const std::vector<SiftCandidate>& found = detectors[t].Candidates();
    for (size_t i = 0; i < found.size(); ++i) {
      OctaveCandidate candidate;
      candidate.tile = static_cast<int>(t);
      candidate.index = static_cast<int>(i);
      candidate.sigma = found[i].sigma;
      candidate.x = found[i].x;
      candidate.y = found[i].y;
      candidates.push_back(candidate);
    }
  }
  std::stable_sort(candidates.begin(), candidates.end(), ComesFirst);

  // Merge by falling scale until the cap, describing only the candidates
  // that get in. A feature in a flat window gets an all-zero descriptor,
  // which matches nothing: it is left out and does not count, and the merge
  // is walked again with the next candidates in its place.
  // VLFeat puts pixel centres on integers; ours are at half pixels.
  const float kPixelCentre = 0.5f;
  std::vector<Feature> described;
  std::vector<int> taken;
  size_t num_old = 0;
  while (true) {
    taken.clear();
    num_old = MergeByScale(features_, candidates, cap, &taken);
    std::vector<std::vector<int>> to_describe(tiles.size());
    bool any = false;
    for (const int c : taken) {
      if (candidates[c].state != OctaveCandidate::kUndescribed) continue;
      candidates[c].feature = static_cast<int>(described.size());
      described.emplace_back();
      to_describe[candidates[c].tile].push_back(c);
      any = true;
    }
    if (!any) break;
    const std::vector<DescribeJob> jobs =
        SplitDescribeJobs(to_describe, /*per_tile=*/tiled);
    ParallelFor(pool_.get(), jobs.size(), [&](size_t j) {
      if (ShouldStop()) return;
      const int t = jobs[j].tile;
      for (size_t k = jobs[j].begin; k < jobs[j].end; ++k) {
        const int c = to_describe[t][k];
        OctaveCandidate& candidate = candidates[c];
        const SiftCandidate& found = detectors[t].Candidates()[candidate.index];
        Feature& feature = described[candidate.feature];
        feature.x = found.x + kPixelCentre;
        feature.y = found.y + kPixelCentre;
        feature.scale = found.sigma;
        feature.orientation = static_cast<float>(found.angle);
        detectors[t].Describe(candidate.index, feature.descriptor);
        candidate.state = std::any_of(std::begin(feature.descriptor),
                                      std::end(feature.descriptor),
                                      [](float value) { return value != 0.0f; })
                              ? OctaveCandidate::kDescribed
                              : OctaveCandidate::kEmpty;
      }
    });
    if (stopped_) return false;
  }
  features_.resize(num_old);
  for (const int c : taken) {
    features_.push_back(described[candidates[c].feature]);
  }
  // Both runs fall in scale (the candidates were taken in order): merging
  // them keeps the old ones first on equal scales, as a stable sort would.
  std::inplace_merge(features_.begin(), features_.begin() + num_old,
                     features_.end(), LargerScale);
  return true;
}

int CpuSiftKit::NumFeatures() const {
  return static_cast<int>(features_.size());
}

void CpuSiftKit::GetFeatures(float* keypoints, float* descriptors) const {
  for (size_t i = 0; i < features_.size(); ++i) {
    const Feature& feature = features_[i];
    if (keypoints != nullptr) {
      keypoints[4 * i + 0] = feature.x;
      keypoints[4 * i + 1] = feature.y;
      keypoints[4 * i + 2] = feature.scale;
      keypoints[4 * i + 3] = feature.orientation;
    }
    if (descriptors != nullptr) {
      std::memcpy(descriptors + kSiftDescriptorSize * i, feature.descriptor,
                  sizeof(feature.descriptor));
    }
  }
}

std::unique_ptr<SiftKit> CreateSiftKit(const int num_threads) {
  CpuSiftSettings settings;
  settings.num_threads = std::max(1, num_threads);
  return std::make_unique<CpuSiftKit>(settings);
}

}  // namespace zephal
