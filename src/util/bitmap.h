#ifndef ZEPHAL_UTIL_BITMAP_H_
#define ZEPHAL_UTIL_BITMAP_H_

// The engine's raster image: one picture held as a FreeImage bitmap in exactly
// one of two layouts, 8-bit grey or 24-bit RGB.
//
// Conventions:
//  - Pixel positions are image coordinates: x counts columns from the left,
//    y rows from the top. FreeImage stores rows bottom-up, so row y is
//    FreeImage scan line Height() - 1 - y.
//  - Within a row an RGB pixel occupies three bytes in FreeImage's memory
//    order blue, green, red; the pixel operations exchange r, g, b.
//  - Each stored row is Pitch() bytes long (the pixel bytes rounded up to a
//    multiple of four).
//
// A Bitmap may be without a picture (default constructed, after a failed read
// or allocation, or after it was moved from). Width(), Height() and Channels()
// then still report the last picture's values, but every pixel, scan-line and
// byte operation checks for a picture first: the queries return false or an
// empty result, and the operations that cannot report failure are fatal.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// FreeImage.h defines Windows-style types that clash with other headers; the
// handle type is all the interface needs.
struct FIBITMAP;
struct FITAG;

namespace zephal {

// The colour of one pixel: bytes for the pixel access, floats for the
// bilinear sample. A grey picture reads and writes r only.
template <typename T>
struct PixelColour {
  T r = 0;
  T g = 0;
  T b = 0;

  // Each channel rounded to the nearest integer (halves away from zero) and
  // clamped to 0..255; NaN becomes 0. Meant for float colours.
  PixelColour<uint8_t> ToBytes() const;
};

// FreeImage's format code for "unknown": Write then takes the format from the
// path's extension.
constexpr int kBitmapFormatFromExtension = -1;

// The largest picture Read decodes by default: 250 megapixels, about 750 MB
// as RGB. A header that claims more is refused before any pixel is decoded.
constexpr int64_t kMaxBitmapPixels = 250'000'000;

// Releases a FreeImage bitmap.
struct FreeImageBitmapDeleter {
  void operator()(FIBITMAP* data) const;
};

class Bitmap {
 public:
  Bitmap();
  // Takes ownership of a grey or RGB FreeImage bitmap (fatal otherwise).
  explicit Bitmap(FIBITMAP* data);
  Bitmap(const Bitmap& other);
  Bitmap(Bitmap&& other) noexcept;
  // Copying a Bitmap without a picture leaves this one as it was.
  Bitmap& operator=(const Bitmap& other);
  Bitmap& operator=(Bitmap&& other) noexcept;
  ~Bitmap();

  // A new picture of the given size with undefined pixels. Sets the size and
  // channel count first; returns false (and holds no picture) when FreeImage
  // cannot allocate it.
  bool Allocate(int width, int height, bool as_rgb);

  // Installs a FreeImage bitmap, taking ownership. It must be 8-bit grey or
  // 24-bit RGB (a caller bug otherwise).
  void SetData(FIBITMAP* data);

