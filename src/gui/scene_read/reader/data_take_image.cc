/*
 * Turns texture images into SceneImage entries of a SceneData. DrawablePicture points at the
 * image's own bytes when they fit and are unpadded, copies the rows when they are padded, and
 * shrinks by block averaging when a side exceeds kSceneLargestPicture; any copy is owned by the
 * data's buffers. ScenePictureTaker removes duplicates by pixels: a cheap digest of size, format
 * and a sample of rows finds candidates, and a full row-by-row comparison confirms them.
 */
#include "gui/scene_read/reader/data_take_image.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <string_view>
#include <vector>

#include "gui/scene_read/shared/data_values.h"

namespace zephal {
namespace {

// Rows of a picture that its digest reads: enough to tell pictures apart,
// few enough that a large picture costs no more than a glance.
constexpr uint32_t kDigestRows = 16;

uint64_t RowBytes(const osg::Image& image) {
  // The row without padding: width times the pixel's bytes, with one byte per channel.
  return static_cast<uint64_t>(image.s()) * PixelBytes(image.getPixelFormat());
}

std::string_view Row(const osg::Image& image, uint32_t y) {
  return {reinterpret_cast<const char*>(image.data(0, static_cast<int>(y))),
          static_cast<size_t>(RowBytes(image))};
}

size_t Digest(const osg::Image& image) {
  const auto height = static_cast<uint32_t>(image.t());
  size_t digest = std::hash<uint64_t>()(
      (static_cast<uint64_t>(image.s()) << 32) ^ image.t() ^
      (static_cast<uint64_t>(image.getPixelFormat()) << 16));
  // About 16 evenly spaced rows are hashed: a height of 1000 gives a step of 62 and rows 0, 62, up
  // to 992, 17 in all; a height of 10 hashes every row.
  const uint32_t step = std::max<uint32_t>(1, height / kDigestRows);
  for (uint32_t y = 0; y < height; y += step) {
    digest = digest * 31 + std::hash<std::string_view>()(Row(image, y));
  }
  return digest;
}

bool SamePixels(const osg::Image& a, const osg::Image& b) {
  if (a.s() != b.s() || a.t() != b.t() ||
      a.getPixelFormat() != b.getPixelFormat()) {
    return false;
  }
  // Rows are compared only up to RowBytes, so padding never makes equal pictures differ.
  for (uint32_t y = 0; y < static_cast<uint32_t>(a.t()); ++y) {
    if (Row(a, y) != Row(b, y)) return false;
  }
  return true;
}

// The smallest whole factor that brings `width` and `height` within
// kSceneLargestPicture.
uint32_t ShrinkFactor(uint32_t width, uint32_t height) {
  const uint32_t side = std::max(width, height);
  // Rounds up, so a side of exactly kSceneLargestPicture gives 1 and one pixel more gives 2.
  return (side + kSceneLargestPicture - 1) / kSceneLargestPicture;
}

// `image` with each block of `factor` x `factor` pixels averaged (the
// blocks at the right and top edges may be narrower).
SceneImage Shrunk(const osg::Image& image, uint32_t factor,
                  std::vector<std::unique_ptr<uint8_t[]>>* buffers) {
  const auto width = static_cast<uint32_t>(image.s());
  const auto height = static_cast<uint32_t>(image.t());
  const uint64_t channels = PixelBytes(image.getPixelFormat());
  SceneImage shrunk;
  shrunk.width = (width + factor - 1) / factor;
  shrunk.height = (height + factor - 1) / factor;
  shrunk.format = image.getPixelFormat();
  const uint64_t row = shrunk.width * channels;
  shrunk.pixels.size = row * shrunk.height;
  std::unique_ptr<uint8_t[]> pixels(new uint8_t[shrunk.pixels.size]);
  std::vector<uint64_t> sums(row);
  for (uint32_t out_y = 0; out_y < shrunk.height; ++out_y) {
    std::fill(sums.begin(), sums.end(), 0);
    const uint32_t first = out_y * factor;
    // The last block row may hold fewer than `factor` rows.
    const uint32_t rows = std::min(factor, height - first);
    for (uint32_t y = first; y < first + rows; ++y) {
      const uint8_t* in = image.data(0, static_cast<int>(y));
      for (uint32_t out_x = 0; out_x < shrunk.width; ++out_x) {
        uint64_t* sum = &sums[out_x * channels];
        const uint64_t end =
            std::min(out_x * factor + factor, width) * channels;
        for (uint64_t at = out_x * factor * channels; at < end;
             at += channels) {
          for (uint64_t c = 0; c < channels; ++c) sum[c] += in[at + c];
        }
      }
    }
    uint8_t* out = &pixels[out_y * row];
    for (uint32_t out_x = 0; out_x < shrunk.width; ++out_x) {
      // The divisor is the block's true size, edges included, and count / 2 rounds to nearest:
      // values 10, 11, 12, 13 in a 2 x 2 block sum to 46 and give (46 + 2) / 4 = 12.
      const uint64_t count =
          uint64_t{std::min(factor, width - out_x * factor)} * rows;
      for (uint64_t c = 0; c < channels; ++c) {
        const uint64_t at = out_x * channels + c;
        out[at] = static_cast<uint8_t>((sums[at] + count / 2) / count);
      }
    }
  }
  shrunk.pixels.data = pixels.get();
  buffers->push_back(std::move(pixels));
  return shrunk;
}

}  // namespace

SceneImage DrawablePicture(const osg::Image& image,
                           std::vector<std::unique_ptr<uint8_t[]>>* buffers) {
  const auto width = static_cast<uint32_t>(image.s());
  const auto height = static_cast<uint32_t>(image.t());
  const uint32_t factor = ShrinkFactor(width, height);
  if (factor > 1) return Shrunk(image, factor, buffers);
  SceneImage taken;
  taken.width = width;
  taken.height = height;
  taken.format = image.getPixelFormat();
  const uint64_t row = RowBytes(image);
  taken.pixels.size = row * taken.height;
  // Unpadded rows are handed over in place, with no copy.
  if (image.getRowStepInBytes() == row) {
    taken.pixels.data = image.data();
    return taken;
  }
  // Rows padded to a multiple of bytes, or parts of longer rows.
  std::unique_ptr<uint8_t[]> rows(new uint8_t[taken.pixels.size]);
  for (uint32_t y = 0; y < taken.height; ++y) {
    std::memcpy(&rows[y * row], image.data(0, static_cast<int>(y)), row);
  }
  taken.pixels.data = rows.get();
  buffers->push_back(std::move(rows));
  return taken;
}

uint32_t ScenePictureTaker::Known(const osg::Image& image, size_t key) const {
  const auto [first, last] = taken_.equal_range(key);
  // Digests may collide, so each candidate's pixels are compared in full.
  for (auto it = first; it != last; ++it) {
    if (SamePixels(*it->second.first, image)) return it->second.second;
  }
  return kNoIndex;
}

uint32_t ScenePictureTaker::Take(const osg::Image& image) {
  const size_t key = Digest(image);
  const uint32_t known = Known(image, key);
  if (known != kNoIndex) return known;
  data_->images.push_back(DrawablePicture(image, &data_->buffers));
  const auto index = static_cast<uint32_t>(data_->images.size() - 1);
  // The image pointer is kept for later comparisons, which is why the image must outlive the
  // taker.
  taken_.emplace(key, std::make_pair(&image, index));
  return index;
}

}  // namespace zephal
