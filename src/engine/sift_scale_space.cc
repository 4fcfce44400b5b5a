#include "engine/sift_scale_space.h"

#include <glog/logging.h>
#include <sys/mman.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "engine/sift_simd.h"
#include "util/threading.h"

namespace zephal {
namespace {

using simd::Floats;
using simd::kLanes;
using simd::Load;
using simd::Splat;
using simd::Store;

constexpr size_t kHugePageBytes = size_t{2} << 20;

// Rows per task: enough work to outweigh a task's start, few enough that
// every thread gets several.
constexpr int kBandRows = 32;
// Floats per step of the blur loops: four vectors, so that four sums run
// at once instead of waiting on each other.
constexpr int kBlock = 4 * kLanes;
static_assert(kSiftRowAlign % kBlock == 0, "rows hold whole blocks");

// The blur that takes the nominal 0.5 of a pyramid level to the next.
constexpr double kDownsampleSigma = 0.8660254037844386;
constexpr double kDownsampleReach = 3.0;

// Runs body(y0, y1) over bands of rows [0, height).
void ForEachBand(ThreadPool* pool, int height,
                 const std::function<void(int, int)>& body) {
  const int num_bands = (height + kBandRows - 1) / kBandRows;
  ParallelFor(pool, static_cast<size_t>(num_bands), [&](size_t band) {
    const int y0 = static_cast<int>(band) * kBandRows;
    body(y0, std::min(height, y0 + kBandRows));
  });
}

// A row of `stride` floats with `pad` floats before and after it, where the
// vertical blur of one row goes and the horizontal blur reads around it.
class PaddedRow {
 public:
  PaddedRow(int stride, int radius)
      : pad_((radius + kSiftRowAlign - 1) / kSiftRowAlign * kSiftRowAlign),
        values_(static_cast<size_t>(stride) + 2 * pad_ + kSiftRowAlign) {}
  float* Data() { return values_.data() + pad_; }
  // Repeats the first and last of `width` values outward over `radius`
  // floats before and all floats after.
  void RepeatEdges(int width, int radius) {
    float* row = Data();
    std::fill(row - radius, row, row[0]);
    std::fill(row + width, values_.data() + values_.size(), row[width - 1]);
  }

 private:
  int pad_;
  std::vector<float> values_;
};

// Eight floats at once: two SSE2 registers in the baseline variant of
// BlurBlocks, one AVX register in the AVX2 variant, every lane computed by
// the same operations in the same order either way.
typedef float Floats8 __attribute__((vector_size(8 * sizeof(float))));

// The sum of eight floats at `a` and eight at `b` (through memory, so that
// no eight-float vector crosses a function boundary in the baseline
// variant).
inline void AddLoad8(const float* a, const float* b, Floats8* sum) {
  Floats8 x;
  Floats8 y;
  std::memcpy(&x, a, sizeof(x));
  std::memcpy(&y, b, sizeof(y));
  *sum = x + y;
}

// A blur's taps from the centre out, and each of them repeated over the
// eight lanes of a vector. The blocks multiply by vectors loaded from the
// repeated taps: the baseline variant, without registers of eight floats,
// built a vector of eight from one float through memory at every use,
// which made its blur ten times slower than the AVX2 variant.
struct BlurTaps {
  explicit BlurTaps(const std::vector<float>& taps)
      : values(taps), lanes(8 * taps.size()) {
    for (size_t k = 0; k < taps.size(); ++k) {
      std::fill(lanes.begin() + 8 * k, lanes.begin() + 8 * (k + 1), taps[k]);
    }
  }
  int Radius() const { return static_cast<int>(values.size()) - 1; }

