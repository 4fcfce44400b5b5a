#include "util/bitmap.h"

#include <FreeImage.h>
#include <glog/logging.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>
#include <optional>
#include <utility>

#include "util/exif_structure.h"
#include "util/file_opening.h"
#include "util/raster_header.h"

namespace zephal {
namespace {

// FreeImage's value for its best JPEG quality.
constexpr int kJpegQualitySuperb = JPEG_QUALITYSUPERB;

// The PNM family, plain and raw.
bool IsPnmFormat(const FREE_IMAGE_FORMAT format) {
  switch (format) {
    case FIF_PBM:
    case FIF_PBMRAW:
    case FIF_PGM:
    case FIF_PGMRAW:
    case FIF_PPM:
    case FIF_PPMRAW:
      return true;
    default:
      return false;
  }
}

// Formats that photographs come in. Their decoders (libjpeg, libpng,
// libtiff, libwebp and FreeImage's small BMP and PNM readers) can give the
// picture size from the header alone.
bool IsPhotographFormat(const FREE_IMAGE_FORMAT format) {
  switch (format) {
    case FIF_JPEG:
    case FIF_PNG:
    case FIF_TIFF:
    case FIF_BMP:
    case FIF_WEBP:
      return true;
    default:
      return IsPnmFormat(format);
  }
}

// The whole file at `path`, opened as OpenFileToRead opens it: a FIFO or a
// device in a photograph's place would keep the read waiting or never end.
bool ReadFileBytes(const std::string& path, std::vector<uint8_t>* bytes,
                   std::string* reason) {
  std::string why;
  const int descriptor = OpenFileToRead(path, &why);
  if (descriptor < 0) {
    // "it is a folder, not a file" says it all.
    *reason = why.rfind("it is ", 0) == 0
                  ? why
                  : "the file cannot be opened (" + why + ")";
    return false;
  }
  FileInputStream file(descriptor);
  file.seekg(0, std::ios::end);
  const std::streamoff size = file ? std::streamoff(file.tellg()) : -1;
  // FreeImage addresses memory streams with 32-bit sizes.
  if (size <= 0 || size > std::numeric_limits<int32_t>::max()) {
    *reason = size <= 0 ? "the file is empty or cannot be read"
                        : "the file is larger than 2 GB";
    return false;
  }
  bytes->resize(static_cast<size_t>(size));
  file.seekg(0);
  if (!file.read(reinterpret_cast<char*>(bytes->data()), size)) {
    *reason = "the file cannot be read";
    return false;
  }
  return true;
}

// FreeImage reports its decoders' warnings through one process-wide
// callback; a read collects those of its own thread while it decodes.
thread_local std::string* decoder_messages = nullptr;

void CollectDecoderMessage(FREE_IMAGE_FORMAT /*format*/, const char* message) {
  if (decoder_messages != nullptr && message != nullptr) {
    *decoder_messages += message;
    *decoder_messages += '\n';
  }
}

// The decoder messages of this thread while the object lives.
class DecoderMessages {
 public:
  DecoderMessages() : previous_(decoder_messages) {
    static std::once_flag installed;
    std::call_once(installed,
                   [] { FreeImage_SetOutputMessage(&CollectDecoderMessage); });
    decoder_messages = &text_;
  }
  ~DecoderMessages() { decoder_messages = previous_; }
  DecoderMessages(const DecoderMessages&) = delete;
  DecoderMessages& operator=(const DecoderMessages&) = delete;

  bool Contain(const char* text) const {
    return text_.find(text) != std::string::npos;
  }

 private:
  std::string* previous_;
  std::string text_;
};

// A FreeImage memory stream over bytes that outlive it.
class MemoryStream {
 public:
  explicit MemoryStream(std::vector<uint8_t>* bytes)
      : memory_(FreeImage_OpenMemory(bytes->data(),
                                     static_cast<DWORD>(bytes->size()))) {}
  MemoryStream(MemoryStream&& other) noexcept
      : memory_(std::exchange(other.memory_, nullptr)) {}
  MemoryStream& operator=(MemoryStream&& other) noexcept {
    std::swap(memory_, other.memory_);
    return *this;
  }
  MemoryStream(const MemoryStream&) = delete;
  MemoryStream& operator=(const MemoryStream&) = delete;
  ~MemoryStream() {
    if (memory_ != nullptr) {
      FreeImage_CloseMemory(memory_);
    }
  }

  FREE_IMAGE_FORMAT FileType() {
    Rewind();
    return memory_ == nullptr ? FIF_UNKNOWN
                              : FreeImage_GetFileTypeFromMemory(memory_, 0);
  }

  FIBITMAP* Load(const FREE_IMAGE_FORMAT format, const int flags) {
    Rewind();
    return memory_ == nullptr
               ? nullptr
               : FreeImage_LoadFromMemory(format, memory_, flags);
  }

