#include "util/freeimage_seam.h"

#include <FreeImage.h>
#include <dlfcn.h>
#include <glog/logging.h>

#include <mutex>

namespace zephal {
namespace {

struct Size {
  int width = 0;
  int height = 0;
};

// Guarded together: a test's other threads may load pictures too.
std::mutex mutex;
bool active = false;
Size header_size;
Size decoded_size;
std::vector<ScopedFreeImageSeam::Load> recorded;

void Reset() {
  std::lock_guard<std::mutex> lock(mutex);
  active = false;
  header_size = Size();
  decoded_size = Size();
  recorded.clear();
}

using LoadFromMemory = FIBITMAP* (*)(FREE_IMAGE_FORMAT, FIMEMORY*, int);

LoadFromMemory LibraryLoad() {
  static const auto load = reinterpret_cast<LoadFromMemory>(
      dlsym(RTLD_NEXT, "FreeImage_LoadFromMemory"));
  CHECK(load != nullptr) << dlerror();
  return load;
}

// What the seam makes of a load FreeImage made.
FIBITMAP* Seen(FIBITMAP* loaded, const bool pixels) {
  std::lock_guard<std::mutex> lock(mutex);
  if (!active) return loaded;
  ScopedFreeImageSeam::Load load;
  load.pixels = pixels;
  if (loaded != nullptr) {
    load.width = static_cast<int>(FreeImage_GetWidth(loaded));
    load.height = static_cast<int>(FreeImage_GetHeight(loaded));
  }
  recorded.push_back(load);
  const Size given = pixels ? decoded_size : header_size;
  if (loaded == nullptr || given.width == 0) return loaded;
  FreeImage_Unload(loaded);
  // FreeImage's allocation is black; a header-only bitmap is one with
  // pixels nobody reads.
  return FreeImage_Allocate(given.width, given.height, 8);
}

}  // namespace

ScopedFreeImageSeam::ScopedFreeImageSeam() {
  Reset();
  std::lock_guard<std::mutex> lock(mutex);
  active = true;
}

ScopedFreeImageSeam::~ScopedFreeImageSeam() { Reset(); }

void ScopedFreeImageSeam::GiveHeaderSize(const int width, const int height) {
  std::lock_guard<std::mutex> lock(mutex);
  header_size = {width, height};
}

void ScopedFreeImageSeam::GiveDecodedSize(const int width, const int height) {
  std::lock_guard<std::mutex> lock(mutex);
  decoded_size = {width, height};
}

std::vector<ScopedFreeImageSeam::Load> ScopedFreeImageSeam::loads() const {
  std::lock_guard<std::mutex> lock(mutex);
  return recorded;
}

}  // namespace zephal

// Defined in the program, this takes the place of FreeImage's for every
// caller linked into it.
FIBITMAP* DLL_CALLCONV FreeImage_LoadFromMemory(FREE_IMAGE_FORMAT format,
                                                FIMEMORY* stream, int flags) {
  FIBITMAP* loaded = zephal::LibraryLoad()(format, stream, flags);
  return zephal::Seen(loaded, (flags & FIF_LOAD_NOPIXELS) == 0);
}