  std::vector<float> values;
  std::vector<float> lanes;
};

// out[x] = taps[0] in[x] + sum over k of taps[k] (in[x - k] + in[x + k])
// for one row, `step` floats between neighbours (1 along a row, the stride
// down a column), over the first `count` floats (whole blocks).
void BlurBlocks(const float* in, const ptrdiff_t step, const BlurTaps& taps,
                const int count, const SimdVariant variant, float* out) {
  static_assert(kBlock == 16, "a block is two vectors of eight");
  const int radius = taps.Radius();
  const float* lanes = taps.lanes.data();
  RunSimdVariant(variant, [&]() ZEPHAL_SIMD_BODY {
    for (int x = 0; x < count; x += kBlock) {
      const float* p = in + x;
      Floats8 centre;
      std::memcpy(&centre, lanes, sizeof(centre));
      Floats8 a0;
      Floats8 a1;
      std::memcpy(&a0, p, sizeof(a0));
      std::memcpy(&a1, p + 8, sizeof(a1));
      a0 *= centre;
      a1 *= centre;
      for (int k = 1; k <= radius; ++k) {
        Floats8 t;
        std::memcpy(&t, lanes + 8 * k, sizeof(t));
        const float* lo = p - k * step;
        const float* hi = p + k * step;
        Floats8 s0;
        Floats8 s1;
        AddLoad8(lo, hi, &s0);
        AddLoad8(lo + 8, hi + 8, &s1);
        a0 += t * s0;
        a1 += t * s1;
      }
      std::memcpy(out + x, &a0, sizeof(a0));
      std::memcpy(out + x + 8, &a1, sizeof(a1));
    }
  });
}

// The vertical blur of row y of `input` into `row`: the rows above the
// first and below the last are taken as copies of them.
void BlurColumns(const SiftPlane& input, const BlurTaps& taps, int y,
                 SimdVariant variant, float* row) {
  const int radius = taps.Radius();
  if (y >= radius && y + radius < input.height) {
    BlurBlocks(input.Row(y), input.stride, taps, input.stride, variant, row);
    return;
  }
  // Near the top or bottom: sum row by row with clamped indices.
  const Floats centre = Splat(taps.values[0]);
  for (int x = 0; x < input.stride; x += kLanes) {
    Store(row + x, centre * Load(input.Row(y) + x));
  }
  for (int k = 1; k <= radius; ++k) {
    const float* lo = input.Row(std::max(y - k, 0));
    const float* hi = input.Row(std::min(y + k, input.height - 1));
    const Floats t = Splat(taps.values[k]);
    for (int x = 0; x < input.stride; x += kLanes) {
      Store(row + x, Load(row + x) + t * (Load(lo + x) + Load(hi + x)));
    }
  }
}

// Blurs rows [y0, y1) of `input` into `output`.
void SmoothBand(const SiftPlane& input, const BlurTaps& taps,
                SimdVariant variant, const SiftPlane& output, int y0, int y1) {
  const int radius = taps.Radius();
  PaddedRow row(input.stride, radius);
  for (int y = y0; y < y1; ++y) {
    BlurColumns(input, taps, y, variant, row.Data());
    row.RepeatEdges(input.width, radius);
    BlurBlocks(row.Data(), 1, taps, input.stride, variant, output.Row(y));
  }
}

void RepeatLastPixel(float* row, int width, int stride) {
  std::fill(row + width, row + stride, row[width - 1]);
}

}  // namespace

void SiftBuffer::Free::operator()(float* data) const { std::free(data); }

float* SiftBuffer::Reserve(const size_t count) {
  if (count > capacity_) {
    // Large planes on huge pages where the system offers them: a fresh
    // plane then faults in a few hundred times instead of once per 4 KB.
    const size_t alignment =
        count * sizeof(float) >= kHugePageBytes ? kHugePageBytes : 64;
    const size_t bytes =
        (count * sizeof(float) + alignment - 1) / alignment * alignment;
    data_.reset(static_cast<float*>(std::aligned_alloc(alignment, bytes)));
    CHECK(data_ != nullptr) << "out of memory for a plane of " << count;
#ifdef MADV_HUGEPAGE
    if (alignment == kHugePageBytes) {
      madvise(data_.get(), bytes, MADV_HUGEPAGE);
    }
#endif
    capacity_ = count;
  }
  return data_.get();
}

int SiftStride(const int width) {
  return (width + kSiftRowAlign - 1) / kSiftRowAlign * kSiftRowAlign;
}

SiftPlane MakeSiftPlane(const int width, const int height, SiftBuffer* buffer) {
  SiftPlane plane;
  plane.width = width;
  plane.height = height;
  plane.stride = SiftStride(width);
  plane.data = buffer->Reserve(static_cast<size_t>(plane.stride) * height);
  return plane;
}

std::vector<float> GaussianTaps(const double sigma, const double reach) {
  const int radius = std::max(static_cast<int>(std::ceil(reach * sigma)), 1);
  std::vector<float> taps(radius + 1);
  float sum = 0.0f;
  for (int k = 0; k <= radius; ++k) {
    const float d = static_cast<float>(k) / static_cast<float>(sigma);
    taps[k] = static_cast<float>(std::exp(-0.5 * d * d));
    sum += k == 0 ? taps[k] : 2.0f * taps[k];
  }
  for (float& tap : taps) tap /= sum;
  return taps;
}

void SmoothPlane(const SiftPlane& input, const std::vector<float>& taps,
                 ThreadPool* pool, const SiftPlane& output,
                 const SimdVariant variant) {
  CHECK(input.width == output.width && input.height == output.height);
  const BlurTaps blur(taps);
  ForEachBand(pool, input.height, [&](int y0, int y1) {
    SmoothBand(input, blur, variant, output, y0, y1);
  });
}

void BytesToPlane(const uint8_t* pixels, const SiftPlane& output) {
  for (int y = 0; y < output.height; ++y) {
    const uint8_t* in = pixels + static_cast<size_t>(y) * output.width;
    float* out = output.Row(y);
    for (int x = 0; x < output.width; ++x) {
      out[x] = in[x] * (1.0f / 255.0f);
    }
    RepeatLastPixel(out, output.width, output.stride);
  }
}

void DownsamplePlane(const SiftPlane& fine, ThreadPool* pool,
                     const SiftPlane& coarse, const SimdVariant variant) {
  CHECK_EQ(coarse.width, (fine.width + 1) / 2);
  CHECK_EQ(coarse.height, (fine.height + 1) / 2);
  const BlurTaps blur(GaussianTaps(kDownsampleSigma, kDownsampleReach));
  const std::vector<float>& taps = blur.values;
  const int radius = blur.Radius();
  ForEachBand(pool, coarse.height, [&](int y0, int y1) {
    PaddedRow row(fine.stride, radius);
    for (int y = y0; y < y1; ++y) {
      BlurColumns(fine, blur, 2 * y, variant, row.Data());
      row.RepeatEdges(fine.width, radius);
      const float* blurred = row.Data();
      float* out = coarse.Row(y);
      for (int x = 0; x < coarse.width; ++x) {
        const float* p = blurred + 2 * x;
        float sum = taps[0] * p[0];
        for (int k = 1; k <= radius; ++k) sum += taps[k] * (p[-k] + p[k]);
        out[x] = sum;
      }
      RepeatLastPixel(out, coarse.width, coarse.stride);
    }
  });
}

void UpsamplePlane(const SiftPlane& input, ThreadPool* pool,
                   const SiftPlane& output) {
  CHECK_EQ(output.width, 2 * input.width);
  CHECK_EQ(output.height, 2 * input.height);
  const auto upsample_row = [&input](int y, float* out) {
    const float* in = input.Row(y);
    for (int x = 0; x + 1 < input.width; ++x) {
      out[2 * x] = in[x];
      out[2 * x + 1] = 0.5f * (in[x] + in[x + 1]);
    }
    out[2 * input.width - 2] = in[input.width - 1];
    out[2 * input.width - 1] = in[input.width - 1];
  };
  ForEachBand(pool, input.height, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      float* even = output.Row(2 * y);
      float* odd = output.Row(2 * y + 1);
      upsample_row(y, even);
      RepeatLastPixel(even, output.width, output.stride);
      if (y + 1 < input.height) {
        upsample_row(y + 1, odd);
        for (int x = 0; x < output.stride; x += kLanes) {
          Store(odd + x, Splat(0.5f) * (Load(even + x) + Load(odd + x)));
        }
      } else {
        std::memcpy(odd, even, sizeof(float) * output.stride);
      }
    }
  });
}