  // The size from the header, without decoding the pixels.
  bool ReadSize(const FREE_IMAGE_FORMAT format, int64_t* width,
                int64_t* height) {
    FIBITMAP* header = Load(format, FIF_LOAD_NOPIXELS);
    if (header == nullptr) {
      return false;
    }
    *width = FreeImage_GetWidth(header);
    *height = FreeImage_GetHeight(header);
    FreeImage_Unload(header);
    return true;
  }

 private:
  void Rewind() {
    if (memory_ != nullptr) {
      FreeImage_SeekMemory(memory_, 0, SEEK_SET);
    }
  }

  FIMEMORY* memory_;
};

// The header check of the formats whose decoder is FreeImage's own and
// trusts its header (the other photograph formats are decoded by libjpeg,
// libpng, libtiff and libwebp, which check theirs): the layout, or nothing
// with the reason.
bool ReadOwnDecoderLayout(const FREE_IMAGE_FORMAT format,
                          const std::vector<uint8_t>& bytes,
                          std::optional<RasterLayout>* layout,
                          std::string* reason) {
  layout->reset();
  if (!IsPnmFormat(format) && format != FIF_BMP) {
    return true;
  }
  RasterLayout read;
  const bool sound =
      IsPnmFormat(format)
          ? ReadPnmLayout(bytes.data(), bytes.size(), &read, reason)
          : ReadBmpLayout(bytes.data(), bytes.size(), &read, reason);
  if (sound) {
    *layout = read;
  }
  return sound;
}

// The bytes and content format of a photograph file, with a damaged EXIF
// block of a JPEG removed (with a warning), and the layout its header gives
// for the formats that ReadOwnDecoderLayout checks. False with the reason for
// a missing or unreadable file, an unknown format, a format that is not read
// as a photograph and a header that fails its check.
bool ReadPhotographBytes(const std::string& path, std::vector<uint8_t>* bytes,
                         FREE_IMAGE_FORMAT* format,
                         std::optional<RasterLayout>* layout,
                         std::string* reason) {
  struct stat status;
  if (stat(path.c_str(), &status) != 0 && errno == ENOENT) {
    *reason = "the file does not exist";
    return false;
  }
  if (!ReadFileBytes(path, bytes, reason)) {
    return false;
  }
  *format = MemoryStream(bytes).FileType();
  if (*format == FIF_UNKNOWN) {
    *reason = "its content is not a picture format that can be read";
    return false;
  }
  if (!IsPhotographFormat(*format)) {
    *reason = std::string(FreeImage_GetFormatFromFIF(*format)) +
              " files are not read as photographs";
    return false;
  }
  if (!ReadOwnDecoderLayout(*format, *bytes, layout, reason)) {
    return false;
  }
  if (*format == FIF_JPEG) {
    std::string exif_reason;
    if (RemoveDamagedJpegExif(bytes, &exif_reason) > 0) {
      LOG(WARNING) << "Photograph " << path << " has damaged EXIF metadata ("
                   << exif_reason << "); reading it without that metadata.";
    }
  }
  return true;
}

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

void FreeImageBitmapDeleter::operator()(FIBITMAP* data) const {
  FreeImage_Unload(data);
}

Bitmap::Bitmap() = default;

Bitmap::Bitmap(FIBITMAP* data) { SetData(data); }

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

unsigned int Bitmap::Pitch() const {
  return HasData() ? FreeImage_GetPitch(Data()) : 0;
}

size_t Bitmap::NumBytes() const {
  return HasData() ? static_cast<size_t>(Pitch()) * height_ : 0;
}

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
  std::vector<const uint8_t*> rows(height_);
  for (int y = 0; y < height_; ++y) {
    rows[y] = GetScanline(y);
  }
  std::vector<uint8_t> bytes;
  bytes.reserve(static_cast<size_t>(width_) * height_ * channels_);
  for (int c = 0; c < channels_; ++c) {
    for (int x = 0; x < width_; ++x) {
      for (int y = 0; y < height_; ++y) {
        bytes.push_back(rows[y][x * channels_ + c]);
      }
    }
  }
  return bytes;
}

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
  if (!(x0_real >= 0 && x0_real + 1 < width_ && y0_real >= 0 &&
        y0_real + 1 < height_)) {
    return false;
  }
  const int x0 = static_cast<int>(x0_real);
  const int y0 = static_cast<int>(y0_real);
  const double dx = x - x0;
  const double dy = inv_y - y0;
  const double dx_1 = 1 - dx;
  const double dy_1 = 1 - dy;

