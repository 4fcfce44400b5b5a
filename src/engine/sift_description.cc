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

// The gradients of a rectangle of one level, kept for the next keypoint of
// the same thread.
class GradientWindow {
 public:
  // Magnitudes and angles of the pixels [x0, x1] x [y0, y1] of `level`
  // (inside it, x0 <= x1, y0 <= y1).
  void Compute(const SiftPlane& level, int x0, int y0, int x1, int y1);

  float Magnitude(int x, int y) const { return magnitude_[Index(x, y)]; }
  float Angle(int x, int y) const { return angle_[Index(x, y)]; }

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
                             const int x1, const int y1) {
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
  for (int y = y0; y <= y1; ++y) {
    const float* above = level.Row(std::max(y - 1, 0));
    const float* centre = level.Row(y);
    const float* below = level.Row(std::min(y + 1, level.height - 1));
    // On the first and last rows the difference is one-sided, over one
    // pixel instead of two.
    const Floats half_y = Splat(y == 0 || y == level.height - 1 ? 1.0f : 0.5f);
    for (int i = 0; i < stride_ + 2; ++i) {
      row_[i] = centre[std::clamp(x0 - 1 + i, 0, level.width - 1)];
    }
    float* magnitude =
        magnitude_.data() + static_cast<size_t>(y - y0) * stride_;
    float* angle = angle_.data() + static_cast<size_t>(y - y0) * stride_;
    for (int i = 0; i < stride_; i += kLanes) {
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
      // The first and last columns: one-sided as well.
      for (int lane = 0; lane < kLanes; ++lane) {
        const int xl = x0 + i + lane;
        if (xl == 0 || xl == level.width - 1) gx[lane] *= 2.0f;
      }
      Store(magnitude + i, simd::Sqrt(gx * gx + gy * gy));
      Store(angle + i, GradientAngle(gy, gx));
    }
  }
}

GradientWindow& ThreadWindow() {
  thread_local GradientWindow window;
  return window;
}

double ModTwoPi(double angle) {
  while (angle > kTwoPi) angle -= kTwoPi;
  while (angle < 0) angle += kTwoPi;
  return angle;
}

void SmoothCircular(double hist[kOrientationBins]) {
  for (int pass = 0; pass < kOrientationSmoothings; ++pass) {
    double previous = hist[kOrientationBins - 1];
    const double first = hist[0];
    for (int i = 0; i < kOrientationBins - 1; ++i) {
      const double smoothed = (previous + hist[i] + hist[i + 1]) / 3.0;
      previous = hist[i];
      hist[i] = smoothed;
    }
    hist[kOrientationBins - 1] =
        (previous + hist[kOrientationBins - 1] + first) / 3.0;
  }
}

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
                        double angles[kSiftMaxOrientations]) {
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
  GradientWindow& window = ThreadWindow();
  window.Compute(space.Gaussian(p.si), x0, y0, x1, y1);

  double hist[kOrientationBins] = {};
  const double limit = reach * reach + 0.6;
  const double falloff = 1.0 / (2.0 * sigma_w * sigma_w);
  for (int y = y0; y <= y1; ++y) {
    const double dy = y - p.y;
    for (int x = x0; x <= x1; ++x) {
      const double dx = x - p.x;
      const double r2 = dx * dx + dy * dy;
      if (r2 >= limit) continue;
      const double weight = std::exp(-r2 * falloff) * window.Magnitude(x, y);
      const double fbin = kOrientationBins * window.Angle(x, y) / kTwoPi;
      const int bin = static_cast<int>(std::floor(fbin - 0.5));
      const double rbin = fbin - bin - 0.5;
      hist[(bin + kOrientationBins) % kOrientationBins] += (1 - rbin) * weight;
      hist[(bin + 1) % kOrientationBins] += rbin * weight;
    }
  }
  SmoothCircular(hist);

  const double highest = *std::max_element(hist, hist + kOrientationBins);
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
                       float* descriptor) {
  std::fill(descriptor, descriptor + kSiftDescriptorSize, 0.0f);
  const int width = space.Width();
  const int height = space.Height();
  const OctavePoint p = ToOctave(keypoint, octave);
  if (p.xi < 0 || p.xi >= width || p.yi < 0 || p.yi >= height - 1 || p.si < 0 ||
      p.si > space.LevelsPerOctave() - 1) {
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
  GradientWindow& window = ThreadWindow();
  window.Compute(space.Gaussian(p.si), x0, y0, x1, y1);

  const double sin0 = std::sin(angle);
  const double cos0 = std::cos(angle);
  const double falloff =
      1.0 / (2.0 * kDescriptorWindowSigma * kDescriptorWindowSigma);
  constexpr double kHalf = kSpatialBins / 2.0;
  // Bins of (row y, column x, angle t).
  const auto bin_index = [](int bx, int by, int bt) {
    return ((by + kSpatialBins / 2) * kSpatialBins + bx + kSpatialBins / 2) *
               kAngleBins +
           bt;
  };
  for (int y = y0; y <= y1; ++y) {
    const double dy = y - p.y;
    for (int x = x0; x <= x1; ++x) {
      const double dx = x - p.x;
      const double nx = (cos0 * dx + sin0 * dy) / bin_size;
      const double ny = (-sin0 * dx + cos0 * dy) / bin_size;
      // Beyond half a bin outside the grid a pixel adds nothing.
      if (!(std::abs(nx) < kHalf + 0.5 && std::abs(ny) < kHalf + 0.5)) {
        continue;
      }
      const double theta = ModTwoPi(window.Angle(x, y) - angle);
      const double nt = kAngleBins * theta / kTwoPi;
      const double weight =
          std::exp(-(nx * nx + ny * ny) * falloff) * window.Magnitude(x, y);
      const int bx = static_cast<int>(std::floor(nx - 0.5));
      const int by = static_cast<int>(std::floor(ny - 0.5));
      const int bt = static_cast<int>(std::floor(nt));
      const double rx = nx - (bx + 0.5);
      const double ry = ny - (by + 0.5);
      const double rt = nt - bt;
      for (int ix = 0; ix < 2; ++ix) {
        if (bx + ix < -kSpatialBins / 2 || bx + ix >= kSpatialBins / 2) {
          continue;
        }
        const double wx = weight * std::abs(1 - ix - rx);
        for (int iy = 0; iy < 2; ++iy) {
          if (by + iy < -kSpatialBins / 2 || by + iy >= kSpatialBins / 2) {
            continue;
          }
          const double wxy = wx * std::abs(1 - iy - ry);
          for (int it = 0; it < 2; ++it) {
            descriptor[bin_index(bx + ix, by + iy, (bt + it) % kAngleBins)] +=
                static_cast<float>(wxy * std::abs(1 - it - rt));
          }
        }
      }
    }
  }
  Normalise(descriptor, kSiftDescriptorSize);
  for (int i = 0; i < kSiftDescriptorSize; ++i) {
    descriptor[i] = std::min(descriptor[i], kDescriptorCut);
  }
  Normalise(descriptor, kSiftDescriptorSize);
}

}  // namespace zephal
