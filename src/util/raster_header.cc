#include "util/raster_header.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <utility>

namespace zephal {
namespace {

constexpr uint64_t kMaxSide = std::numeric_limits<int>::max();
constexpr uint64_t kMaxBytes = std::numeric_limits<uint64_t>::max();

// a * b, or the largest value where the product does not fit: a size that
// large is never held by a file.
uint64_t SaturatingProduct(const uint64_t a, const uint64_t b) {
  return a != 0 && b > kMaxBytes / a ? kMaxBytes : a * b;
}

// ---- PNM ----

bool IsPnmSpace(const uint8_t c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' ||
         c == '\f';
}

// Reads the header's numbers one at a time, as the Netpbm format defines
// them: white space and comments (from '#' to the end of the line) before
// each, one white space character after it.
class PnmFields {
 public:
  PnmFields(const uint8_t* file, size_t size) : file_(file), size_(size) {}

  size_t Position() const { return position_; }

  // Reads the next number, which must lie in [min_value, max_value]. `name`
  // (the width, ...) is what the reason on failure calls it.
  bool Read(const char* name, const uint64_t min_value,
            const uint64_t max_value, uint64_t* value, std::string* reason) {
    SkipSpaceAndComments();
    const std::string what =
        std::string("its PNM header is damaged (its ") + name;
    if (position_ >= size_) {
      *reason = what + " is missing)";
      return false;
    }
    if (!IsDigit(file_[position_])) {
      *reason = what + " is not a number)";
      return false;
    }
    uint64_t number = 0;
    while (position_ < size_ && IsDigit(file_[position_])) {
      // Stops growing past the limit: a number of any length stays in range
      // of the type and is refused below.
      if (number <= max_value) {
        number = number * 10 + (file_[position_] - '0');
      }
      ++position_;
    }
    if (number > max_value) {
      *reason = what + " is too large)";
      return false;
    }
    if (number < min_value) {
      *reason = what + " is " + std::to_string(number) + ")";
      return false;
    }
    // One white space character ends a number; anything else (a '#' among
    // them) FreeImage would read otherwise.
    if (position_ >= size_ || !IsPnmSpace(file_[position_])) {
      *reason = what + " is not followed by white space)";
      return false;
    }
    ++position_;
    *value = number;
    return true;
  }

 private:
  static bool IsDigit(const uint8_t c) { return c >= '0' && c <= '9'; }

  void SkipSpaceAndComments() {
    while (position_ < size_) {
      if (file_[position_] == '#') {
        // FreeImage ends a comment at a line feed only.
        const void* end =
            std::memchr(file_ + position_, '\n', size_ - position_);
        position_ = end == nullptr
                        ? size_
                        : static_cast<const uint8_t*>(end) - file_ + 1;
      } else if (IsPnmSpace(file_[position_])) {
        ++position_;
      } else {
        return;
      }
    }
  }

