#include "engine/sift_description.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include "engine/sift_scale_space.h"
#include "engine/sift_simd.h"

namespace zephal {
namespace {

using simd::Abs;
using simd::ExpNonPositive;
using simd::Floats;
using simd::Ints;
using simd::kLanes;
using simd::Load;
using simd::Select;
using simd::Splat;
using simd::Store;

constexpr double kTwoPi = 2 * M_PI;

constexpr int kOrientationBins = 36;
// The orientation window's sigma in keypoint sigmas, and its reach in
// window sigmas.
constexpr double kOrientationWindowFactor = 1.5;
constexpr double kOrientationWindowReach = 3.0;
constexpr int kOrientationSmoothings = 6;
constexpr double kOrientationPeakShare = 0.8;

constexpr int kSpatialBins = 4;
constexpr int kAngleBins = 8;
// A spatial bin's side in keypoint sigmas.
constexpr double kBinSize = 3.0;
// The descriptor's Gaussian weight, in spatial bins.
constexpr double kDescriptorWindowSigma = kSpatialBins / 2.0;
constexpr float kDescriptorCut = 0.2f;

// The angle of (x, y) in [0, 2 pi], four lanes at once, within 1e-5
// radians: a polynomial for atan on [0, 1], mirrored into the octants.
Floats GradientAngle(Floats y, Floats x) {
  const Floats ax = Abs(x);
  const Floats ay = Abs(y);
  const Ints steep = ay > ax;
  const Floats large = Select(steep, ay, ax);
  const Floats small = Select(steep, ax, ay);
  const Ints zero = large == Splat(0.0f);
  const Floats a = small / Select(zero, Splat(1.0f), large);
  const Floats s = a * a;
  Floats r = ((Splat(-0.0464964749f) * s + Splat(0.15931422f)) * s -
              Splat(0.327622764f)) *
                 s * a +
             a;
  r = Select(steep, Splat(static_cast<float>(M_PI / 2)) - r, r);
  r = Select(x < Splat(0.0f), Splat(static_cast<float>(M_PI)) - r, r);
  r = Select(y < Splat(0.0f), -r, r);
  return Select(r < Splat(0.0f), r + Splat(static_cast<float>(kTwoPi)), r);
}

// The columns [begin, end) of one row of a window that a keypoint's
// histogram reads.
struct RowSpan {
  int begin = 0;
  int end = 0;
};

// The gradients of part of a rectangle of one level, kept for the next
// keypoint of the same thread.
class GradientWindow {
 public:
  // Magnitudes and angles of the pixels [x0, x1] x [y0, y1] of `level`
  // (inside it, x0 <= x1, y0 <= y1), in each row y of the whole vectors
  // (from x0) that cover spans[y - y0].
  void Compute(const SiftPlane& level, int x0, int y0, int x1, int y1,
               const std::vector<RowSpan>& spans, SimdVariant variant);

  // The first column of the vector that holds column x.
  int VectorStart(int x) const { return x0_ + (x - x0_) / kLanes * kLanes; }
  // Rows of the window from column x0: whole vectors covering the row's span
  // may be read (the lanes past x1 are finite).
  const float* Magnitudes(int y) const { return &magnitude_[Index(x0_, y)]; }
  const float* Angles(int y) const { return &angle_[Index(x0_, y)]; }

 private:
  size_t Index(int x, int y) const {
    return static_cast<size_t>(y - y0_) * stride_ + (x - x0_);
  }

