#include "engine/sift_cpu_kit.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" {
#include <vl/imopv.h>
#include <vl/sift.h>
}

namespace zephal {
namespace {

// The picture's own blur that VLFeat assumes, and the blur that keeps it at
// the next level: sqrt(1 - 0.5^2), in pixels of the finer level.
constexpr double kDownsampleSigma = 0.8660254037844386;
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

// One pyramid level: a picture of floats in [0, 1], rows packed.
struct Level {
  int width = 0;
  int height = 0;
  std::vector<float> pixels;
};

Level ToFloatLevel(int width, int height, const uint8_t* pixels) {
  Level level;
  level.width = width;
  level.height = height;
  const size_t size = static_cast<size_t>(width) * height;
  level.pixels.resize(size);
  for (size_t i = 0; i < size; ++i) {
    level.pixels[i] = pixels[i] * (1.0f / 255.0f);
  }
  return level;
}

// The next coarser level: blurred, then every second pixel of every second
// row, so that pixel i of the new level sits on pixel 2 i of this one.
Level Downsample(const Level& fine) {
  std::vector<float> blurred(fine.pixels.size());
  vl_imsmooth_f(blurred.data(), fine.width, fine.pixels.data(), fine.width,
                fine.height, fine.width, kDownsampleSigma, kDownsampleSigma);
  Level coarse;
  coarse.width = (fine.width + 1) / 2;
  coarse.height = (fine.height + 1) / 2;
  coarse.pixels.resize(static_cast<size_t>(coarse.width) * coarse.height);
  for (int y = 0; y < coarse.height; ++y) {
    const float* row = blurred.data() + static_cast<size_t>(2 * y) * fine.width;
    float* out = coarse.pixels.data() + static_cast<size_t>(y) * coarse.width;
    for (int x = 0; x < coarse.width; ++x) {
      out[x] = row[2 * x];
    }
  }
  return coarse;
}

int NumLevels(int width, int height) {
  const int log2_min = static_cast<int>(
      std::floor(std::log2(static_cast<double>(std::min(width, height)))));
  return std::max(log2_min - kSmallestOctaveLog2, 1);
}

struct Candidate {
  int keypoint = 0;
  double angle = 0.0;
  float sigma = 0.0f;
};

// The largest scale that VLFeat can report for octave 0 of pyramid level j:
// detection levels run from 0 to S - 1 and refinement moves them by less
// than 1.5, so a feature stays below sigma0 * 2^(j + (S + 0.5) / S), with
// sigma0 = 1.6 * 2^(1 / S). One level of margin on top.
float LargestScaleOfLevel(int level, int levels_per_octave) {
  return static_cast<float>(
      1.6 *
      std::pow(2.0, level + (levels_per_octave + 2.5) / levels_per_octave));
}

bool LargerScale(const CpuSiftKit::Feature& a, const CpuSiftKit::Feature& b) {
  return a.scale > b.scale;
}

// Runs VLFeat's octave `octave` (0 or -1) on `level` and orients every
// keypoint; then keeps the `cap` features of largest scale among `features`
// (sorted by falling scale) and the new ones, describing only the new ones it
// keeps. `factor` takes the level's coordinates to the picture's.
void DescribeOctave(const Level& level, int octave, float factor,
                    const CpuSiftSettings& settings, int cap,
                    std::vector<CpuSiftKit::Feature>* features) {
  VlSiftFilt* filter = vl_sift_new(level.width, level.height, /*noctaves=*/1,
                                   settings.levels_per_octave, octave);
  vl_sift_set_peak_thresh(filter, settings.peak_threshold);
  vl_sift_set_edge_thresh(filter, settings.edge_threshold);
  if (vl_sift_process_first_octave(filter, level.pixels.data()) != 0) {
    vl_sift_delete(filter);
    return;
  }
  vl_sift_detect(filter);
  const int num_keypoints = vl_sift_get_nkeypoints(filter);
  const VlSiftKeypoint* keypoints = vl_sift_get_keypoints(filter);

  // With the cap full, a keypoint below the smallest kept scale cannot get
  // in: it is not even oriented.
  const float smallest_kept =
      static_cast<int>(features->size()) >= cap ? features->back().scale : 0;
  std::vector<Candidate> candidates;
  candidates.reserve(num_keypoints * 2);
  for (int k = 0; k < num_keypoints; ++k) {
    if (keypoints[k].sigma * factor < smallest_kept) continue;
    double angles[4];
    const int num_angles = std::min(
        vl_sift_calc_keypoint_orientations(filter, angles, keypoints + k),
        settings.max_orientations);
    for (int a = 0; a < num_angles; ++a) {
      candidates.push_back({k, angles[a], keypoints[k].sigma * factor});
    }
  }
  std::stable_sort(
      candidates.begin(), candidates.end(),
      [](const Candidate& a, const Candidate& b) { return a.sigma > b.sigma; });

  // Merge by falling scale until the cap, describing each new feature as it
  // is taken; on equal scales the features of coarser octaves, found first,
  // stay. A feature in a flat window gets an all-zero descriptor, which
  // matches nothing: it is left out and does not count.
  // VLFeat puts pixel centres on integers; ours are at half pixels.
  const float kPixelCentre = 0.5f;
  std::vector<CpuSiftKit::Feature> described;
  size_t num_old = 0;
  size_t next_new = 0;
  while (num_old + described.size() < static_cast<size_t>(cap) &&
         (num_old < features->size() || next_new < candidates.size())) {
    if (next_new == candidates.size() ||
        (num_old < features->size() &&
         (*features)[num_old].scale >= candidates[next_new].sigma)) {
      ++num_old;
      continue;
    }
    const Candidate& candidate = candidates[next_new++];
    const VlSiftKeypoint& keypoint = keypoints[candidate.keypoint];
    CpuSiftKit::Feature feature;
    feature.x = keypoint.x * factor + kPixelCentre;
    feature.y = keypoint.y * factor + kPixelCentre;
    feature.scale = candidate.sigma;
    feature.orientation = static_cast<float>(candidate.angle);
    vl_sift_calc_keypoint_descriptor(filter, feature.descriptor, &keypoint,
                                     candidate.angle);
    if (std::any_of(std::begin(feature.descriptor),
                    std::end(feature.descriptor),
                    [](float value) { return value != 0.0f; })) {
      described.push_back(feature);
    }
  }
  features->resize(num_old);
  features->insert(features->end(), described.begin(), described.end());
  vl_sift_delete(filter);
  std::stable_sort(features->begin(), features->end(), LargerScale);
}

}  // namespace

bool CpuSiftSettings::IsValid() const {
  return max_features >= 0 && first_octave >= -1 && levels_per_octave >= 1 &&
         peak_threshold > 0 && edge_threshold > 0 && max_orientations >= 1 &&
         max_orientations <= 4 && max_dimension >= 1;
}

CpuSiftKit::CpuSiftKit(const CpuSiftSettings& settings) : settings_(settings) {}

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

int CpuSiftKit::Run(const int width, const int height, const uint8_t* pixels) {
  features_.clear();
  if (pixels == nullptr || width <= 0 || height <= 0 ||
      std::max(width, height) > settings_.max_dimension) {
    return 0;
  }
  // Too small for one octave: a valid picture without features.
  if (std::min(width, height) < (1 << kSmallestOctaveLog2)) {
    return 1;
  }

  std::vector<Level> levels;
  levels.push_back(ToFloatLevel(width, height, pixels));
  const int num_levels = NumLevels(width, height);
  while (static_cast<int>(levels.size()) < num_levels) {
    levels.push_back(Downsample(levels.back()));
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
    DescribeOctave(levels[j], /*octave=*/0, static_cast<float>(1 << j),
                   settings_, cap, &features_);
  }
  // The upsampled octave costs more than all others together: only when
  // they fell short of the cap.
  if (settings_.first_octave < 0 && static_cast<int>(features_.size()) < cap) {
    DescribeOctave(levels[0], /*octave=*/-1, 1.0f, settings_, cap, &features_);
  }
  return 1;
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

std::unique_ptr<SiftKit> CreateSiftKit() {
  return std::make_unique<CpuSiftKit>();
}

}  // namespace zephal
