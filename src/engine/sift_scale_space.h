#ifndef ZEPHAL_ENGINE_SIFT_SCALE_SPACE_H_
#define ZEPHAL_ENGINE_SIFT_SCALE_SPACE_H_

// The Gaussian scale space of one SIFT octave and the pictures it starts
// from, on planes of floats whose rows are padded to whole vectors.
//
// An octave of S levels holds the Gaussian levels s = -1 ... S + 1 of blur
// sigma0 * 2^(s / S), sigma0 = 1.6 * 2^(1 / S) (in the octave's pixels);
// their differences D(s) = G(s + 1) - G(s), s = -1 ... S, are taken where
// they are needed rather than stored (the octave of a photograph would need
// five more planes, which fresh memory makes slow). Level -1 is the
// base picture blurred from its own blur up to 1.6; each next level is the
// one below blurred by the difference, sqrt(sigma_s^2 - sigma_(s-1)^2).
// Blurs are separable Gaussians of half-width ceil(4 sigma), normalised to
// sum 1, with the picture's edge pixels repeated outward.
//
// The work is cut into bands of rows that the threads of a pool compute at
// once; every pixel is computed the same way whatever the number of
// threads, so the planes do not depend on it.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/sift_simd_variant.h"

namespace zephal {

class ThreadPool;

// Floats per row padding unit: rows start 64 bytes apart at least.
constexpr int kSiftRowAlign = 16;

// Memory for a plane, kept when a smaller or equal size is asked again, so
// that a kit reuses its planes for every octave and picture without page
// faults or clearing.
class SiftBuffer {
 public:
  // At least `count` floats, 64-byte aligned, contents unspecified.
  float* Reserve(size_t count);

 private:
  struct Free {
    void operator()(float* data) const;
  };
  std::unique_ptr<float, Free> data_;
  size_t capacity_ = 0;
};

// A picture of floats: `width` pixels in rows `stride` floats apart, stride
// a multiple of kSiftRowAlign. The columns from width to stride hold finite
// values (the last pixel repeated), so that whole vectors can be read.
struct SiftPlane {
  int width = 0;
  int height = 0;
  int stride = 0;
  float* data = nullptr;

  float* Row(int y) const { return data + static_cast<ptrdiff_t>(y) * stride; }
  float At(int x, int y) const { return Row(y)[x]; }
};

// `width` rounded up to whole row-padding units.
int SiftStride(int width);

// Lays out a width x height plane on `buffer`.
SiftPlane MakeSiftPlane(int width, int height, SiftBuffer* buffer);

// The taps of a normalised Gaussian of standard deviation sigma, from the
// centre out: taps[0] is the centre, taps[k] the weight at distance k, for
// k up to the half-width max(ceil(reach sigma), 1).
std::vector<float> GaussianTaps(double sigma, double reach = 4.0);

// Blurs `input` into `output` (same size, may not be the same memory) with
// the separable Gaussian of `taps`, on `pool`'s threads (null: this one).
// Every variant gives the same bits (here and below).
void SmoothPlane(const SiftPlane& input, const std::vector<float>& taps,
                 ThreadPool* pool, const SiftPlane& output,
                 SimdVariant variant = ProcessorSimdVariant());

// 8-bit grey pixels to [0, 1], rows packed in `pixels`.
void BytesToPlane(const uint8_t* pixels, const SiftPlane& output);

// The next coarser pyramid level: `fine` blurred by sigma sqrt(1 - 0.5^2)
// (a nominal blur of 0.5 becomes 1 fine pixel, that is 0.5 coarse pixel;
// half-width 3 sigma, as VLFeat's picture smoothing) and every second pixel of
// every second row taken, so that pixel i of `coarse` sits on pixel 2 i of
// `fine`. `coarse` must be (width + 1) / 2 by (height + 1) / 2.
void DownsamplePlane(const SiftPlane& fine, ThreadPool* pool,
                     const SiftPlane& coarse,
                     SimdVariant variant = ProcessorSimdVariant());

// Twice the size by linear interpolation: pixel 2 i is pixel i, pixel
// 2 i + 1 the mean of pixels i and i + 1 (the last pixel repeated at the
// end), along rows and then columns. `output` must be 2 width by 2 height.
void UpsamplePlane(const SiftPlane& input, ThreadPool* pool,
                   const SiftPlane& output);

// Copies a `width` x `height` window at (x, y) of `input` into `output`
// (width x height), padding its rows.
void CopyWindow(const SiftPlane& input, int x, int y, const SiftPlane& output);

// The Gaussian levels of one octave.
class SiftScaleSpace {
 public:
  // Computes the octave of `levels_per_octave` levels of `base`, whose own
  // blur is `base_blur` pixels. Keeps its memory for the next octave.
  void Compute(const SiftPlane& base, double base_blur, int levels_per_octave,
               ThreadPool* pool, SimdVariant variant = ProcessorSimdVariant());

  int LevelsPerOctave() const { return levels_per_octave_; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  // The blur of Gaussian level s in the octave's pixels.
  double Sigma(double s) const;
  // Gaussian level s, -1 <= s <= S + 1.
  const SiftPlane& Gaussian(int s) const { return gaussians_[s + 1]; }
  // The difference of Gaussians D(s) at pixel (x, y), -1 <= s <= S.
  float Dog(int s, int x, int y) const {
    return Gaussian(s + 1).At(x, y) - Gaussian(s).At(x, y);
  }

 private:
  int levels_per_octave_ = 0;
  int width_ = 0;
  int height_ = 0;
  std::vector<SiftBuffer> buffers_;
  std::vector<SiftPlane> gaussians_;
};

}  // namespace zephal

#endif  // ZEPHAL_ENGINE_SIFT_SCALE_SPACE_H_
