// Projection and unprojection through the camera models, one point per call,
// as the estimators and the bundle adjuster use them.
//
// Figures on one core of the development machine (RelWithDebInfo, -O2, shared
// load), per call through the dispatcher:
//   BM_NormalizedToPixel  pinhole family 2-8 ns, fisheye and FOV 22-32 ns
//   BM_PixelToNormalized  RADIAL 47 ns (Newton, 3-4 steps), OPENCV 73 ns,
//                         THIN_PRISM_FISHEYE 124 ns, FOV 23 ns (closed form)

#include <benchmark/benchmark.h>

#include <vector>

#include "base/camera_models.h"

namespace zephal {
namespace {

std::vector<double> BenchmarkParams(const int model_id) {
  std::vector<double> params;
  CameraModelDefaultParams(model_id, 1000, 1000, 800, &params);
  double distortion = -0.05;
  for (const size_t idx : CameraModelExtraParamIndices(model_id)) {
    params[idx] = distortion;
    distortion *= -0.2;
  }
  return params;
}

void BM_NormalizedToPixel(benchmark::State& state) {
  const int model_id = static_cast<int>(state.range(0));
  const std::vector<double> params = BenchmarkParams(model_id);
  state.SetLabel(CameraModelNameFromId(model_id));
  double u = 0.3;
  double v = -0.2;
  for (auto _ : state) {
    double x, y;
    CameraModelNormalizedToPixel(model_id, params, u, v, &x, &y);
    benchmark::DoNotOptimize(x);
    benchmark::DoNotOptimize(y);
    benchmark::ClobberMemory();
  }
}

void BM_PixelToNormalized(benchmark::State& state) {
  const int model_id = static_cast<int>(state.range(0));
  const std::vector<double> params = BenchmarkParams(model_id);
  state.SetLabel(CameraModelNameFromId(model_id));
  double x, y;
  CameraModelNormalizedToPixel(model_id, params, 0.3, -0.2, &x, &y);
  for (auto _ : state) {
    double u, v;
    CameraModelPixelToNormalized(model_id, params, x, y, &u, &v);
    benchmark::DoNotOptimize(u);
    benchmark::DoNotOptimize(v);
    benchmark::ClobberMemory();
  }
}

BENCHMARK(BM_NormalizedToPixel)->DenseRange(0, 12);
BENCHMARK(BM_PixelToNormalized)->DenseRange(0, 12);

}  // namespace
}  // namespace zephal
