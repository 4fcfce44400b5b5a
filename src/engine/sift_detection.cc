#include "engine/sift_detection.h"

#include <glog/logging.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

#include "engine/sift_scale_space.h"
#include "engine/sift_simd.h"
#include "util/threading.h"

namespace zephal {
namespace {

using simd::Floats;
using simd::Ints;
using simd::kLanes;
using simd::Load;
using simd::Splat;
using simd::Store;

// Rows scanned per task.
constexpr int kBandRows = 32;
// Moves of the fit at most.
constexpr int kMaxFitSteps = 5;
// An extremum is looked at from 0.8 times the peak threshold on.
constexpr double kCandidateShare = 0.8;

// The smallest float at least `value`: a float v passes v >= result
// exactly when it passes v >= value in double.
float FloatAtLeast(double value) {
  float f = static_cast<float>(value);
  if (static_cast<double>(f) < value) {
    f = std::nextafter(f, std::numeric_limits<float>::infinity());
  }
  return f;
}

// The differences of Gaussians of rows y - 1, y, y + 1 of the levels
// first ... last, computed once per row as a band of rows is scanned.
class DogRows {
 public:
  DogRows(const SiftScaleSpace& space, int first, int last)
      : space_(space),
        first_(first),
        num_levels_(last - first + 1),
        stride_(space.Gaussian(0).stride + kSiftRowAlign),
        values_(static_cast<size_t>(3 * num_levels_) * stride_) {}

  // Makes rows y - 1, y and y + 1 available (y - 1 >= 0, y + 1 < height);
  // after row y - 1 only row y + 1 is new.
  void Load(int y) {
    if (rows_[1] == y - 1 && rows_[2] == y) {
      std::rotate(slots_, slots_ + 1, slots_ + 3);
      rows_[0] = y - 1;
      rows_[1] = y;
      rows_[2] = y + 1;
      FillRow(y + 1, slots_[2]);
      return;
    }
    for (int r = 0; r < 3; ++r) {
      rows_[r] = y - 1 + r;
      FillRow(rows_[r], slots_[r]);
    }
  }

  // Row y + dy (dy in -1, 0, 1) of level s (first ... last) as Load left it.
  const float* Row(int s, int dy) const {
    return values_.data() +
           static_cast<size_t>(slots_[dy + 1]) * num_levels_ * stride_ +
           static_cast<size_t>(s - first_) * stride_;
  }

 private:
  void FillRow(int y, int slot) {
    for (int s = first_; s < first_ + num_levels_; ++s) {
      const float* upper = space_.Gaussian(s + 1).Row(y);
      const float* lower = space_.Gaussian(s).Row(y);
      float* out = values_.data() +
                   static_cast<size_t>(slot) * num_levels_ * stride_ +
                   static_cast<size_t>(s - first_) * stride_;
      for (int x = 0; x < space_.Gaussian(s).stride; x += kLanes) {
        Store(out + x, simd::Load(upper + x) - simd::Load(lower + x));
      }
    }
  }

