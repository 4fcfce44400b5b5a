// What the check of a PNM photograph's header costs its load: the header
// parsed and its pixel bytes counted (ReadPnmLayout, HoldsPixelData) beside
// the whole read of the same photograph through Bitmap::Read (which makes
// that check, then has FreeImage decode it), the reference, in the same
// run. The photograph is a binary PPM of 3072 x 2048 pixels, the size of
// the fountain photographs.

#include <benchmark/benchmark.h>

#include <fstream>
#include <string>
#include <vector>

#include "bench_folder.h"
#include "util/bitmap.h"
#include "util/raster_header.h"

namespace zephal {
namespace {

constexpr int kWidth = 3072;
constexpr int kHeight = 2048;

// The PPM's bytes, header and grey-ramp pixels.
const std::vector<uint8_t>& PpmBytes() {
  static const std::vector<uint8_t> bytes = [] {
    const std::string header = "P6\n# a photograph\n" + std::to_string(kWidth) +
                               " " + std::to_string(kHeight) + "\n255\n";
    std::vector<uint8_t> file(header.begin(), header.end());
    for (int i = 0; i < kWidth * kHeight * 3; ++i) file.push_back(i % 251);
    return file;
  }();
  return bytes;
}

// The PPM written once into the bench's folder; its path.
const std::string& PpmPath() {
  static const BenchFolder folder("zephal-raster-bench");
  static const std::string path = [] {
    const std::string file = folder.path() + "/photo.ppm";
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(PpmBytes().data()),
               static_cast<std::streamsize>(PpmBytes().size()));
    return file;
  }();
  return path;
}

void BM_PnmHeaderCheck(benchmark::State& state) {
  const std::vector<uint8_t>& bytes = PpmBytes();
  for (auto _ : state) {
    RasterLayout layout;
    std::string reason;
    bool held = ReadPnmLayout(bytes.data(), bytes.size(), &layout, &reason) &&
                HoldsPixelData(layout, bytes.size());
    benchmark::DoNotOptimize(held);
  }
}
BENCHMARK(BM_PnmHeaderCheck);

void BM_PnmPhotographRead(benchmark::State& state) {
  const std::string& path = PpmPath();
  for (auto _ : state) {
    Bitmap bitmap;
    if (!bitmap.Read(path, true)) state.SkipWithError("the PPM did not read");
    benchmark::DoNotOptimize(bitmap);
  }
}
BENCHMARK(BM_PnmPhotographRead)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zephal
