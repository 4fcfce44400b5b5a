/*
 * Wraps an 8-bit grey or 24-bit RGB FreeImage bitmap held in a Handle whose deleter calls
 * FreeImage_Unload. Every picture enters through SetData, which checks the layout and derives
 * width, height and channel count from it. Reads decode and convert first, and replace the held
 * picture only once they succeed. Pixel accessors count rows from the top and flip FreeImage's
 * bottom-up scan lines in GetScanline; bilinear sampling does that flip itself. A header reader, a
 * writer with format defaults and a colour ramp from a value to red, green and blue complete the
 * unit.
 */
#include "util/bitmap.h"

#include <FreeImage.h>
#include <glog/logging.h>

#include <cmath>
#include <utility>

#include "util/photograph_file.h"

namespace zephal {
namespace {

// FreeImage's value for its best JPEG quality.
constexpr int kJpegQualitySuperb = JPEG_QUALITYSUPERB;

// Examples: 254.5 rounds to 255 and is clamped there, -0.4 rounds to -0 and gives 0, and 300 gives
// 255.
uint8_t RoundToByte(float value) {
  // std::round rounds halves away from zero; the comparisons are written so
  // that NaN falls through to 0.
  const float rounded = std::round(value);
  if (!(rounded > 0.0f)) {
    return 0;
  }
  return rounded < 255.0f ? static_cast<uint8_t>(rounded) : 255;
}

}  // namespace

template <>
PixelColour<uint8_t> PixelColour<float>::ToBytes() const {
  PixelColour<uint8_t> bytes;
  bytes.r = RoundToByte(r);
  bytes.g = RoundToByte(g);
  bytes.b = RoundToByte(b);
  return bytes;
}

// Only 8 bits per pixel with the minimum value as black counts as grey; palette and inverted 8-bit
// pictures do not.
bool IsPtrGrey(FIBITMAP* data) {
  return data != nullptr && FreeImage_GetBPP(data) == 8 &&
         FreeImage_GetColorType(data) == FIC_MINISBLACK;
}

bool IsPtrRGB(FIBITMAP* data) {
  return data != nullptr && FreeImage_GetBPP(data) == 24 &&
         FreeImage_GetColorType(data) == FIC_RGB;
}

bool IsPtrSupported(FIBITMAP* data) {
  return IsPtrGrey(data) || IsPtrRGB(data);
}

// Runs when a Handle lets go of its bitmap.
void FreeImageBitmapDeleter::operator()(FIBITMAP* data) const {
  FreeImage_Unload(data);
}

Bitmap::Bitmap() = default;

Bitmap::Bitmap(FIBITMAP* data) { SetData(data); }

// Deep copy: the bitmap is cloned by FreeImage, and SetData fills in the size fields.
Bitmap::Bitmap(const Bitmap& other) {
  if (other.HasData()) {
    SetData(FreeImage_Clone(other.Data()));
  }
}

Bitmap::Bitmap(Bitmap&& other) noexcept
    : data_(std::move(other.data_)),
      width_(other.width_),
      height_(other.height_),
      channels_(other.channels_) {}

// A deep copy, as in the copy constructor.
Bitmap& Bitmap::operator=(const Bitmap& other) {
  if (this != &other && other.HasData()) {
    SetData(FreeImage_Clone(other.Data()));
  }
  return *this;
}

Bitmap& Bitmap::operator=(Bitmap&& other) noexcept {
  if (this != &other) {
    data_ = std::move(other.data_);
    width_ = other.width_;
    height_ = other.height_;
    channels_ = other.channels_;
  }
  return *this;
}

Bitmap::~Bitmap() = default;

// Any previous picture is released. The result is false, with no data, when either side is not
// positive or FreeImage cannot allocate.
bool Bitmap::Allocate(const int width, const int height, const bool as_rgb) {
  width_ = width;
  height_ = height;
  channels_ = as_rgb ? 3 : 1;
  FIBITMAP* data = nullptr;
  if (width > 0 && height > 0) {
    data = FreeImage_Allocate(width, height, as_rgb ? 24 : 8, 0, 0, 0);
  }
  data_.reset(data);
  return data != nullptr;
}

// CHECK fails on null or on any layout besides 8-bit grey and 24-bit RGB, so every held picture
// keeps one of those two layouts.
void Bitmap::SetData(FIBITMAP* data) {
  CHECK(IsPtrSupported(data));
  data_.reset(data);
  width_ = static_cast<int>(FreeImage_GetWidth(data));
  height_ = static_cast<int>(FreeImage_GetHeight(data));
  channels_ = IsPtrRGB(data) ? 3 : 1;
}

unsigned int Bitmap::BitsPerPixel() const {
  return HasData() ? FreeImage_GetBPP(Data()) : 0;
}

// Pitch is FreeImage's row stride in bytes, which can exceed width times channels.
unsigned int Bitmap::Pitch() const {
  return HasData() ? FreeImage_GetPitch(Data()) : 0;
}

size_t Bitmap::NumBytes() const {
  return HasData() ? static_cast<size_t>(Pitch()) * height_ : 0;
}

// TRUE asks FreeImage for rows from the top down; each row keeps the pitch, with padding, rather
// than width times channels.
std::vector<uint8_t> Bitmap::ConvertToRawBits() const {
  if (!HasData()) {
    return {};
  }
  const unsigned int pitch = Pitch();
  std::vector<uint8_t> bits(static_cast<size_t>(pitch) * height_, 0);
  FreeImage_ConvertToRawBits(bits.data(), Data(), static_cast<int>(pitch),
                             BitsPerPixel(), FI_RGBA_RED_MASK,
                             FI_RGBA_GREEN_MASK, FI_RGBA_BLUE_MASK, TRUE);
  return bits;
}

std::vector<uint8_t> Bitmap::ToRowMajorBytes() const {
  if (!HasData()) {
    return {};
  }
  // Copies only width × channels bytes per row, dropping the padding between scan lines.
  const size_t row_bytes = static_cast<size_t>(width_) * channels_;
  std::vector<uint8_t> bytes;
  bytes.reserve(row_bytes * height_);
  for (int y = 0; y < height_; ++y) {
    const uint8_t* row = GetScanline(y);
    bytes.insert(bytes.end(), row, row + row_bytes);
  }
  return bytes;
}

std::vector<uint8_t> Bitmap::ToChannelMajorBytes() const {
  if (!HasData()) {
    return {};
  }
  // Row pointers are fetched once, so the inner loop does no bounds-checked scan line lookups.
  std::vector<const uint8_t*> rows(height_);
  for (int y = 0; y < height_; ++y) {
    rows[y] = GetScanline(y);
  }
  std::vector<uint8_t> bytes;
  bytes.reserve(static_cast<size_t>(width_) * height_ * channels_);
  // Output index is c·W·H + x·H + y: one block per byte slot of a pixel, each block column after
  // column. Channels follow the pixel's byte order in memory.
  for (int c = 0; c < channels_; ++c) {
    for (int x = 0; x < width_; ++x) {
      for (int y = 0; y < height_; ++y) {
        bytes.push_back(rows[y][x * channels_ + c]);
      }
    }
  }
  return bytes;
}

// Always false without data, so the pixel accessors fail instead of dereferencing nothing.
bool Bitmap::Contains(const int x, const int y) const {
  return HasData() && x >= 0 && x < width_ && y >= 0 && y < height_;
}

bool Bitmap::GetPixel(const int x, const int y,
                      PixelColour<uint8_t>* colour) const {
  if (!Contains(x, y)) {
    return false;
  }
  const uint8_t* row = GetScanline(y);
  if (IsGrey()) {
    // Grey pictures fill only r; g and b are left as they were.
    colour->r = row[x];
  } else {
    const uint8_t* pixel = row + 3 * x;
    colour->r = pixel[FI_RGBA_RED];
    colour->g = pixel[FI_RGBA_GREEN];
    colour->b = pixel[FI_RGBA_BLUE];
  }
  return true;
}

bool Bitmap::SetPixel(const int x, const int y,
                      const PixelColour<uint8_t>& colour) {
  if (!Contains(x, y)) {
    return false;
  }
  uint8_t* row = GetScanline(y);
  if (IsGrey()) {
    // Grey pictures store only r; g and b are ignored.
    row[x] = colour.r;
  } else {
    uint8_t* pixel = row + 3 * x;
    pixel[FI_RGBA_RED] = colour.r;
    pixel[FI_RGBA_GREEN] = colour.g;
    pixel[FI_RGBA_BLUE] = colour.b;
  }
  return true;
}

const uint8_t* Bitmap::GetScanline(const int y) const {
  CHECK(HasData());
  CHECK_GE(y, 0);
  CHECK_LT(y, height_);
  return FreeImage_GetScanLine(Data(), height_ - 1 - y);
}

uint8_t* Bitmap::GetScanline(const int y) {
  return const_cast<uint8_t*>(static_cast<const Bitmap*>(this)->GetScanline(y));
}

void Bitmap::Fill(const PixelColour<uint8_t>& colour) {
  if (!HasData()) {
    return;
  }
  for (int y = 0; y < height_; ++y) {
    for (int x = 0; x < width_; ++x) {
      // Goes through SetPixel, which handles both layouts.
      SetPixel(x, y, colour);
    }
  }
}

bool Bitmap::InterpolateNearestNeighbor(const double x, const double y,
                                        PixelColour<uint8_t>* colour) const {
  // Check in floating point before converting: NaN and far-away positions
  // have no integer value.
  const double column = std::round(x);
  const double row = std::round(y);
  // Rounding is to the nearest pixel, so -0.4 reads column 0 while width - 0.5 rounds to width and
  // is refused.
  if (!(column >= 0 && column < width_ && row >= 0 && row < height_)) {
    return false;
  }
  return GetPixel(static_cast<int>(column), static_cast<int>(row), colour);
}

bool Bitmap::InterpolateBilinear(const double x, const double y,
                                 PixelColour<float>* colour) const {
  if (!HasData()) {
    return false;
  }
  // FreeImage's scan lines count from the bottom row.
  const double inv_y = (height_ - 1) - y;
  const double x0_real = std::floor(x);
  const double y0_real = std::floor(inv_y);
  // floor(x) + 1 must be a valid column, so x must be below width - 1; the same holds for rows.
  if (!(x0_real >= 0 && x0_real + 1 < width_ && y0_real >= 0 &&
        y0_real + 1 < height_)) {
    return false;
  }
  const int x0 = static_cast<int>(x0_real);
  const int y0 = static_cast<int>(y0_real);
  // With x = 2.25 and inv_y = 1.5, the weights are dx = 0.25 and dy = 0.5, giving 0.75 and 0.5 to
  // the lower-index column and scan line.
  const double dx = x - x0;
  const double dy = inv_y - y0;
  const double dx_1 = 1 - dx;
  const double dy_1 = 1 - dy;

  const uint8_t* line0 = FreeImage_GetScanLine(Data(), y0);
  const uint8_t* line1 = FreeImage_GetScanLine(Data(), y0 + 1);
  const auto sample = [&](const int offset) {
    // Neighbouring pixels are channels_ bytes apart, so offset picks the same component in both.
    const int i0 = x0 * channels_ + offset;
    const int i1 = i0 + channels_;
    return static_cast<float>(dy_1 * (dx_1 * line0[i0] + dx * line0[i1]) +
                              dy * (dx_1 * line1[i0] + dx * line1[i1]));
  };

  if (IsGrey()) {
    colour->r = sample(0);
  } else {
    colour->r = sample(FI_RGBA_RED);
    colour->g = sample(FI_RGBA_GREEN);
    colour->b = sample(FI_RGBA_BLUE);
  }
  return true;
}

Bitmap::Handle Bitmap::Decode(const std::string& path,
                              const int64_t max_num_pixels,
                              std::string* reason) {
  return Handle(DecodePhotographFile(path, max_num_pixels, reason));
}

// Already matching pictures are cloned, and the rest converted by FreeImage. The result's layout
// is checked because a conversion can fail or yield another layout.
Bitmap::Handle Bitmap::Converted(FIBITMAP* decoded, const bool as_rgb,
                                 std::string* reason) {
  Handle converted;
  if (as_rgb) {
    converted.reset(IsPtrRGB(decoded) ? FreeImage_Clone(decoded)
                                      : FreeImage_ConvertTo24Bits(decoded));
  } else {
    converted.reset(IsPtrGrey(decoded) ? FreeImage_Clone(decoded)
                                       : FreeImage_ConvertToGreyscale(decoded));
  }
  if (!(as_rgb ? IsPtrRGB(converted.get()) : IsPtrGrey(converted.get()))) {
    *reason = std::string("its pixels cannot be converted to ") +
              (as_rgb ? "RGB" : "8-bit grey");
    return nullptr;
  }
  return converted;
}

bool Bitmap::Read(const std::string& path, const bool as_rgb,
                  const int64_t max_num_pixels, std::string* reason) {
  std::string ignored_reason;
  if (reason == nullptr) {
    reason = &ignored_reason;
  }
  Handle loaded = Decode(path, max_num_pixels, reason);
  if (loaded == nullptr) {
    return false;
  }
  if (as_rgb ? !IsPtrRGB(loaded.get()) : !IsPtrGrey(loaded.get())) {
    // The decoded picture is released here once its converted copy replaces it in the handle.
    loaded = Converted(loaded.get(), as_rgb, reason);
  }
  // Only now, with a picture in hand, is the previous one replaced.
  if (loaded == nullptr) {
    return false;
  }
  SetData(loaded.release());
  return true;
}

bool Bitmap::ReadGreyAndRGB(const std::string& path, Bitmap* grey, Bitmap* rgb,
                            const int64_t max_num_pixels, std::string* reason) {
  CHECK_NOTNULL(grey);
  CHECK_NOTNULL(rgb);
  std::string ignored_reason;
  if (reason == nullptr) {
    reason = &ignored_reason;
  }
  Handle loaded = Decode(path, max_num_pixels, reason);
  if (loaded == nullptr) {
    return false;
  }
  // The grey copy must be made before loaded can be moved into rgb_data below.
  Handle grey_data = Converted(loaded.get(), /*as_rgb=*/false, reason);
  if (grey_data == nullptr) {
    return false;
  }
  // An RGB decode is reused without a copy; anything else is converted.
  Handle rgb_data = IsPtrRGB(loaded.get())
                        ? std::move(loaded)
                        : Converted(loaded.get(), /*as_rgb=*/true, reason);
  if (rgb_data == nullptr) {
    return false;
  }
  // Neither output changes unless both conversions succeeded.
  grey->SetData(grey_data.release());
  rgb->SetData(rgb_data.release());
  return true;
}

bool Bitmap::Write(const std::string& path, const int format,
                   const int flags) const {
  if (!HasData()) {
    return false;
  }
  FREE_IMAGE_FORMAT save_format = static_cast<FREE_IMAGE_FORMAT>(format);
  // FIF_UNKNOWN means the format is taken from the file name's extension; an unknown extension
  // fails.
  if (save_format == FIF_UNKNOWN) {
    save_format = FreeImage_GetFIFFromFilename(path.c_str());
    if (save_format == FIF_UNKNOWN) {
      return false;
    }
  }
  int save_flags = flags;
  // A zero flag with JPEG means the best quality rather than FreeImage's default.
  if (save_format == FIF_JPEG && save_flags == 0) {
    save_flags = kJpegQualitySuperb;
  }
  // Grey pictures are written to WebP from an RGB copy.
  if (save_format == FIF_WEBP && IsGrey()) {
    const Bitmap rgb = CloneAsRGB();
    return FreeImage_Save(save_format, rgb.Data(), path.c_str(), save_flags) !=
           0;
  }
  return FreeImage_Save(save_format, Data(), path.c_str(), save_flags) != 0;
}

void Bitmap::Rescale(const int new_width, const int new_height) {
  CHECK(HasData());
  // SetData re-derives width and height from the rescaled bitmap.
  SetData(FreeImage_Rescale(Data(), new_width, new_height, FILTER_BILINEAR));
}

Bitmap Bitmap::Clone() const {
  return Bitmap(HasData() ? FreeImage_Clone(Data()) : nullptr);
}

Bitmap Bitmap::CloneAsGrey() const {
  if (IsGrey()) {
    return Clone();
  }
  return Bitmap(HasData() ? FreeImage_ConvertToGreyscale(Data()) : nullptr);
}

Bitmap Bitmap::CloneAsRGB() const {
  if (IsRGB()) {
    return Clone();
  }
  return Bitmap(HasData() ? FreeImage_ConvertTo24Bits(Data()) : nullptr);
}

// Copies this bitmap's metadata onto target; CHECK fails if target holds no picture.
void Bitmap::CloneMetadata(Bitmap* target) {
  CHECK_NOTNULL(target);
  CHECK_NOTNULL(target->Data());
  FreeImage_CloneMetadata(Data(), target->Data());
}

bool BitmapHeader::Read(const std::string& path, std::string* reason) {
  std::string ignored_reason;
  int64_t width = 0;
  int64_t height = 0;
  // Only the header is read for width and height; a null reason is routed to a local string.
  Handle header(ReadPhotographFileHeader(
      path, &width, &height, reason != nullptr ? reason : &ignored_reason));
  if (header == nullptr) {
    return false;
  }
  // Fields change only after the header has been read.
  data_ = std::move(header);
  width_ = static_cast<int>(width);
  height_ = static_cast<int>(height);
  return true;
}

// Argument order is (value, y0, x0, y1, x1): the straight line through (x0, y0) and (x1, y1),
// taken at value.
float ColourRamp::Interpolate(const float value, const float y0, const float x0,
                              const float y1, const float x1) {
  return (value - x0) * (y1 - y0) / (x1 - x0) + y0;
}

float ColourRamp::Base(const float value) {
  if (value <= 0.125f) {
    return 0.0f;
  } else if (value <= 0.375f) {
    // Rises from 0 to 1 over value 0.125 to 0.375. At 0.25, t = -0.5 gives (0.25 / 0.5) = 0.5.
    return Interpolate(2.0f * value - 1.0f, 0.0f, -0.75f, 1.0f, -0.25f);
  } else if (value <= 0.625f) {
    return 1.0f;
  } else if (value <= 0.87f) {
    // Falls from 1 toward 0 as value rises past 0.625.
    return Interpolate(2.0f * value - 1.0f, 1.0f, 0.25f, 0.0f, 0.75f);
  } else {
    return 0.0f;
  }
}

// Red, green and blue are the same hump shifted by a quarter, so red peaks at higher values and
// blue at lower ones.
float ColourRamp::Red(const float value) { return Base(value - 0.25f); }

float ColourRamp::Green(const float value) { return Base(value); }

float ColourRamp::Blue(const float value) { return Base(value + 0.25f); }

}  // namespace zephal