void CopyWindow(const SiftPlane& input, const int x, const int y,
                const SiftPlane& output) {
  CHECK(x >= 0 && y >= 0 && x + output.width <= input.width &&
        y + output.height <= input.height);
  for (int row = 0; row < output.height; ++row) {
    float* out = output.Row(row);
    std::memcpy(out, input.Row(y + row) + x, sizeof(float) * output.width);
    RepeatLastPixel(out, output.width, output.stride);
  }
}

double SiftScaleSpace::Sigma(const double s) const {
  const double sigma0 = 1.6 * std::pow(2.0, 1.0 / levels_per_octave_);
  return sigma0 * std::pow(2.0, s / levels_per_octave_);
}

void SiftScaleSpace::Compute(const SiftPlane& base, const double base_blur,
                             const int levels_per_octave, ThreadPool* pool,
                             const SimdVariant variant) {
  CHECK_GE(levels_per_octave, 1);
  levels_per_octave_ = levels_per_octave;
  width_ = base.width;
  height_ = base.height;
  const int num_levels = levels_per_octave + 3;
  if (static_cast<int>(buffers_.size()) < num_levels) {
    buffers_.resize(num_levels);
  }
  gaussians_.clear();
  for (int i = 0; i < num_levels; ++i) {
    gaussians_.push_back(MakeSiftPlane(width_, height_, &buffers_[i]));
  }

  // Level -1 has blur 1.6 (sigma0 / 2^(1/S)).
  const double first_sigma = Sigma(-1);
  if (first_sigma > base_blur) {
    SmoothPlane(base,
                GaussianTaps(std::sqrt(first_sigma * first_sigma -
                                       base_blur * base_blur)),
                pool, gaussians_[0], variant);
  } else {
    CopyWindow(base, 0, 0, gaussians_[0]);
  }
  // Blur added from level s - 1 to s: sigma_s sqrt(1 - 2^(-2 / S)).
  const double step = std::sqrt(1.0 - std::pow(2.0, -2.0 / levels_per_octave));
  for (int s = 0; s <= levels_per_octave + 1; ++s) {
    SmoothPlane(Gaussian(s - 1), GaussianTaps(Sigma(s) * step), pool,
                gaussians_[s + 1], variant);
  }
}

}  // namespace zephal