  const uint8_t* line0 = FreeImage_GetScanLine(Data(), y0);
  const uint8_t* line1 = FreeImage_GetScanLine(Data(), y0 + 1);
  const auto sample = [&](const int offset) {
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
  std::vector<uint8_t> bytes;
  FREE_IMAGE_FORMAT format = FIF_UNKNOWN;
  std::optional<RasterLayout> layout;
  if (!ReadPhotographBytes(path, &bytes, &format, &layout, reason)) {
    return nullptr;
  }
  MemoryStream stream(&bytes);

  int64_t width = 0;
  int64_t height = 0;
  if (!stream.ReadSize(format, &width, &height)) {
    *reason = "its header cannot be read (a damaged file)";
    return nullptr;
  }
  if (width <= 0 || height <= 0 || width > std::numeric_limits<int>::max() ||
      height > std::numeric_limits<int>::max() ||
      width * height > max_num_pixels) {
    *reason = "its " + std::to_string(width) + " x " + std::to_string(height) +
              " pixels exceed the limit of " + std::to_string(max_num_pixels) +
              " pixels";
    return nullptr;
  }
  if (layout.has_value()) {
    // FreeImage's reader of the header must see the sizes checked.
    if (layout->width != width || layout->height != height) {
      *reason = "its header cannot be read (a damaged file)";
      return nullptr;
    }
    // Its decoders of these formats make up what the file lacks.
    if (!HoldsPixelData(*layout, bytes.size())) {
      *reason = "its data ends early (a cut-short file)";
      return nullptr;
    }
  }

  const DecoderMessages messages;
  Handle loaded(stream.Load(format, 0));
  if (loaded == nullptr ||
      static_cast<int64_t>(FreeImage_GetWidth(loaded.get())) != width ||
      static_cast<int64_t>(FreeImage_GetHeight(loaded.get())) != height) {
    *reason = "its pixels cannot be decoded (a damaged or cut-short file)";
    return nullptr;
  }
  // The JPEG decoder fills what a cut-short file lacks with grey and only
  // warns: those pixels are made up.
  if (format == FIF_JPEG && messages.Contain("Premature end of JPEG file")) {
    *reason = "its data ends early (a cut-short file)";
    return nullptr;
  }
  return loaded;
}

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
  Handle grey_data = Converted(loaded.get(), /*as_rgb=*/false, reason);
  if (grey_data == nullptr) {
    return false;
  }
  Handle rgb_data = IsPtrRGB(loaded.get())
                        ? std::move(loaded)
                        : Converted(loaded.get(), /*as_rgb=*/true, reason);
  if (rgb_data == nullptr) {
    return false;
  }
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
  if (save_format == FIF_UNKNOWN) {
    save_format = FreeImage_GetFIFFromFilename(path.c_str());
    if (save_format == FIF_UNKNOWN) {
      return false;
    }
  }
  int save_flags = flags;
  if (save_format == FIF_JPEG && save_flags == 0) {
    save_flags = kJpegQualitySuperb;
  }
  if (save_format == FIF_WEBP && IsGrey()) {
    const Bitmap rgb = CloneAsRGB();
    return FreeImage_Save(save_format, rgb.Data(), path.c_str(), save_flags) !=
           0;
  }
  return FreeImage_Save(save_format, Data(), path.c_str(), save_flags) != 0;
}

void Bitmap::Rescale(const int new_width, const int new_height) {
  CHECK(HasData());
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

void Bitmap::CloneMetadata(Bitmap* target) {
  CHECK_NOTNULL(target);
  CHECK_NOTNULL(target->Data());
  FreeImage_CloneMetadata(Data(), target->Data());
}

bool BitmapHeader::Read(const std::string& path) {
  std::vector<uint8_t> bytes;
  FREE_IMAGE_FORMAT format = FIF_UNKNOWN;
  std::optional<RasterLayout> layout;
  std::string reason;
  if (!ReadPhotographBytes(path, &bytes, &format, &layout, &reason)) {
    return false;
  }
  MemoryStream stream(&bytes);
  // Formats that cannot give their header alone are decoded whole.
  FIBITMAP* loaded = stream.Load(format, FIF_LOAD_NOPIXELS);
  if (loaded == nullptr) {
    loaded = stream.Load(format, 0);
  }
  if (loaded == nullptr) {
    return false;
  }
  Handle header(loaded);
  const unsigned int width = FreeImage_GetWidth(loaded);
  const unsigned int height = FreeImage_GetHeight(loaded);
  constexpr unsigned int kMaxSide = std::numeric_limits<int>::max();
  if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide) {
    return false;
  }
  data_ = std::move(header);
  width_ = static_cast<int>(width);
  height_ = static_cast<int>(height);
  return true;
}

float ColourRamp::Interpolate(const float value, const float y0, const float x0,
                              const float y1, const float x1) {
  return (value - x0) * (y1 - y0) / (x1 - x0) + y0;
}

float ColourRamp::Base(const float value) {
  if (value <= 0.125f) {
    return 0.0f;
  } else if (value <= 0.375f) {
    return Interpolate(2.0f * value - 1.0f, 0.0f, -0.75f, 1.0f, -0.25f);
  } else if (value <= 0.625f) {
    return 1.0f;
  } else if (value <= 0.87f) {
    return Interpolate(2.0f * value - 1.0f, 1.0f, 0.25f, 0.0f, 0.75f);
  } else {
    return 0.0f;
  }
}

float ColourRamp::Red(const float value) { return Base(value - 0.25f); }

float ColourRamp::Green(const float value) { return Base(value); }

float ColourRamp::Blue(const float value) { return Base(value + 0.25f); }

}  // namespace zephal