  const uint8_t* const file_;
  const size_t size_;
  size_t position_ = 2;  // after the magic number
};

// The fewest bytes of the pixel data of a PNM picture of kind `kind` ('1' to
// '6').
uint64_t PnmDataBytes(const char kind, const uint64_t width,
                      const uint64_t height, const uint64_t max_value) {
  const uint64_t sample_bytes = max_value > 255 ? 2 : 1;
  switch (kind) {
    case '4':  // eight pixels a byte, each row from a new byte
      return SaturatingProduct((width + 7) / 8, height);
    case '5':
      return SaturatingProduct(width * sample_bytes, height);
    case '6':
      return SaturatingProduct(3 * width * sample_bytes, height);
    case '1':  // one digit a pixel; white space between them is optional
      return SaturatingProduct(width, height);
    default: {  // '2', '3': a number and white space a sample
      const uint64_t samples = kind == '3' ? 3 * width : width;
      return SaturatingProduct(2 * samples, height) - 1;
    }
  }
}

// ---- BMP ----

uint32_t Little32(const uint8_t* bytes) {
  return static_cast<uint32_t>(bytes[0]) |
         static_cast<uint32_t>(bytes[1]) << 8 |
         static_cast<uint32_t>(bytes[2]) << 16 |
         static_cast<uint32_t>(bytes[3]) << 24;
}

uint16_t Little16(const uint8_t* bytes) {
  return static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
}

void PutLittle32(const uint32_t value, uint8_t* bytes) {
  for (int i = 0; i < 4; ++i) {
    bytes[i] = static_cast<uint8_t>(value >> (8 * i));
  }
}

constexpr size_t kBmpFileHeaderBytes = 14;
constexpr uint32_t kBmpFirstInfoHeaderBytes = 40;
// The red, green and blue masks of bit-field pixels, after the first info
// header or inside the later ones, at the same place in the file.
constexpr size_t kBmpMasksOffset =
    kBmpFileHeaderBytes + kBmpFirstInfoHeaderBytes;
constexpr size_t kBmpMasksBytes = 12;
constexpr uint32_t kBmpUncompressed = 0;
constexpr uint32_t kBmpBitFields = 3;

// The sizes of the Windows info headers (BITMAPINFOHEADER and its later
// versions); the OS/2 ones are never written for photographs.
bool IsWindowsInfoHeaderSize(const uint32_t size) {
  return size == 40 || size == 52 || size == 56 || size == 108 || size == 124;
}

bool IsBmpBitCount(const uint16_t bits) {
  return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 ||
         bits == 32;
}

// The reason for a damaged BMP header, or empty when the fields of the info
// header make sense for uncompressed pixels.
std::string BmpInfoProblem(const int32_t width, const int32_t height,
                           const uint16_t planes, const uint16_t bits,
                           const uint32_t compression,
                           const uint32_t colours_used) {
  if (width <= 0 || height == 0 ||
      height == std::numeric_limits<int32_t>::min()) {
    return "its size is " + std::to_string(width) + " x " +
           std::to_string(height);
  }
  if (planes != 1) {
    return "it has " + std::to_string(planes) + " colour planes";
  }
  if (!IsBmpBitCount(bits)) {
    return "it has " + std::to_string(bits) + " bits a pixel";
  }
  if (compression == kBmpBitFields && bits != 16 && bits != 32) {
    return "it has colour masks for " + std::to_string(bits) + "-bit pixels";
  }
  if (bits <= 8 && colours_used > (1u << bits)) {
    return "it has " + std::to_string(colours_used) + " palette colours for " +
           std::to_string(bits) + "-bit pixels";
  }
  return "";
}

// Whether bit-field pixels have the masks that FreeImage reads them with:
// blue, green, red in the bytes of a 32-bit pixel (it takes any 32-bit
// pixel so), 5-6-5 or 5-5-5 bits of a 16-bit one.
bool AreUsualBmpMasks(const uint16_t bits, const uint32_t red,
                      const uint32_t green, const uint32_t blue) {
  if (bits == 32) {
    return red == 0x00FF0000 && green == 0x0000FF00 && blue == 0x000000FF;
  }
  return (red == 0xF800 && green == 0x07E0 && blue == 0x001F) ||
         (red == 0x7C00 && green == 0x03E0 && blue == 0x001F);
}

std::string MasksText(const uint32_t red, const uint32_t green,
                      const uint32_t blue) {
  char text[64];
  std::snprintf(text, sizeof(text), "red %08x, green %08x, blue %08x", red,
                green, blue);
  return text;
}

// The palette entries of a BMP picture of `bits` bits a pixel: the number
// its header gives, all that the bits can tell apart without one; none
// above 8 bits.
uint32_t BmpPaletteEntries(const uint16_t bits, const uint32_t colours_used) {
  if (bits > 8) return 0;
  return colours_used != 0 ? colours_used : 1u << bits;
}

}  // namespace

bool ReadPnmLayout(const uint8_t* file, const size_t size, RasterLayout* layout,
                   std::string* reason) {
  if (size < 2 || file[0] != 'P' || file[1] < '1' || file[1] > '6') {
    *reason = "its PNM header is damaged (no P1 to P6 at its start)";
    return false;
  }
  const char kind = static_cast<char>(file[1]);
  if (size < 3 || !IsPnmSpace(file[2])) {
    *reason = "its PNM header is damaged (no white space after P";
    *reason += kind;
    *reason += ")";
    return false;
  }
  PnmFields fields(file, size);
  uint64_t width = 0;
  uint64_t height = 0;
  uint64_t max_value = 1;
  if (!fields.Read("width", 1, kMaxSide, &width, reason) ||
      !fields.Read("height", 1, kMaxSide, &height, reason)) {
    return false;
  }
  if (kind != '1' && kind != '4' &&
      !fields.Read("maximum value", 1, 65535, &max_value, reason)) {
    return false;
  }
  layout->width = static_cast<int64_t>(width);
  layout->height = static_cast<int64_t>(height);
  layout->data_offset = fields.Position();
  layout->min_data_bytes = PnmDataBytes(kind, width, height, max_value);
  return true;
}

bool ReadBmpLayout(const uint8_t* file, const size_t size, RasterLayout* layout,
                   std::string* reason) {
  if (size < kBmpFileHeaderBytes + 4 || file[0] != 'B' || file[1] != 'M') {
    *reason =
        "its BMP header is damaged (it is cut short or does not start "
        "with BM)";
    return false;
  }
  const uint32_t info_size = Little32(file + kBmpFileHeaderBytes);
  if (!IsWindowsInfoHeaderSize(info_size)) {
    *reason = "its BMP header (" + std::to_string(info_size) +
              " bytes) is of a kind photographs are not stored in";
    return false;
  }
  const std::string cut_short = "its BMP header is damaged (it is cut short)";
  uint64_t header_end = kBmpFileHeaderBytes + info_size;
  if (size < header_end) {
    *reason = cut_short;
    return false;
  }
  const uint8_t* info = file + kBmpFileHeaderBytes;
  const uint32_t compression = Little32(info + 16);
  // Three colour masks follow the oldest info header when they are used.
  if (compression == kBmpBitFields && info_size == 40) {
    header_end += 12;
  }
  if (size < header_end) {
    *reason = cut_short;
    return false;
  }
  if (compression != kBmpUncompressed && compression != kBmpBitFields) {
    *reason = "compressed BMP files are not read as photographs";
    return false;
  }
  const auto width = static_cast<int32_t>(Little32(info + 4));
  const auto height = static_cast<int32_t>(Little32(info + 8));
  const uint16_t bits = Little16(info + 14);
  const std::string problem =
      BmpInfoProblem(width, height, Little16(info + 12), bits, compression,
                     Little32(info + 32));
  if (!problem.empty()) {
    *reason = "its BMP header is damaged (" + problem + ")";
    return false;
  }
  if (compression == kBmpBitFields) {
    const uint8_t* masks = file + kBmpMasksOffset;
    const uint32_t red = Little32(masks);
    const uint32_t green = Little32(masks + 4);
    const uint32_t blue = Little32(masks + 8);
    if (!AreUsualBmpMasks(bits, red, green, blue)) {
      *reason = "its BMP colour masks (" + MasksText(red, green, blue) +
                ") are of a kind photographs are not stored in";
      return false;
    }
  }
  const uint32_t data_offset = Little32(file + 10);
  if (data_offset < header_end) {
    *reason = "its BMP header is damaged (its pixels would start inside it)";
    return false;
  }
  // A negative height stores the rows from the top down.
  const uint64_t rows = height < 0 ? -static_cast<int64_t>(height) : height;
  const uint64_t row_bytes =
      (static_cast<uint64_t>(width) * bits + 31) / 32 * 4;
  layout->width = width;
  layout->height = static_cast<int64_t>(rows);
  layout->data_offset = data_offset;
  layout->min_data_bytes = SaturatingProduct(row_bytes, rows);
  return true;
}

bool UseFirstBmpInfoHeader(std::vector<uint8_t>* file, std::string* reason) {
  std::vector<uint8_t>& bytes = *file;
  RasterLayout layout;
  if (!ReadBmpLayout(bytes.data(), bytes.size(), &layout, reason)) {
    return false;
  }
  const uint32_t info_size = Little32(bytes.data() + kBmpFileHeaderBytes);
  if (info_size == kBmpFirstInfoHeaderBytes) return true;
  const uint8_t* info = bytes.data() + kBmpFileHeaderBytes;
  const uint16_t bits = Little16(info + 14);
  const uint32_t compression = Little32(info + 16);
  const uint32_t palette_entries = BmpPaletteEntries(bits, Little32(info + 32));
  const uint64_t palette_start = kBmpFileHeaderBytes + info_size;
  const uint64_t palette_bytes = 4 * uint64_t{palette_entries};
  if (palette_start + palette_bytes > bytes.size()) {
    *reason = "its BMP header is damaged (its palette is cut short)";
    return false;
  }
  const size_t masks_bytes = compression == kBmpBitFields ? kBmpMasksBytes : 0;
  // Pixels that start past the end are none; the layout then misses them.
  const size_t data_offset =
      std::min<uint64_t>(layout.data_offset, bytes.size());

  std::vector<uint8_t> plain(bytes.begin(),
                             bytes.begin() + kBmpMasksOffset + masks_bytes);
  plain.insert(plain.end(), bytes.begin() + palette_start,
               bytes.begin() + palette_start + palette_bytes);
  const size_t plain_data_offset = plain.size();
  plain.insert(plain.end(), bytes.begin() + data_offset, bytes.end());
  PutLittle32(static_cast<uint32_t>(plain.size()), plain.data() + 2);
  PutLittle32(static_cast<uint32_t>(plain_data_offset), plain.data() + 10);
  uint8_t* plain_info = plain.data() + kBmpFileHeaderBytes;
  PutLittle32(kBmpFirstInfoHeaderBytes, plain_info);
  PutLittle32(palette_entries, plain_info + 32);
  bytes = std::move(plain);
  return true;
}

bool HoldsPixelData(const RasterLayout& layout, const size_t file_size) {
  return layout.data_offset <= file_size &&
         file_size - layout.data_offset >= layout.min_data_bytes;
}

}  // namespace zephal
