// What the check of a PNM photograph's header costs its load: the header
// parsed and its pixel bytes counted (ReadPnmLayout, HoldsPixelData) beside
// the whole read of the same photograph through Bitmap::Read (which makes
// that check, then has FreeImage decode it), the reference, in the same
// run. The photograph is a binary PPM of 3072 x 2048 pixels, the size of
// the fountain photographs.
//
// And the header read of a JPEG as the import makes it (BitmapHeader::Read:
// the size from the frame header, the metadata through FreeImage with the
// frame said to be 1 x 1, from the whole file read into memory for its
// checks) beside FreeImage's own header-only load of the same file (which
// reads the file up to the frame), the reference, for a photograph of the
// fountain's size and for a progressive JPEG of a few hundred bytes that
// claims 16000 x 16000 pixels. Each reports the process's peak resident memory
// after it (the JPEG benchmarks run in this order: the header reads first).

#include <FreeImage.h>
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench_folder.h"
#include "util/bitmap.h"
#include "util/damaged_picture_test_helpers.h"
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

// The JPEG files of the header benchmarks: a baseline photograph of
// 3072 x 2048 pixels, and a progressive one of 16 x 16 pixels whose frame
// header claims 16000 x 16000.
struct JpegFiles {
  std::string photograph;
  std::string huge;
};

std::string FileBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

const JpegFiles& Jpegs() {
  static const BenchFolder folder("zephal-jpeg-header-bench");
  static const JpegFiles files = [] {
    JpegFiles made;
    Bitmap picture;
    if (!picture.Allocate(kWidth, kHeight, /*as_rgb=*/true)) std::abort();
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        picture.SetPixel(x, y,
                         {static_cast<uint8_t>(x), static_cast<uint8_t>(y),
                          static_cast<uint8_t>(x + y)});
      }
    }
    made.photograph = folder.path() + "/photograph.jpg";
    const std::string small = folder.path() + "/small.jpg";
    made.huge = folder.path() + "/huge.jpg";
    Bitmap thumbnail = picture.Clone();
    thumbnail.Rescale(16, 16);
    if (!picture.Write(made.photograph) ||
        !thumbnail.Write(small, FIF_JPEG, JPEG_PROGRESSIVE)) {
      std::abort();
    }
    std::ofstream(made.huge, std::ios::binary)
        << JpegClaimingSize(FileBytes(small), 16000, 16000);
    return made;
  }();
  return files;
}

const std::string& JpegPath(const int which) {
  return which == 0 ? Jpegs().photograph : Jpegs().huge;
}

// The process's peak resident memory so far, and the size of the file.
void SetCounters(benchmark::State& state, const std::string& path) {
  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_rss_MB"] = static_cast<double>(usage.ru_maxrss) / 1024;
  state.counters["file_kB"] =
      static_cast<double>(FileBytes(path).size()) / 1024;
}

// Argument 0: the photograph; 1: the 16000 x 16000 claim.
void BM_JpegHeaderRead(benchmark::State& state) {
  const std::string& path = JpegPath(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    BitmapHeader header;
    if (!header.Read(path)) state.SkipWithError("the header did not read");
    benchmark::DoNotOptimize(header);
  }
  SetCounters(state, path);
}
BENCHMARK(BM_JpegHeaderRead)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_FreeImageJpegHeaderLoad(benchmark::State& state) {
  const std::string& path = JpegPath(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    FIBITMAP* header =
        FreeImage_Load(FIF_JPEG, path.c_str(), FIF_LOAD_NOPIXELS);
    if (header == nullptr) state.SkipWithError("FreeImage read no header");
    FreeImage_Unload(header);
  }
  SetCounters(state, path);
}
// The claim takes seconds a load: a few loads tell.
BENCHMARK(BM_FreeImageJpegHeaderLoad)->Arg(0)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FreeImageJpegHeaderLoad)
    ->Arg(1)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zephal