  int x0_ = 0;
  int y0_ = 0;
  int stride_ = 0;
  std::vector<float> magnitude_;
  std::vector<float> angle_;
  // One row of the window with a pixel more on each side, edges repeated.
  std::vector<float> row_;
};

void GradientWindow::Compute(const SiftPlane& level, const int x0, const int y0,
                             const int x1, const int y1,
                             const std::vector<RowSpan>& spans,
                             const SimdVariant variant) {
  RunSimdVariant(variant, [&]() ZEPHAL_SIMD_BODY {
    x0_ = x0;
    y0_ = y0;
    const int width = x1 - x0 + 1;
    stride_ = (width + kLanes - 1) / kLanes * kLanes;
    const size_t size = static_cast<size_t>(stride_) * (y1 - y0 + 1);
    if (magnitude_.size() < size) {
      magnitude_.resize(size);
      angle_.resize(size);
    }
    row_.resize(stride_ + 2);
    // Window columns whose difference along x is one-sided, over one pixel
    // instead of two: the level's first and last (or none).
    const int first_edge = x0 == 0 ? 0 : -1;
    const int last_edge = x1 == level.width - 1 ? level.width - 1 - x0 : -1;
    for (int y = y0; y <= y1; ++y) {
      const RowSpan& span = spans[y - y0];
      if (span.begin >= span.end) continue;
      // Columns x0 + i for i in [first, last) (whole vectors), read from
      // row_ at i ... i + 2.
      const int first = VectorStart(span.begin) - x0;
      const int last =
          std::min(stride_, (span.end - x0 + kLanes - 1) / kLanes * kLanes);
      const float* above = level.Row(std::max(y - 1, 0));
      const float* centre = level.Row(y);
      const float* below = level.Row(std::min(y + 1, level.height - 1));
      const Floats half_y =
          Splat(y == 0 || y == level.height - 1 ? 1.0f : 0.5f);
      // row_[i] is pixel x0 - 1 + i, the level's edges repeated outward.
      for (int i = first; i < last + 2; ++i) {
        row_[i] = centre[std::clamp(x0 - 1 + i, 0,
                                    std::min(x1 + 1, level.width - 1))];
      }
      float* magnitude =
          magnitude_.data() + static_cast<size_t>(y - y0) * stride_;
      float* angle = angle_.data() + static_cast<size_t>(y - y0) * stride_;
      for (int i = first; i < last; i += kLanes) {
        Floats gx =
            Splat(0.5f) * (Load(row_.data() + i + 2) - Load(row_.data() + i));
        Floats gy;
        if (x0 + i + kLanes <= level.width) {
          gy = half_y * (Load(below + x0 + i) - Load(above + x0 + i));
        } else {
          for (int lane = 0; lane < kLanes; ++lane) {
            const int xl = std::min(x0 + i + lane, level.width - 1);
            gy[lane] = half_y[lane] * (below[xl] - above[xl]);
          }
        }
        if (first_edge >= i && first_edge < i + kLanes) gx[first_edge - i] *= 2;
        if (last_edge >= i && last_edge < i + kLanes) gx[last_edge - i] *= 2;
        Store(magnitude + i, simd::Sqrt(gx * gx + gy * gy));
        Store(angle + i, GradientAngle(gy, gx));
      }
    }
  });
}

// Narrows [*low, *high] to the dx with |a dx + b| < reach; false when no dx
// passes.
bool NarrowToSlab(double a, double b, double reach, double* low, double* high) {
  if (std::abs(a) < 1e-12) return std::abs(b) < reach;
  double from = (-reach - b) / a;
  double to = (reach - b) / a;
  if (from > to) std::swap(from, to);
  *low = std::max(*low, from);
  *high = std::min(*high, to);
  return *low <= *high;
}

// The span of columns within [x0, x1] from centre + low to centre + high,
// a pixel wider on each side.
RowSpan MakeSpan(double centre, double low, double high, int x0, int x1) {
  RowSpan span;
  span.begin = std::max(x0, static_cast<int>(std::floor(centre + low)) - 1);
  span.end = std::min(x1 + 1, static_cast<int>(std::ceil(centre + high)) + 2);
  return span;
}

GradientWindow& ThreadWindow() {
  thread_local GradientWindow window;
  return window;
}

void SmoothCircular(float hist[kOrientationBins]) {
  for (int pass = 0; pass < kOrientationSmoothings; ++pass) {
    float previous = hist[kOrientationBins - 1];
    const float first = hist[0];
    for (int i = 0; i < kOrientationBins - 1; ++i) {
      const float smoothed = (previous + hist[i] + hist[i + 1]) / 3.0f;
      previous = hist[i];
      hist[i] = smoothed;
    }
    hist[kOrientationBins - 1] =
        (previous + hist[kOrientationBins - 1] + first) / 3.0f;
  }
}

// Offsets of the lanes from the first.
inline Floats LaneOffsets() { return Floats{0.0f, 1.0f, 2.0f, 3.0f}; }

// The keypoint in the octave's pixels.
struct OctavePoint {
  double x;
  double y;
  double sigma;
  int xi;
  int yi;
  int si;
};

OctavePoint ToOctave(const SiftKeypoint& keypoint, int octave) {
  const double pixel = std::ldexp(1.0, octave);
  OctavePoint point;
  point.x = keypoint.x / pixel;
  point.y = keypoint.y / pixel;
  point.sigma = keypoint.sigma / pixel;
  point.xi = static_cast<int>(point.x + 0.5);
  point.yi = static_cast<int>(point.y + 0.5);
  point.si = keypoint.is;
  return point;
}

void Normalise(float* values, int count) {
  double sum = 0.0;
  for (int i = 0; i < count; ++i) sum += values[i] * values[i];
  const float norm = static_cast<float>(std::sqrt(sum)) + FLT_EPSILON;
  for (int i = 0; i < count; ++i) values[i] /= norm;
}

}  // namespace

int ComputeOrientations(const SiftScaleSpace& space, const int octave,
                        const SiftKeypoint& keypoint,
                        double angles[kSiftMaxOrientations],
                        const SimdVariant variant) {
  const int width = space.Width();
  const int height = space.Height();
  const OctavePoint p = ToOctave(keypoint, octave);
  if (p.xi < 0 || p.xi > width - 1 || p.yi < 0 || p.yi > height - 1 ||
      p.si < 0 || p.si > space.LevelsPerOctave() - 1) {
    return 0;
  }
  const double sigma_w = kOrientationWindowFactor * p.sigma;
  const int reach = std::max(
      static_cast<int>(std::floor(kOrientationWindowReach * sigma_w)), 1);
  const int x0 = std::max(p.xi - reach, 0);
  const int x1 = std::min(p.xi + reach, width - 1);
  const int y0 = std::max(p.yi - reach, 0);
  const int y1 = std::min(p.yi + reach, height - 1);
  // The disc of the window, row by row.
  const double limit_value = reach * reach + 0.6;
  thread_local std::vector<RowSpan> spans;
  spans.assign(y1 - y0 + 1, RowSpan{x0, x0});
  for (int y = y0; y <= y1; ++y) {
    const double rest = limit_value - (y - p.y) * (y - p.y);
    if (rest <= 0) continue;
    spans[y - y0] = MakeSpan(p.x, -std::sqrt(rest), std::sqrt(rest), x0, x1);
  }
  GradientWindow& window = ThreadWindow();
  window.Compute(space.Gaussian(p.si), x0, y0, x1, y1, spans, variant);

  // Slot k is bin k - 1: bin -1 (35) and bin 36 (0) wrap round after.
  float slots[kOrientationBins + 2] = {};
  const Floats limit = Splat(static_cast<float>(limit_value));
  const Floats falloff =
      Splat(static_cast<float>(-1.0 / (2.0 * sigma_w * sigma_w)));
  const Floats to_bins = Splat(static_cast<float>(kOrientationBins / kTwoPi));
  const Floats last_x = Splat(static_cast<float>(x1));
  for (int y = y0; y <= y1; ++y) {
    const Floats dy = Splat(static_cast<float>(y - p.y));
    const float* magnitudes = window.Magnitudes(y);
    const float* angles_row = window.Angles(y);
    const RowSpan& span = spans[y - y0];
    for (int x = window.VectorStart(span.begin); x < span.end; x += kLanes) {
      const Floats xs = Splat(static_cast<float>(x)) + LaneOffsets();
      const Floats dx = xs - Splat(static_cast<float>(p.x));
      const Floats r2 = dx * dx + dy * dy;
      const Ints inside = (r2 < limit) & (xs <= last_x);
      if (!simd::Any(inside)) continue;
      const Floats weight =
          ExpNonPositive(r2 * falloff) * Load(magnitudes + (x - x0));
      const Floats fbin = Load(angles_row + (x - x0)) * to_bins;
      const Floats bin = simd::Floor(fbin - Splat(0.5f));
      const Floats upper = (fbin - bin - Splat(0.5f)) * weight;
      const Floats lower = weight - upper;
      for (int lane = 0; lane < kLanes; ++lane) {
        if (!inside[lane]) continue;
        const int slot = static_cast<int>(bin[lane]) + 1;
        slots[slot] += lower[lane];
        slots[slot + 1] += upper[lane];
      }
    }
  }
  float hist[kOrientationBins];
  std::copy(slots + 1, slots + kOrientationBins + 1, hist);
  hist[kOrientationBins - 1] += slots[0];
  hist[0] += slots[kOrientationBins + 1];
  SmoothCircular(hist);

  const float highest = *std::max_element(hist, hist + kOrientationBins);
  int count = 0;
  for (int i = 0; i < kOrientationBins && count < kSiftMaxOrientations; ++i) {
    const double h0 = hist[i];
    const double hm = hist[(i - 1 + kOrientationBins) % kOrientationBins];
    const double hp = hist[(i + 1) % kOrientationBins];
    if (h0 > kOrientationPeakShare * highest && h0 > hm && h0 > hp) {
      const double di = -0.5 * (hp - hm) / (hp + hm - 2 * h0);
      angles[count++] = kTwoPi * (i + di + 0.5) / kOrientationBins;
    }
  }
  return count;
}

void ComputeDescriptor(const SiftScaleSpace& space, const int octave,
                       const SiftKeypoint& keypoint, const double angle,
                       float* descriptor, const SimdVariant variant) {
  RunSimdVariant(variant, [&]() ZEPHAL_SIMD_BODY {
    std::fill(descriptor, descriptor + kSiftDescriptorSize, 0.0f);
    const int width = space.Width();
    const int height = space.Height();
    const OctavePoint p = ToOctave(keypoint, octave);
    if (p.xi < 0 || p.xi >= width || p.yi < 0 || p.yi >= height - 1 ||
        p.si < 0 || p.si > space.LevelsPerOctave() - 1) {
      return;
    }
    const double bin_size = kBinSize * p.sigma + DBL_EPSILON;
    const int reach = static_cast<int>(
        std::floor(M_SQRT2 * bin_size * (kSpatialBins + 1) / 2.0 + 0.5));
    const int x0 = std::max(p.xi - reach, 1);
    const int x1 = std::min(p.xi + reach, width - 2);
    const int y0 = std::max(p.yi - reach, 1);
    const int y1 = std::min(p.yi + reach, height - 2);
    if (x0 > x1 || y0 > y1) return;
    // The turned square of the bins and half a bin around, row by row.
    const double cos_angle = std::cos(angle);
    const double sin_angle = std::sin(angle);
    const double square_reach = (kSpatialBins / 2 + 0.5) * bin_size;
    thread_local std::vector<RowSpan> spans;
    spans.assign(y1 - y0 + 1, RowSpan{x0, x0});
    for (int y = y0; y <= y1; ++y) {
      const double dy = y - p.y;
      double low = -reach - 1.0;
      double high = reach + 1.0;
      if (NarrowToSlab(cos_angle, sin_angle * dy, square_reach, &low, &high) &&
          NarrowToSlab(-sin_angle, cos_angle * dy, square_reach, &low, &high)) {
        spans[y - y0] = MakeSpan(p.x, low, high, x0, x1);
      }
    }
    GradientWindow& window = ThreadWindow();
    window.Compute(space.Gaussian(p.si), x0, y0, x1, y1, spans, variant);

    // Bins of (row, column, angle), spatial ones from -3 to 2 (those
    // outside -2 ... 1 are dropped) and angle ones from 0 to 8 (8 wraps to 0):
    // every pixel adds to its eight bins without a test.
    constexpr int kSlotsPerSide = kSpatialBins + 2;
    constexpr int kAngleSlots = kAngleBins + 1;
    constexpr int kSlotOffset = kSpatialBins / 2 + 1;
    float slots[kSlotsPerSide][kSlotsPerSide][kAngleSlots] = {};
    const float inverse_bin = static_cast<float>(1.0 / bin_size);
    const Floats cos0 = Splat(static_cast<float>(cos_angle) * inverse_bin);
    const Floats sin0 = Splat(static_cast<float>(sin_angle) * inverse_bin);
    const Floats angle0 = Splat(static_cast<float>(angle));
    const Floats falloff = Splat(static_cast<float>(
        -1.0 / (2.0 * kDescriptorWindowSigma * kDescriptorWindowSigma)));
    const Floats to_bins = Splat(static_cast<float>(kAngleBins / kTwoPi));
    const Floats two_pi = Splat(static_cast<float>(kTwoPi));
    // Beyond half a bin outside the grid a pixel adds nothing.
    const Floats reach_in_bins = Splat(kSpatialBins / 2 + 0.5f);
    const Floats last_x = Splat(static_cast<float>(x1));
    const Floats half = Splat(0.5f);
    for (int y = y0; y <= y1; ++y) {
      const Floats dy = Splat(static_cast<float>(y - p.y));
      const float* magnitudes = window.Magnitudes(y);
      const float* angles = window.Angles(y);
      const RowSpan& span = spans[y - y0];
      for (int x = window.VectorStart(span.begin); x < span.end; x += kLanes) {
        const Floats xs = Splat(static_cast<float>(x)) + LaneOffsets();
        const Floats dx = xs - Splat(static_cast<float>(p.x));
        const Floats nx = cos0 * dx + sin0 * dy;
        const Floats ny = cos0 * dy - sin0 * dx;
        const Ints inside = (simd::Abs(nx) < reach_in_bins) &
                            (simd::Abs(ny) < reach_in_bins) & (xs <= last_x);
        if (!simd::Any(inside)) continue;
        Floats theta = Load(angles + (x - x0)) - angle0;
        theta = simd::Select(theta < Splat(0.0f), theta + two_pi, theta);
        const Floats nt = theta * to_bins;
        const Floats weight = ExpNonPositive((nx * nx + ny * ny) * falloff) *
                              Load(magnitudes + (x - x0));
        const Floats bx = simd::Floor(nx - half);
        const Floats by = simd::Floor(ny - half);
        const Floats bt = simd::Floor(nt);
        const Floats rx = nx - bx - half;
        const Floats ry = ny - by - half;
        const Floats rt = nt - bt;
        for (int lane = 0; lane < kLanes; ++lane) {
          if (!inside[lane]) continue;
          const int ix = static_cast<int>(bx[lane]) + kSlotOffset;
          const int iy = static_cast<int>(by[lane]) + kSlotOffset;
          int it = static_cast<int>(bt[lane]);
          if (it >= kAngleBins) it -= kAngleBins;
          const float w = weight[lane];
          const float wx[2] = {w * (1 - rx[lane]), w * rx[lane]};
          const float wy[2] = {1 - ry[lane], ry[lane]};
          const float wt[2] = {1 - rt[lane], rt[lane]};
          for (int dyi = 0; dyi < 2; ++dyi) {
            for (int dxi = 0; dxi < 2; ++dxi) {
              float* cell = slots[iy + dyi][ix + dxi];
              const float wxy = wx[dxi] * wy[dyi];
              cell[it] += wxy * wt[0];
              cell[it + 1] += wxy * wt[1];
            }
          }
        }
      }
    }
    for (int by = 0; by < kSpatialBins; ++by) {
      for (int bx = 0; bx < kSpatialBins; ++bx) {
        const float* cell = slots[by + 1][bx + 1];
        float* out = descriptor + (by * kSpatialBins + bx) * kAngleBins;
        std::copy(cell, cell + kAngleBins, out);
        out[0] += cell[kAngleBins];
      }
    }
    Normalise(descriptor, kSiftDescriptorSize);
    for (int i = 0; i < kSiftDescriptorSize; ++i) {
      descriptor[i] = std::min(descriptor[i], kDescriptorCut);
    }
    Normalise(descriptor, kSiftDescriptorSize);
  });
}

}  // namespace zephal
