#ifndef ZEPHAL_BENCH_SCEAUX_PHOTOS_H_
#define ZEPHAL_BENCH_SCEAUX_PHOTOS_H_

// The Sceaux photographs that the benchmarks run on: 11 JPEGs of 2832 x
// 2128 pixels, 100_7100.JPG to 100_7110.JPG, in $ZEPHAL_SCEAUX_DIR or
// ../shared/data/sceaux from the project's root (ZEPHAL_PROJECT_ROOT, set
// by the build), wherever the benchmark program runs from.

#include <cstdlib>
#include <string>

namespace zephal {

constexpr int kNumSceauxPhotos = 11;

inline std::string SceauxFolder() {
  const char* folder = std::getenv("ZEPHAL_SCEAUX_DIR");
  return folder != nullptr ? folder
                           : ZEPHAL_PROJECT_ROOT "/../shared/data/sceaux";
}

// Photograph `index` (0 to 10).
inline std::string SceauxPhoto(int index) {
  return SceauxFolder() + "/100_" + std::to_string(7100 + index) + ".JPG";
}

}  // namespace zephal

#endif  // ZEPHAL_BENCH_SCEAUX_PHOTOS_H_
