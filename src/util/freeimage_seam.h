#ifndef ZEPHAL_UTIL_FREEIMAGE_SEAM_H_
#define ZEPHAL_UTIL_FREEIMAGE_SEAM_H_

// FreeImage's loads from memory as a test sees them. A test program that
// links freeimage_seam.cc takes FreeImage_LoadFromMemory from it instead of
// the library; while a ScopedFreeImageSeam lives, every load is recorded
// (header only or with pixels, and the size FreeImage gave), and the loads
// can be made to give another size, as a reader that disagrees with the
// project's checks would. For tests only.

#include <vector>

namespace zephal {

class ScopedFreeImageSeam {
 public:
  struct Load {
    // FreeImage was asked for the pixels (not FIF_LOAD_NOPIXELS).
    bool pixels = false;
    // The picture's size as FreeImage read it; 0 x 0 when the load failed.
    int width = 0;
    int height = 0;
  };

  // FreeImage's own loads, nothing recorded yet.
  ScopedFreeImageSeam();
  ~ScopedFreeImageSeam();
  ScopedFreeImageSeam(const ScopedFreeImageSeam&) = delete;
  ScopedFreeImageSeam& operator=(const ScopedFreeImageSeam&) = delete;

  // Every header-only load that succeeds gives a bitmap of this size in
  // place of FreeImage's (0 x 0: FreeImage's own). Recorded as FreeImage
  // read it.
  void GiveHeaderSize(int width, int height);
  // The same for every load with pixels (a black 8-bit picture).
  void GiveDecodedSize(int width, int height);

  // The loads so far, in order.
  std::vector<Load> loads() const;
};

}  // namespace zephal

#endif  // ZEPHAL_UTIL_FREEIMAGE_SEAM_H_
