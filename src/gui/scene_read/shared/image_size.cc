#include "gui/scene_read/shared/image_size.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "gui/scene_read/shared/deflate_bound.h"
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

// The first frame header of the JPEG picture whose first `head_bytes` are
// `head` (util/jpeg_png_size.h), past the segments before it. These (EXIF
// blocks with their thumbnails, colour profiles) may take more than
// `head`: more of the picture's start is read while the walk ends within
// what was read. `head` ends as the bytes the frame was read from. False
// when the picture holds none.
bool JpegFrameOf(const PictureBytes& picture, std::vector<uint8_t>* head,
                 size_t head_bytes, JpegFrame* frame) {
  std::string reason;
  while (true) {
    const JpegWalk walk =
        ReadJpegFrameHeader(head->data(), head->size(), frame, &reason);
    if (walk == JpegWalk::kRead) return true;
    if (walk == JpegWalk::kDamaged || head->size() < head_bytes ||
        head_bytes >= kJpegSearchBytes) {
      return false;
    }
    head_bytes = std::min<size_t>(head_bytes * 16, kJpegSearchBytes);
    *head = ReadAt(picture, 0, head_bytes);
  }
}

// JPEG: its first frame's samples.
int64_t JpegBytes(const PictureBytes& picture, std::vector<uint8_t> head,
                  size_t head_bytes) {
  JpegFrame frame;
  if (!JpegFrameOf(picture, &head, head_bytes, &frame)) return 0;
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

// A frame of a GIF picture: its pixels, and the bytes of LZW codes its
// blocks claim to hold them in (past the picture's end when it ends
// within them).
struct GifFrame {
  int64_t pixels = 0;
  int64_t coded_bytes = 0;
};

// A GIF picture's screen and frames.
struct GifLayout {
  int64_t width = 0;
  int64_t height = 0;
  std::vector<GifFrame> frames;
};

// The bytes of a picture read in order, a chunk at a time from a file.
class Cursor {
 public:
  explicit Cursor(const PictureBytes& picture) : picture_(picture) {}
  // The next byte; -1 past the end.
  int Next() {
    if (at_ < chunk_start_ || at_ >= chunk_start_ + chunk_.size()) {
      chunk_start_ = at_;
      chunk_ = ReadAt(picture_, at_, kChunkBytes);
      if (chunk_.empty()) return -1;
    }
    return chunk_[static_cast<size_t>(at_++ - chunk_start_)];
  }
  void Skip(uint64_t bytes) { at_ += bytes; }
  uint64_t at() const { return at_; }

 private:
  static constexpr size_t kChunkBytes = 1 << 16;
  const PictureBytes& picture_;
  std::vector<uint8_t> chunk_;
  uint64_t chunk_start_ = 0;
  uint64_t at_ = 0;
};

// Skips the data sub-blocks at the cursor (each a length byte and that
// many bytes, a length of 0 last); the bytes they claim to hold. False
// when the picture ends within them.
bool SkipGifSubBlocks(Cursor* cursor, int64_t* bytes) {
  for (;;) {
    const int length = cursor->Next();
    if (length < 0) return false;
    if (length == 0) return true;
    cursor->Skip(static_cast<uint64_t>(length));
    *bytes += length;
  }
}

// The blocks of a GIF picture: its screen, each frame's pixels and the
// LZW-coded bytes that hold them, as far as the picture goes.
GifLayout GifLayoutOf(const PictureBytes& picture) {
  GifLayout layout;
  const std::vector<uint8_t> head = ReadAt(picture, 0, 13);
  if (!StartsWith(head, "GIF87a", 6) && !StartsWith(head, "GIF89a", 6)) {
    return layout;
  }
  if (head.size() < 13) return layout;
  layout.width = Little16(head.data() + 6);
  layout.height = Little16(head.data() + 8);
  Cursor cursor(picture);
  cursor.Skip(13);
  const auto skip_colour_table = [&cursor](int flags) {
    if (flags & 0x80) cursor.Skip(3u << ((flags & 7) + 1));
  };
  skip_colour_table(head[10]);
  for (;;) {
    const int block = cursor.Next();
    if (block == 0x21) {  // An extension: its label, then its sub-blocks.
      int64_t bytes = 0;
      if (cursor.Next() < 0 || !SkipGifSubBlocks(&cursor, &bytes)) break;
    } else if (block == 0x2C) {  // A frame.
      uint8_t descriptor[9];
      bool whole = true;
      for (uint8_t& byte : descriptor) {
        const int next = cursor.Next();
        whole = whole && next >= 0;
        byte = static_cast<uint8_t>(next);
      }
      if (!whole) break;
      skip_colour_table(descriptor[8]);
      if (cursor.Next() < 0) break;  // LZW's least code size.
      GifFrame frame;
      frame.pixels =
          int64_t{Little16(descriptor + 4)} * Little16(descriptor + 6);
      const bool whole_frame = SkipGifSubBlocks(&cursor, &frame.coded_bytes);
      layout.frames.push_back(frame);
      if (!whole_frame) break;
    } else {
      break;  // The trailer, or the end.
    }
  }
  return layout;
}

// GIF: OpenSceneGraph's reader decodes each frame onto the whole screen,
// four bytes a pixel. Its frames are walked only when `head` is a GIF's.
int64_t GifBytes(const PictureBytes& picture,
                 const std::vector<uint8_t>& head) {
  if (!StartsWith(head, "GIF87a", 6) && !StartsWith(head, "GIF89a", 6)) {
    return 0;
  }
  const GifLayout layout = GifLayoutOf(picture);
  return Product(
      {layout.width, layout.height, 4,
       std::max<int64_t>(static_cast<int64_t>(layout.frames.size()), 1)});
}

// Radiance HDR: text lines to an empty one, then the resolution ("-Y 512
// +X 768", either axis first); its reader may give four floats a pixel.
int64_t HdrBytes(const std::vector<uint8_t>& head) {
  if (!StartsWith(head, "#?", 2)) return 0;
  const std::string text(head.begin(), head.end());
  const size_t blank = text.find("\n\n");
  if (blank == std::string::npos) return 0;
  char axis[2][3] = {};
  long long sizes[2] = {};
  if (std::sscanf(text.c_str() + blank + 2, "%2s %lld %2s %lld", axis[0],
                  &sizes[0], axis[1], &sizes[1]) != 4) {
    return 0;
  }
  return Product({sizes[0], sizes[1], 16});
}

// DDS: height and width at 12 and 16, depth at 24, a cube's six faces
// (its caps at 112); each level of detail below the first takes at most a
// third of it, and no pixel format of the readers more than 16 bytes.
int64_t DdsBytes(const std::vector<uint8_t>& head) {
  if (head.size() < 128 || !StartsWith(head, "DDS ", 4)) return 0;
  const int64_t faces = Little32(head.data() + 112) & 0x200 ? 6 : 1;
  return Product({Little32(head.data() + 12), Little32(head.data() + 16),
                  std::max<int64_t>(Little32(head.data() + 24), 1), faces, 16,
                  2});
}

// KTX: width, height, depth, array elements, faces at 36 to 52, in the
// byte order its mark at 12 gives; as DDS for its levels and pixels.
int64_t KtxBytes(const std::vector<uint8_t>& head) {
  if (head.size() < 64 || !StartsWith(head, "\xABKTX 11\xBB", 8)) return 0;
  const bool little = Little32(head.data() + 12) == 0x04030201;
  const auto u32 = [little, &head](size_t at) -> int64_t {
    return little ? Little32(head.data() + at) : Big32(head.data() + at);
  };
  return Product({std::max<int64_t>(u32(36), 1), std::max<int64_t>(u32(40), 1),
                  std::max<int64_t>(u32(44), 1), std::max<int64_t>(u32(48), 1),
                  std::max<int64_t>(u32(52), 1), 16, 2});
}

int64_t DecodedBytesOf(const PictureBytes& picture, bool tga_by_name) {
  const std::vector<uint8_t> head = ReadAt(picture, 0, kHeadBytes);
  for (const int64_t bytes :
       {PngBytes(head), JpegBytes(picture, head, kHeadBytes), BmpBytes(head),
        PnmBytes(head), SgiBytes(head), TiffBytes(picture, head),
        GifBytes(picture, head), HdrBytes(head), DdsBytes(head),
        KtxBytes(head)}) {
    if (bytes > 0) return bytes;
  }
  return tga_by_name ? TgaBytes(head) : 0;
}

// The fewest bits a JPEG frame coded with Huffman codes takes: at least one
// for each 8 x 8 block of each component (the code of its DC difference,
// in a sequential scan and in a progressive one's first DC scan alike),
// one for each sample of a lossless frame. 0 for arithmetic coding, which
// has no such least, and for frames that are not what they seem. `bytes`
// holds the frame header.
int64_t JpegLeastBits(const uint8_t* bytes, uint64_t size,
                      const JpegFrame& frame) {
  const size_t at = frame.size_offset;
  if (at < 4 || at + 5 > size) return 0;
  const int marker = bytes[at - 4];
  const bool lossless = marker == 0xC3;
  if (marker != 0xC0 && marker != 0xC1 && marker != 0xC2 && !lossless) {
    return 0;
  }
  const int components = bytes[at + 4];
  if (components == 0 || at + 5 + 3 * static_cast<uint64_t>(components) > size)
    return 0;
  int most_h = 1;
  int most_v = 1;
  for (int c = 0; c < components; ++c) {
    const int sampling = bytes[at + 6 + 3 * c];
    most_h = std::max(most_h, sampling >> 4);
    most_v = std::max(most_v, sampling & 15);
  }
  const int64_t unit = lossless ? 1 : 8;
  int64_t bits = 0;
  for (int c = 0; c < components; ++c) {
    const int sampling = bytes[at + 6 + 3 * c];
    const int64_t width =
        (frame.width * std::max(sampling >> 4, 1) + most_h - 1) / most_h;
    const int64_t height =
        (frame.height * std::max(sampling & 15, 1) + most_v - 1) / most_v;
    bits += ((width + unit - 1) / unit) * ((height + unit - 1) / unit);
  }
  return bits;
}

// A picture judged by its bytes: where they lie, how many they are, and
// the words that place it ("in it", or a picture the scene names).
struct JudgedPicture {
  PictureBytes bytes;
  uint64_t size = 0;
  std::string where;
};

std::string Claimed(const char* kind, const JudgedPicture& picture,
                    int64_t width, int64_t height, int64_t least_bytes) {
  return std::string("a ") + kind + " picture " + picture.where + " claims " +
         std::to_string(width) + " x " + std::to_string(height) +
         " pixels, which take at least " + std::to_string(least_bytes) +
         " bytes of its coding; it holds " + std::to_string(picture.size);
}

std::string JpegClaim(const JudgedPicture& picture,
                      const std::vector<uint8_t>& head) {
  // A picture in memory is walked whole; one in a file as far as its size
  // is (JpegFrameOf).
  std::vector<uint8_t> read = head;
  const uint8_t* bytes = picture.bytes.memory;
  uint64_t size = picture.bytes.memory_size;
  JpegFrame frame;
  std::string reason;
  if (bytes != nullptr) {
    if (ReadJpegFrameHeader(bytes, size, &frame, &reason) != JpegWalk::kRead) {
      return "";
    }
  } else {
    if (!JpegFrameOf(picture.bytes, &read, kHeadBytes, &frame)) return "";
    bytes = read.data();
    size = read.size();
  }
  const int64_t least_bytes = JpegLeastBits(bytes, size, frame) / 8;
  if (least_bytes <= static_cast<int64_t>(picture.size)) return "";
  return Claimed("JPEG", picture, frame.width, frame.height, least_bytes);
}

std::string PngClaim(const JudgedPicture& picture,
                     const std::vector<uint8_t>& head) {
  int64_t width = 0;
  int64_t height = 0;
  std::string reason;
  constexpr size_t kColourType = 25;
  if (head.size() <= kColourType ||
      !ReadPngSize(head.data(), head.size(), &width, &height, &reason)) {
    return "";
  }
  const int depth = head[kColourType - 1];
  const int colour = head[kColourType];
  const int samples = colour == 2 ? 3 : colour == 4 ? 2 : colour == 6 ? 4 : 1;
  // Each row: its filter's byte, then its samples' bits.
  const int64_t row_bits = Product({width, samples, std::max(depth, 1)});
  const int64_t rows = Product({height, 1 + (row_bits + 7) / 8});
  const int64_t least_bytes = rows / kMostInflatedOfAByte;
  if (least_bytes <= static_cast<int64_t>(picture.size)) return "";
  return Claimed("PNG", picture, width, height, least_bytes);
}

// An LZW code of GIF stands for at most 4096 pixels (each entry of its
// table of 4096 one pixel longer than another), and a code that long has
// all of its 12 bits.
constexpr int64_t kMostGifPixelsOfACode = 4096;
constexpr int64_t kGifCodeBits = 12;

std::string GifClaim(const JudgedPicture& picture,
                     const std::vector<uint8_t>& head) {
  if (!StartsWith(head, "GIF87a", 6) && !StartsWith(head, "GIF89a", 6)) {
    return "";
  }
  const GifLayout layout = GifLayoutOf(picture.bytes);
  for (const GifFrame& frame : layout.frames) {
    const int64_t held = std::min<int64_t>(frame.coded_bytes,
                                           static_cast<int64_t>(picture.size));
    const int64_t most_pixels =
        (held * 8 / kGifCodeBits + 1) * kMostGifPixelsOfACode;
    if (frame.pixels > most_pixels) {
      return std::string("a GIF picture ") + picture.where +
             " claims a frame of " + std::to_string(frame.pixels) +
             " pixels, more than its " + std::to_string(held) +
             " bytes of codes can make";
    }
  }
  return "";
}

// The fewest bytes that hold `width` x `height` pixels of a DDS or KTX
// picture's first level, whatever its format: they lie in it as they are,
// or in blocks of 16 bytes for up to 12 x 12 pixels (ASTC's largest, the
// densest coding of either).
int64_t LeastBlockCodedBytes(int64_t width, int64_t height) {
  constexpr int64_t kBlockSide = 12;
  constexpr int64_t kBlockBytes = 16;
  return Product({(std::max<int64_t>(width, 1) + kBlockSide - 1) / kBlockSide,
                  (std::max<int64_t>(height, 1) + kBlockSide - 1) / kBlockSide,
                  kBlockBytes});
}

std::string DdsClaim(const JudgedPicture& picture,
                     const std::vector<uint8_t>& head) {
  constexpr int64_t kHeaderBytes = 128;
  if (head.size() < kHeaderBytes || !StartsWith(head, "DDS ", 4)) return "";
  const int64_t height = Little32(head.data() + 12);
  const int64_t width = Little32(head.data() + 16);
  const int64_t least_bytes =
      kHeaderBytes + LeastBlockCodedBytes(width, height);
  if (least_bytes <= static_cast<int64_t>(picture.size)) return "";
  return Claimed("DDS", picture, width, height, least_bytes);
}

std::string KtxClaim(const JudgedPicture& picture,
                     const std::vector<uint8_t>& head) {
  constexpr int64_t kHeaderBytes = 64;
  if (head.size() < kHeaderBytes || !StartsWith(head, "\xABKTX 11\xBB", 8)) {
    return "";
  }
  const bool little = Little32(head.data() + 12) == 0x04030201;
  const auto u32 = [little, &head](size_t at) -> int64_t {
    return little ? Little32(head.data() + at) : Big32(head.data() + at);
  };
  const int64_t least_bytes =
      kHeaderBytes + LeastBlockCodedBytes(u32(36), u32(40));
  if (least_bytes <= static_cast<int64_t>(picture.size)) return "";
  return Claimed("KTX", picture, u32(36), std::max<int64_t>(u32(40), 1),
                 least_bytes);
}

std::string ClaimBeyondItsBytes(const JudgedPicture& picture) {
  const std::vector<uint8_t> head = ReadAt(picture.bytes, 0, kHeadBytes);
  for (const auto claim : {JpegClaim, PngClaim, GifClaim, DdsClaim, KtxClaim}) {
    std::string words = claim(picture, head);
    if (!words.empty()) return words;
  }
  return "";
}

}  // namespace

std::string PictureClaimBeyondItsBytes(const uint8_t* bytes, uint64_t size) {
  JudgedPicture picture;
  picture.bytes.memory = bytes;
  picture.bytes.memory_size = size;
  picture.size = size;
  picture.where = "in it";
  return ClaimBeyondItsBytes(picture);
}

std::string NamedPictureClaimBeyondItsBytes(int descriptor,
                                            const std::string& name) {
  struct stat status;
  if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) return "";
  JudgedPicture picture;
  picture.bytes.descriptor = descriptor;
  picture.size = static_cast<uint64_t>(status.st_size);
  picture.where = "it names (" + name + ")";
  return ClaimBeyondItsBytes(picture);
}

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