  FIBITMAP* Data() const { return data_.get(); }
  bool HasData() const { return data_ != nullptr; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  int Channels() const { return channels_; }
  bool IsGrey() const { return channels_ == 1; }
  bool IsRGB() const { return channels_ == 3; }
  // 0 without a picture.
  unsigned int BitsPerPixel() const;
  unsigned int Pitch() const;
  size_t NumBytes() const;

  // Pitch() x Height() bytes, top row first, each row padded to the pitch,
  // pixel bytes in FreeImage order. Empty without a picture.
  std::vector<uint8_t> ConvertToRawBits() const;
  // Width x Height x Channels bytes, unpadded, rows from the top, channels in
  // memory order (blue, green, red for RGB). Empty without a picture.
  std::vector<uint8_t> ToRowMajorBytes() const;
  // The same bytes with the channel outermost, then x, then y (each channel
  // plane stored column by column). Empty without a picture.
  std::vector<uint8_t> ToChannelMajorBytes() const;

  // False outside the picture or without one.
  bool GetPixel(int x, int y, PixelColour<uint8_t>* colour) const;
  bool SetPixel(int x, int y, const PixelColour<uint8_t>& colour);
  // The first byte of row y (from the top). Fatal outside the picture.
  const uint8_t* GetScanline(int y) const;
  uint8_t* GetScanline(int y);
  // Writes the colour to every pixel; nothing without a picture.
  void Fill(const PixelColour<uint8_t>& colour);

  // The pixel at (x, y) rounded to the nearest integers, halves away from
  // zero.
  bool InterpolateNearestNeighbor(double x, double y,
                                  PixelColour<uint8_t>* colour) const;
  // Bilinear sample between the four pixels around (x, y). Accepts
  // 0 <= x < Width() - 1 and 0 < y <= Height() - 1: the right-most column and
  // the top row are only reached from inside. Not finite: false. Values are
  // not rounded.
  bool InterpolateBilinear(double x, double y,
                           PixelColour<float>* colour) const;

  // Reads a picture file, recognising its format by content (never by its
  // extension), and converts it to grey or RGB. On any failure returns false,
  // leaves the Bitmap as it was and, given `reason`, says why there (for a
  // person: "the file does not exist", "its ... pixels exceed the limit of
  // ... pixels"). The file comes from outside, so:
  //  - only photograph formats are read (JPEG, PNG, TIFF, BMP, WebP and the
  //    PNM family); FreeImage's other decoders are not exposed to it;
  //  - a picture of more than `max_num_pixels` pixels is refused from its
  //    header alone, which for JPEG and PNG the project reads itself
  //    (util/jpeg_png_size.h);
  //  - a PNM or BMP picture whose header fails the checks of
  //    util/raster_header.h is refused before FreeImage's own decoder of
  //    the format sees it (a compressed BMP among them), and one that
  //    FreeImage's header read gives another size than those checks;
  //  - a BMP picture with a later version of the info header (as editors
  //    write them) is read as with the first one;
  //  - a JPEG whose marker segments before its first scan are damaged is
  //    refused (util/jpeg_png_size.h);
  //  - a JPEG, PNM or BMP picture whose data ends early is refused (the
  //    decoder would make up the missing rows);
  //  - a JPEG whose EXIF block fails the structure check of
  //    util/exif_structure.h is read without that block, with a warning.
  bool Read(const std::string& path, bool as_rgb = true,
            int64_t max_num_pixels = kMaxBitmapPixels,
            std::string* reason = nullptr);
  // Decodes a picture file once and gives it both as grey and as RGB, each
  // exactly as Read with as_rgb false and true would. False, leaving both as
  // they were and with the reason as Read gives it, when either Read would
  // fail.
  static bool ReadGreyAndRGB(const std::string& path, Bitmap* grey, Bitmap* rgb,
                             int64_t max_num_pixels = kMaxBitmapPixels,
                             std::string* reason = nullptr);
  // Saves in the given FreeImage format (kBitmapFormatFromExtension: by the
  // path's extension). JPEG without flags is saved at the best quality; a
  // grey picture is saved as WebP through an RGB copy (FreeImage's WebP
  // writer takes no grey).
  bool Write(const std::string& path, int format = kBitmapFormatFromExtension,
             int flags = 0) const;

  // Resamples the picture bilinearly to the new size (at least 1 x 1).
  void Rescale(int new_width, int new_height);

  // Copies; fatal without a picture.
  Bitmap Clone() const;
  Bitmap CloneAsGrey() const;
  Bitmap CloneAsRGB() const;
  // Replaces this picture's metadata by a copy of the target's.
  void CloneMetadata(Bitmap* target);

  // EXIF metadata loaded with the picture (util/exif.h describes the texts
  // they accept). All return false without a picture or without the tags,
  // and write their numeric result only on success.

  // FreeImage's text rendering of one tag of a metadata model. The text is
  // empty when the tag is missing.
  bool ReadExifTag(int model, const std::string& tag_name,
                   std::string* value) const;
  // Degrees, negative south of the equator and west of the prime meridian.
  bool ReadGpsLatitude(double* latitude) const;
  bool ReadGpsLongitude(double* longitude) const;
  // Metres, negative below sea level.
  bool ReadGpsAltitude(double* altitude) const;
  // Focal length in pixels of the larger image side, from the 35-mm
  // equivalent, else from the focal length and the sensor width (the camera
  // table, else the focal-plane resolution).
  bool EstimateFocalLengthFromExif(double* focal_length) const;

 private:
  using Handle = std::unique_ptr<FIBITMAP, FreeImageBitmapDeleter>;

  // The picture of a photograph file as decoded (the checks of Read); null,
  // with the reason, on failure.
  static Handle Decode(const std::string& path, int64_t max_num_pixels,
                       std::string* reason);
  // A grey or RGB copy of a decoded picture; null, with the reason, when it
  // cannot be made.
  static Handle Converted(FIBITMAP* decoded, bool as_rgb, std::string* reason);

  // Position within the picture; also false without a picture.
  bool Contains(int x, int y) const;
  // The tag, when present with a value that matches its type and count and,
  // for the tags the readers use, with their standard type; else null.
  FITAG* FindExifTag(int model, const std::string& tag_name) const;
  bool ReadGpsCoordinate(const char* tag_name, const char* reference_name,
                         char negative_reference, double* degrees) const;

  Handle data_;
  int width_ = 0;
  int height_ = 0;
  int channels_ = 0;
};

// The size and EXIF metadata of a photograph, read without decoding its
// pixels or setting them up, so that looking at many large photographs stays
// quick and a small file that claims a huge picture costs nothing. Accepts
// the files whose header Bitmap::Read accepts, with the same checks and
// reasons (photograph formats recognised by content, a damaged EXIF block of
// a JPEG dropped, a PNM or BMP file whose pixels are cut short refused), but
// not its pixel limit: the size is the header's.
class BitmapHeader {
 public:
  // On failure returns false, keeps what was read before and, given
  // `reason`, says why there as Bitmap::Read does.
  bool Read(const std::string& path, std::string* reason = nullptr);

  bool HasData() const { return data_ != nullptr; }
  int Width() const { return width_; }
  int Height() const { return height_; }

  // As Bitmap::ReadExifTag.
  bool ReadExifTag(int model, const std::string& tag_name,
                   std::string* value) const;

 private:
  using Handle = std::unique_ptr<FIBITMAP, FreeImageBitmapDeleter>;

  Handle data_;
  int width_ = 0;
  int height_ = 0;
};

// Tests of a raw FreeImage handle (false for null).
bool IsPtrGrey(FIBITMAP* data);
bool IsPtrRGB(FIBITMAP* data);
bool IsPtrSupported(FIBITMAP* data);

// A blue-green-red colour ramp over [0, 1]: low values blue, middle values
// green, high values red.
class ColourRamp {
 public:
  static float Interpolate(float value, float y0, float x0, float y1, float x1);
  static float Base(float value);
  static float Red(float value);
  static float Green(float value);
  static float Blue(float value);
};

}  // namespace zephal

#endif  // ZEPHAL_UTIL_BITMAP_H_