  const SiftScaleSpace& space_;
  const int first_;
  const int num_levels_;
  const int stride_;
  std::vector<float> values_;
  int rows_[3] = {-1, -1, -1};
  int slots_[3] = {0, 1, 2};
};

// The 26 neighbours of four pixels x ... x + 3 of level s, row y, as
// offsets: the level (-1, 0, 1), the row (-1, 0, 1) and the column.
struct Neighbour {
  int ds;
  int dy;
  int dx;
};
constexpr Neighbour kNeighbours[26] = {
    // The same level first: most pixels fail there.
    {0, 0, -1},  {0, 0, 1},  {0, -1, 0},   {0, 1, 0},   {0, -1, -1}, {0, -1, 1},
    {0, 1, -1},  {0, 1, 1},  {-1, 0, 0},   {1, 0, 0},   {-1, 0, -1}, {-1, 0, 1},
    {-1, -1, 0}, {-1, 1, 0}, {-1, -1, -1}, {-1, -1, 1}, {-1, 1, -1}, {-1, 1, 1},
    {1, 0, -1},  {1, 0, 1},  {1, -1, 0},   {1, 1, 0},   {1, -1, -1}, {1, -1, 1},
    {1, 1, -1},  {1, 1, 1}};

// Masks of the lanes of x ... x + 3 (level s, the middle row of `rows`)
// that are maxima and minima among their neighbours, given the lanes that
// pass the threshold either way.
void Extrema(const DogRows& rows, int s, int x, Ints* maxima, Ints* minima) {
  const Floats v = Load(rows.Row(s, 0) + x);
  for (int n = 0; n < 26; ++n) {
    const Neighbour& k = kNeighbours[n];
    const Floats other = Load(rows.Row(s + k.ds, k.dy) + x + k.dx);
    *maxima &= (v > other);
    *minima &= (v < other);
    if ((n & 3) == 3 && !simd::Any(*maxima | *minima)) return;
  }
}

// Solves a x = b in place (b becomes x) by Gaussian elimination with
// partial pivoting; a singular system leaves x = 0.
void Solve3(double a[3][3], double b[3]) {
  for (int j = 0; j < 3; ++j) {
    int pivot = j;
    double largest = 0.0;
    double value = 0.0;
    for (int i = j; i < 3; ++i) {
      if (std::abs(a[i][j]) > largest) {
        largest = std::abs(a[i][j]);
        value = a[i][j];
        pivot = i;
      }
    }
    if (largest < 1e-10f) {
      b[0] = b[1] = b[2] = 0.0;
      return;
    }
    for (int k = j; k < 3; ++k) std::swap(a[pivot][k], a[j][k]);
    std::swap(b[pivot], b[j]);
    for (int k = j; k < 3; ++k) a[j][k] /= value;
    b[j] /= value;
    for (int i = j + 1; i < 3; ++i) {
      const double factor = a[i][j];
      for (int k = j; k < 3; ++k) a[i][k] -= factor * a[j][k];
      b[i] -= factor * b[j];
    }
  }
  for (int i = 2; i > 0; --i) {
    for (int k = i - 1; k >= 0; --k) b[k] -= b[i] * a[k][i];
  }
}

// Refines the extremum at (x, y, s); false when it does not hold.
bool Refine(const SiftScaleSpace& space, int octave,
            const SiftDetectionSettings& settings, int x, int y, int s,
            SiftKeypoint* keypoint) {
  const int width = space.Width();
  const int height = space.Height();
  // Float differences as the stored levels give them; sums of two in
  // float, as in the refinement this one follows.
  const auto at = [&](int dx, int dy, int ds) -> float {
    return space.Dog(s + ds, x + dx, y + dy);
  };
  double dx = 0, dy = 0, ds = 0, dxx = 0, dyy = 0, dss = 0, dxy = 0, dxs = 0,
         dys = 0;
  double b[3] = {0, 0, 0};
  int move_x = 0;
  int move_y = 0;
  for (int step = 0; step < kMaxFitSteps; ++step) {
    x += move_x;
    y += move_y;
    dx = 0.5 * (at(1, 0, 0) - at(-1, 0, 0));
    dy = 0.5 * (at(0, 1, 0) - at(0, -1, 0));
    ds = 0.5 * (at(0, 0, 1) - at(0, 0, -1));
    dxx = at(1, 0, 0) + at(-1, 0, 0) - 2.0 * at(0, 0, 0);
    dyy = at(0, 1, 0) + at(0, -1, 0) - 2.0 * at(0, 0, 0);
    dss = at(0, 0, 1) + at(0, 0, -1) - 2.0 * at(0, 0, 0);
    dxy = 0.25 * (at(1, 1, 0) + at(-1, -1, 0) - at(-1, 1, 0) - at(1, -1, 0));
    dxs = 0.25 * (at(1, 0, 1) + at(-1, 0, -1) - at(-1, 0, 1) - at(1, 0, -1));
    dys = 0.25 * (at(0, 1, 1) + at(0, -1, -1) - at(0, -1, 1) - at(0, 1, -1));
    double a[3][3] = {{dxx, dxy, dxs}, {dxy, dyy, dys}, {dxs, dys, dss}};
    b[0] = -dx;
    b[1] = -dy;
    b[2] = -ds;
    Solve3(a, b);
    // The last moves found are not made: the fit ends where it is.
    move_x =
        (b[0] > 0.6 && x < width - 2) ? 1 : (b[0] < -0.6 && x > 1 ? -1 : 0);
    move_y =
        (b[1] > 0.6 && y < height - 2) ? 1 : (b[1] < -0.6 && y > 1 ? -1 : 0);
    if (move_x == 0 && move_y == 0) break;
  }

  const double value = at(0, 0, 0) + 0.5 * (dx * b[0] + dy * b[1] + ds * b[2]);
  const double score = (dxx + dyy) * (dxx + dyy) / (dxx * dyy - dxy * dxy);
  const double r = settings.edge_threshold;
  const double xn = x + b[0];
  const double yn = y + b[1];
  const double sn = s + b[2];
  const bool good = std::abs(value) > settings.peak_threshold &&
                    score < (r + 1) * (r + 1) / r && score >= 0 &&
                    std::abs(b[0]) < 1.5 && std::abs(b[1]) < 1.5 &&
                    std::abs(b[2]) < 1.5 && xn >= 0 && xn <= width - 1 &&
                    yn >= 0 && yn <= height - 1 && sn >= -1 &&
                    sn <= space.LevelsPerOctave() + 1;
  if (!good) return false;
  const double pixel = std::ldexp(1.0, octave);
  keypoint->ix = x;
  keypoint->iy = y;
  keypoint->is = s;
  keypoint->x = static_cast<float>(xn * pixel);
  keypoint->y = static_cast<float>(yn * pixel);
  keypoint->s = static_cast<float>(sn);
  keypoint->sigma = static_cast<float>(space.Sigma(sn) * pixel);
  return true;
}

}  // namespace

float SiftScaleBound(const int level, const int levels_per_octave,
                     const int octave) {
  return static_cast<float>(
      1.6 * std::pow(2.0, (level + 2.5) / levels_per_octave + octave) *
      (1.0 + 1e-5));
}

std::vector<SiftKeypoint> DetectKeypoints(const SiftScaleSpace& space,
                                          const int octave,
                                          const SiftDetectionSettings& settings,
                                          ThreadPool* pool) {
  return DetectKeypoints(space, octave, settings, pool, 0,
                         space.LevelsPerOctave() - 1);
}

std::vector<SiftKeypoint> DetectKeypoints(const SiftScaleSpace& space,
                                          const int octave,
                                          const SiftDetectionSettings& settings,
                                          ThreadPool* pool,
                                          const int first_level,
                                          const int last_level) {
  CHECK(first_level >= 0 && first_level <= last_level &&
        last_level < space.LevelsPerOctave());
  const int width = space.Width();
  const int height = space.Height();
  const int num_levels = last_level - first_level + 1;
  if (width < 3 || height < 3) return {};
  const Floats above =
      Splat(FloatAtLeast(kCandidateShare * settings.peak_threshold));
  const Floats below = -above;
  // Lanes x ... x + 3 from x = 1 on; those past width - 2 are masked.
  const int last_x = width - 2;

  // Found per band and level, joined in the order of level, then band.
  const int num_bands = (height - 2 + kBandRows - 1) / kBandRows;
  std::vector<std::vector<SiftKeypoint>> found(static_cast<size_t>(num_bands) *
                                               num_levels);
  ParallelFor(pool, static_cast<size_t>(num_bands), [&](size_t band) {
    const int y0 = 1 + static_cast<int>(band) * kBandRows;
    const int y1 = std::min(height - 1, y0 + kBandRows);
    DogRows rows(space, first_level - 1, last_level + 1);
    for (int y = y0; y < y1; ++y) {
      rows.Load(y);
      for (int s = first_level; s <= last_level; ++s) {
        std::vector<SiftKeypoint>& out =
            found[(s - first_level) * num_bands + band];
        const float* centre = rows.Row(s, 0);
        for (int x = 1; x <= last_x; x += kLanes) {
          const Floats v = Load(centre + x);
          Ints maxima = v >= above;
          Ints minima = v <= below;
          if (!simd::Any(maxima | minima)) continue;
          Extrema(rows, s, x, &maxima, &minima);
          for (int lane = 0; lane < kLanes; ++lane) {
            if ((maxima[lane] | minima[lane]) == 0 || x + lane > last_x) {
              continue;
            }
            SiftKeypoint keypoint;
            if (Refine(space, octave, settings, x + lane, y, s, &keypoint)) {
              out.push_back(keypoint);
            }
          }
        }
      }
    }
  });
  std::vector<SiftKeypoint> keypoints;
  for (const std::vector<SiftKeypoint>& part : found) {
    keypoints.insert(keypoints.end(), part.begin(), part.end());
  }
  return keypoints;
}

}  // namespace zephal
