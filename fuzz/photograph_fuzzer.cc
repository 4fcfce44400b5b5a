// Photographs as the engine reads them: the picture as grey or RGB, then
// every EXIF reader and every tag's text; and as the desktop looks at them
// when it imports them, the size and EXIF data from the header (for a JPEG
// read from its markers, FreeImage given its segments before the first
// scan).

#include <FreeImage.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_input.h"
#include "util/bitmap.h"
#include "util/exif.h"

namespace {

// Keeps each run fast: decoding time grows with the pixel count.
constexpr int64_t kMaxFuzzPixels = 4'000'000;

void ReadEveryTag(const zephal::Bitmap& bitmap) {
  for (const int model : {zephal::kExifMain, zephal::kExifExif,
                          zephal::kExifGps, zephal::kExifInterop}) {
    FITAG* tag = nullptr;
    FIMETADATA* search = FreeImage_FindFirstMetadata(
        static_cast<FREE_IMAGE_MDMODEL>(model), bitmap.Data(), &tag);
    if (search == nullptr) {
      continue;
    }
    do {
      const char* key = FreeImage_GetTagKey(tag);
      std::string text;
      if (key != nullptr) {
        bitmap.ReadExifTag(model, key, &text);
      }
    } while (FreeImage_FindNextMetadata(search, &tag));
    FreeImage_FindCloseMetadata(search);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) {
    return 0;
  }
  // The first byte chooses grey or RGB.
  const bool as_rgb = data[0] & 1;
  const std::string path =
      zephal::fuzz::WriteScratchFile("photo", data + 1, size - 1);
  zephal::BitmapHeader header;
  std::string reason;
  if (header.Read(path, &reason) &&
      int64_t{header.Width()} * header.Height() <= kMaxFuzzPixels) {
    std::string text;
    header.ReadExifTag(zephal::kExifExif, "FocalLength", &text);
  }
  zephal::Bitmap bitmap;
  if (!bitmap.Read(path, as_rgb, kMaxFuzzPixels)) {
    return 0;
  }
  double value = 0;
  bitmap.ReadGpsLatitude(&value);
  bitmap.ReadGpsLongitude(&value);
  bitmap.ReadGpsAltitude(&value);
  bitmap.EstimateFocalLengthFromExif(&value);
  ReadEveryTag(bitmap);
  return 0;
}
