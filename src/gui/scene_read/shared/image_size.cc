#include "gui/scene_read/shared/image_size.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "util/jpeg_png_size.h"
#include "util/raster_header.h"

namespace zephal {
namespace {

// A size past any memory: the product saturates there.
constexpr int64_t kUnbounded = int64_t{1} << 60;
// The bytes of a file's start that hold the header of every kind but JPEG's,
// whose segments are walked.
constexpr size_t kHeadBytes = 4096;
// JPEG's EXIF and other segments before the frame's size take at most this.
constexpr size_t kJpegSearchBytes = 1 << 22;

int64_t Product(std::initializer_list<int64_t> factors) {
  int64_t product = 1;
  for (const int64_t factor : factors) {
    if (factor <= 0) return 0;
    if (product > kUnbounded / factor) return kUnbounded;
    product *= factor;
  }
  return product;
}

// Where a picture's bytes lie: in a file open at a descriptor, or in
// memory (a picture inside a scene file).
struct PictureBytes {
  int descriptor = -1;
  const uint8_t* memory = nullptr;
  uint64_t memory_size = 0;
};

// The bytes at `offset`, fewer at the end.
std::vector<uint8_t> ReadAt(const PictureBytes& picture, uint64_t offset,
                            size_t size) {
  if (picture.descriptor < 0) {
    if (offset >= picture.memory_size) return {};
    const uint64_t end = std::min<uint64_t>(picture.memory_size, offset + size);
    return std::vector<uint8_t>(picture.memory + offset, picture.memory + end);
  }
  std::vector<uint8_t> bytes(size);
  size_t done = 0;
  while (done < size) {
    const ssize_t got = pread(picture.descriptor, bytes.data() + done,
                              size - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<size_t>(got);
  }
  bytes.resize(done);
  return bytes;
}

uint32_t Big16(const uint8_t* bytes) { return bytes[0] << 8 | bytes[1]; }
uint32_t Big32(const uint8_t* bytes) {
  return static_cast<uint32_t>(bytes[0]) << 24 | bytes[1] << 16 |
         bytes[2] << 8 | bytes[3];
}
uint32_t Little16(const uint8_t* bytes) { return bytes[1] << 8 | bytes[0]; }
uint32_t Little32(const uint8_t* bytes) {
  return static_cast<uint32_t>(bytes[3]) << 24 | bytes[2] << 16 |
         bytes[1] << 8 | bytes[0];
}

bool StartsWith(const std::vector<uint8_t>& head, const char* magic,
                size_t size) {
  return head.size() >= size && std::memcmp(head.data(), magic, size) == 0;
}

// PNG: the IHDR chunk first (util/jpeg_png_size.h); sixteen-bit channels,
// as its bit depth after the size says, stay sixteen bits, every kind may
// become four channels.
int64_t PngBytes(const std::vector<uint8_t>& head) {
  int64_t width = 0;
  int64_t height = 0;
  std::string reason;
  if (!ReadPngSize(head.data(), head.size(), &width, &height, &reason)) {
    return 0;
  }
  constexpr size_t kBitDepth = 24;
  const int64_t channel_bytes =
      head.size() > kBitDepth && head[kBitDepth] > 8 ? 2 : 1;
  return Product({width, height, 4, channel_bytes});
}

// JPEG: the first frame header (util/jpeg_png_size.h), past the segments
// before it. These (EXIF blocks with their thumbnails, colour profiles) may
// take more than `head`, the first `head_bytes` read: more of the file's
// start is read while the walk ends within what was read.
int64_t JpegBytes(const PictureBytes& picture, std::vector<uint8_t> head,
                  size_t head_bytes) {
  JpegFrame frame;
  std::string reason;
  while (true) {
    const JpegWalk walk =
        ReadJpegFrameHeader(head.data(), head.size(), &frame, &reason);
    if (walk == JpegWalk::kRead) break;
    if (walk == JpegWalk::kDamaged || head.size() < head_bytes ||
        head_bytes >= kJpegSearchBytes) {
      return 0;
    }
    head_bytes = std::min<size_t>(head_bytes * 16, kJpegSearchBytes);
    head = ReadAt(picture, 0, head_bytes);
  }
  return Product({frame.width, frame.height, frame.components,
                  frame.precision > 8 ? 2 : 1});
}

int64_t BmpBytes(const std::vector<uint8_t>& head) {
  RasterLayout layout;
  std::string reason;
  if (!ReadBmpLayout(head.data(), head.size(), &layout, &reason)) return 0;
  return Product({layout.width, layout.height, 4});
}

int64_t PnmBytes(const std::vector<uint8_t>& head) {
  RasterLayout layout;
  std::string reason;
  if (!ReadPnmLayout(head.data(), head.size(), &layout, &reason)) return 0;
  return Product({layout.width, layout.height, 3, 2});
}

// SGI: magic 474, then storage, bytes a channel, dimensions, x, y, channels.
int64_t SgiBytes(const std::vector<uint8_t>& head) {
  if (head.size() < 12 || Big16(head.data()) != 474) return 0;
  return Product({Big16(head.data() + 6), Big16(head.data() + 8),
                  std::max<int64_t>(Big16(head.data() + 10), 4),
                  std::max<int64_t>(head[3], 1)});
}

// TGA: width and height at 12 and 14 of its 18-byte header.
int64_t TgaBytes(const std::vector<uint8_t>& head) {
  if (head.size() < 18) return 0;
  return Product({Little16(head.data() + 12), Little16(head.data() + 14), 4});
}

// The most bits of a sample that the BitsPerSample entry at `entry` gives:
// its values follow the entry's count within it for up to two samples, at
// the offset it gives for more.
int64_t TiffBitsPerSample(const PictureBytes& picture, const uint8_t* entry,
                          bool little) {
  const auto u16 = [little](const uint8_t* b) {
    return little ? Little16(b) : Big16(b);
  };
  const uint32_t count = little ? Little32(entry + 4) : Big32(entry + 4);
  std::vector<uint8_t> values(entry + 8, entry + 12);
  if (count > 2) {
    const uint32_t offset = little ? Little32(entry + 8) : Big32(entry + 8);
    values = ReadAt(picture, offset, std::min<uint32_t>(count, 16) * 2);
  }
  int64_t bits = 0;
  for (size_t at = 0; at + 2 <= values.size() && at / 2 < count; at += 2) {
    bits = std::max<int64_t>(bits, u16(values.data() + at));
  }
  return bits;
}

// TIFF: the entries of the first directory that give its size and samples.
int64_t TiffBytes(const PictureBytes& picture,
                  const std::vector<uint8_t>& head) {
  const bool little = StartsWith(head, "II*\0", 4);
  if (!little && !StartsWith(head, "MM\0*", 4)) return 0;
  const auto u16 = [little](const uint8_t* b) {
    return little ? Little16(b) : Big16(b);
  };
  const auto u32 = [little](const uint8_t* b) {
    return little ? Little32(b) : Big32(b);
  };
  const uint32_t directory = u32(head.data() + 4);
  const std::vector<uint8_t> count = ReadAt(picture, directory, 2);
  if (count.size() < 2) return 0;
  const uint32_t entries = u16(count.data());
  const std::vector<uint8_t> table =
      ReadAt(picture, directory + 2, entries * 12);
  int64_t width = 0, height = 0, samples = 1, bits = 8;
  for (size_t at = 0; at + 12 <= table.size(); at += 12) {
    const uint8_t* entry = table.data() + at;
    const uint32_t tag = u16(entry);
    const bool short_value = u16(entry + 2) == 3;
    const int64_t value = short_value ? u16(entry + 8) : u32(entry + 8);
    if (tag == 256) width = value;
    if (tag == 257) height = value;
    if (tag == 277) samples = value;
    if (tag == 258) bits = TiffBitsPerSample(picture, entry, little);
  }
  return Product({width, height, std::max<int64_t>(samples, 4),
                  std::max<int64_t>((bits + 7) / 8, 1)});
}

int64_t DecodedBytesOf(const PictureBytes& picture, bool tga_by_name) {
  const std::vector<uint8_t> head = ReadAt(picture, 0, kHeadBytes);
  for (const int64_t bytes :
       {PngBytes(head), JpegBytes(picture, head, kHeadBytes), BmpBytes(head),
        PnmBytes(head), SgiBytes(head), TiffBytes(picture, head)}) {
    if (bytes > 0) return bytes;
  }
  return tga_by_name ? TgaBytes(head) : 0;
}

}  // namespace

int64_t DecodedImageBytes(int descriptor, bool tga_by_name) {
  PictureBytes picture;
  picture.descriptor = descriptor;
  return DecodedBytesOf(picture, tga_by_name);
}

int64_t DecodedImageBytes(const uint8_t* bytes, uint64_t size,
                          bool tga_by_name) {
  PictureBytes picture;
  picture.memory = bytes;
  picture.memory_size = size;
  return DecodedBytesOf(picture, tga_by_name);
}

}  // namespace zephal
