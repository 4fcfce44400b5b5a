#include "util/photograph_file.h"

#include <FreeImage.h>
#include <glog/logging.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "util/exif_structure.h"
#include "util/file_opening.h"
#include "util/jpeg_png_size.h"
#include "util/raster_header.h"

namespace zephal {
namespace {

using Handle = std::unique_ptr<FIBITMAP, decltype(&FreeImage_Unload)>;

Handle Owned(FIBITMAP* bitmap) { return Handle(bitmap, &FreeImage_Unload); }

const char kHeaderUnreadable[] = "its header cannot be read (a damaged file)";
const char kDataEndsEarly[] = "its data ends early (a cut-short file)";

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

// Formats that photographs come in.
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

// The file at `path`, opened as OpenFileToRead opens it (a FIFO or a device
// in a photograph's place would keep the read waiting or never end): its
// first `max_bytes` bytes (all of a smaller file), and its size.
bool ReadFileBytes(const std::string& path, const size_t max_bytes,
                   std::vector<uint8_t>* bytes, size_t* file_size,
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
  *file_size = static_cast<size_t>(size);
  bytes->resize(std::min(*file_size, max_bytes));
  file.seekg(0);
  if (!file.read(reinterpret_cast<char*>(bytes->data()),
                 static_cast<std::streamsize>(bytes->size()))) {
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

 private:
  void Rewind() {
    if (memory_ != nullptr) {
      FreeImage_SeekMemory(memory_, 0, SEEK_SET);
    }
  }

  FIMEMORY* memory_;
};

// A photograph file in memory and what the project read of its header.
struct PhotographFile {
  std::vector<uint8_t> bytes;
  FREE_IMAGE_FORMAT format = FIF_UNKNOWN;
  // Pixels. Read by the project for PNM, BMP, JPEG and PNG; 0 for TIFF and
  // WebP until FreeImage's header read gives it (libtiff and libwebp read
  // their headers without setting up the picture).
  int64_t width = 0;
  int64_t height = 0;
  // PNM and BMP, whose decoders are FreeImage's own and trust their header.
  std::optional<RasterLayout> layout;
  // JPEG.
  std::optional<JpegFrame> frame;
};

// The layout of a PNM or BMP file, a BMP file rewritten with the info
// header FreeImage reads; false with the reason.
bool ReadOwnDecoderLayout(PhotographFile* file, std::string* reason) {
  std::vector<uint8_t>& bytes = file->bytes;
  RasterLayout layout;
  const bool sound =
      IsPnmFormat(file->format)
          ? ReadPnmLayout(bytes.data(), bytes.size(), &layout, reason)
          : UseFirstBmpInfoHeader(&bytes, reason) &&
                ReadBmpLayout(bytes.data(), bytes.size(), &layout, reason);
  if (!sound) return false;
  file->layout = layout;
  file->width = layout.width;
  file->height = layout.height;
  return true;
}

// A damaged EXIF block removed (with a warning), the frame read.
bool ReadJpegHeader(const std::string& path, PhotographFile* file,
                    std::string* reason) {
  std::string exif_reason;
  if (RemoveDamagedJpegExif(&file->bytes, &exif_reason) > 0) {
    LOG(WARNING) << "Photograph " << path << " has damaged EXIF metadata ("
                 << exif_reason << "); reading it without that metadata.";
  }
  JpegFrame frame;
  if (!ReadJpegFrame(file->bytes.data(), file->bytes.size(), &frame, reason)) {
    return false;
  }
  file->frame = frame;
  file->width = frame.width;
  file->height = frame.height;
  return true;
}

// What the project reads of the header of each format; false with the
// reason.
bool ReadHeader(const std::string& path, PhotographFile* file,
                std::string* reason) {
  const std::vector<uint8_t>& bytes = file->bytes;
  if (IsPnmFormat(file->format) || file->format == FIF_BMP) {
    return ReadOwnDecoderLayout(file, reason);
  }
  if (file->format == FIF_JPEG) return ReadJpegHeader(path, file, reason);
  if (file->format == FIF_PNG) {
    return ReadPngSize(bytes.data(), bytes.size(), &file->width, &file->height,
                       reason);
  }
  return true;
}

// How much of a file the header read takes first: a JPEG's segments before
// its first scan (EXIF blocks of up to 64 KB among them) mostly fit.
constexpr size_t kHeaderReadBytes = 256 * 1024;

// Whether the bytes of a JPEG file hold all its segments before the first
// scan (their checks come later, on whatever bytes the read keeps).
bool HoldsJpegHeader(const std::vector<uint8_t>& bytes) {
  JpegFrame frame;
  std::string reason;
  return ReadJpegFrame(bytes.data(), bytes.size(), &frame, &reason);
}

// The bytes and content format of a photograph file, with what the project
// reads of its header: the whole file, or for the header read (`whole`
// false) the first part of a JPEG file that holds its segments before the
// first scan. False with the reason for a missing or unreadable file, an
// unknown format, a format that is not read as a photograph and a header
// that fails its check.
bool ReadPhotographFile(const std::string& path, const bool whole,
                        PhotographFile* file, std::string* reason) {
  struct stat status;
  if (stat(path.c_str(), &status) != 0 && errno == ENOENT) {
    *reason = "the file does not exist";
    return false;
  }
  size_t file_size = 0;
  constexpr size_t kAll = std::numeric_limits<size_t>::max();
  if (!ReadFileBytes(path, whole ? kAll : kHeaderReadBytes, &file->bytes,
                     &file_size, reason)) {
    return false;
  }
  file->format = MemoryStream(&file->bytes).FileType();
  // The other formats' checks and FreeImage's readers of TIFF and WebP
  // take the whole file.
  if (file->bytes.size() < file_size &&
      !(file->format == FIF_JPEG && HoldsJpegHeader(file->bytes)) &&
      !ReadFileBytes(path, kAll, &file->bytes, &file_size, reason)) {
    return false;
  }
  file->format = MemoryStream(&file->bytes).FileType();
  if (file->format == FIF_UNKNOWN) {
    *reason = "its content is not a picture format that can be read";
    return false;
  }
  if (!IsPhotographFormat(file->format)) {
    *reason = std::string(FreeImage_GetFormatFromFIF(file->format)) +
              " files are not read as photographs";
    return false;
  }
  return ReadHeader(path, file, reason);
}

// A JPEG file's segments up to its first scan, the frame said to be 1 x 1
// pixel, and its end: what FreeImage needs for the metadata, which libjpeg
// then sets up at the size of one pixel.
std::vector<uint8_t> OnePixelJpegHeader(const PhotographFile& file) {
  std::vector<uint8_t> header(
      file.bytes.begin(), file.bytes.begin() + file.frame->scan_data_offset);
  const uint8_t one_by_one[] = {0, 1, 0, 1};
  std::copy(std::begin(one_by_one), std::end(one_by_one),
            header.begin() + file.frame->size_offset);
  header.push_back(0xFF);
  header.push_back(0xD9);
  return header;
}

// FreeImage's read of the header and the metadata, without pixels.
Handle LoadHeader(PhotographFile* file) {
  if (file->format == FIF_JPEG) {
    std::vector<uint8_t> header = OnePixelJpegHeader(*file);
    return Owned(MemoryStream(&header).Load(file->format, FIF_LOAD_NOPIXELS));
  }
  return Owned(
      MemoryStream(&file->bytes).Load(file->format, FIF_LOAD_NOPIXELS));
}

// The size FreeImage's header read gives: TIFF and WebP take it, PNM, BMP
// and PNG must have the size the project read (FreeImage's decoders of PNM
// and BMP trust their header: the checks hold for the sizes they saw).
// False with the reason otherwise.
bool TakeHeaderSize(FIBITMAP* header, PhotographFile* file,
                    std::string* reason) {
  if (header == nullptr) {
    *reason = kHeaderUnreadable;
    return false;
  }
  const int64_t width = FreeImage_GetWidth(header);
  const int64_t height = FreeImage_GetHeight(header);
  if (file->width == 0) {
    file->width = width;
    file->height = height;
  } else if (width != file->width || height != file->height) {
    *reason = kHeaderUnreadable;
    return false;
  }
  return true;
}

// Whether the picture's size is one to read, with the reason otherwise.
bool WithinPixelLimit(const PhotographFile& file, const int64_t max_num_pixels,
                      std::string* reason) {
  constexpr int64_t kMaxSide = std::numeric_limits<int>::max();
  if (file.width <= 0 || file.height <= 0 || file.width > kMaxSide ||
      file.height > kMaxSide || file.width * file.height > max_num_pixels) {
    *reason = "its " + std::to_string(file.width) + " x " +
              std::to_string(file.height) + " pixels exceed the limit of " +
              std::to_string(max_num_pixels) + " pixels";
    return false;
  }
  return true;
}

// Whether a PNM or BMP file holds the pixels its header gives: their
// decoders make up what the file lacks.
bool HoldsItsPixels(const PhotographFile& file, std::string* reason) {
  if (file.layout.has_value() &&
      !HoldsPixelData(*file.layout, file.bytes.size())) {
    *reason = kDataEndsEarly;
    return false;
  }
  return true;
}

}  // namespace

FIBITMAP* DecodePhotographFile(const std::string& path,
                               const int64_t max_num_pixels,
                               std::string* reason) {
  PhotographFile file;
  if (!ReadPhotographFile(path, /*whole=*/true, &file, reason)) {
    return nullptr;
  }
  // The size of TIFF and WebP comes from FreeImage's header read; a PNM or
  // BMP file goes to FreeImage's decoder only when that read agrees with
  // the checks.
  if (file.width == 0 || file.layout.has_value()) {
    const Handle header = LoadHeader(&file);
    if (!TakeHeaderSize(header.get(), &file, reason)) return nullptr;
  }
  if (!WithinPixelLimit(file, max_num_pixels, reason) ||
      !HoldsItsPixels(file, reason)) {
    return nullptr;
  }

  const DecoderMessages messages;
  Handle loaded = Owned(MemoryStream(&file.bytes).Load(file.format, 0));
  if (loaded == nullptr ||
      static_cast<int64_t>(FreeImage_GetWidth(loaded.get())) != file.width ||
      static_cast<int64_t>(FreeImage_GetHeight(loaded.get())) != file.height) {
    *reason = "its pixels cannot be decoded (a damaged or cut-short file)";
    return nullptr;
  }
  // The JPEG decoder fills what a cut-short file lacks with grey and only
  // warns: those pixels are made up.
  if (file.format == FIF_JPEG &&
      messages.Contain("Premature end of JPEG file")) {
    *reason = kDataEndsEarly;
    return nullptr;
  }
  return loaded.release();
}

FIBITMAP* ReadPhotographFileHeader(const std::string& path, int64_t* width,
                                   int64_t* height, std::string* reason) {
  PhotographFile file;
  if (!ReadPhotographFile(path, /*whole=*/false, &file, reason) ||
      !HoldsItsPixels(file, reason)) {
    return nullptr;
  }
  Handle header = LoadHeader(&file);
  // A JPEG's frame was said to be 1 x 1 pixel.
  if (file.format == FIF_JPEG ? header == nullptr
                              : !TakeHeaderSize(header.get(), &file, reason)) {
    *reason = kHeaderUnreadable;
    return nullptr;
  }
  constexpr int64_t kMaxSide = std::numeric_limits<int>::max();
  if (file.width <= 0 || file.height <= 0 || file.width > kMaxSide ||
      file.height > kMaxSide) {
    *reason = "its size " + std::to_string(file.width) + " x " +
              std::to_string(file.height) + " cannot be read";
    return nullptr;
  }
  *width = file.width;
  *height = file.height;
  return header.release();
}

}  // namespace zephal
