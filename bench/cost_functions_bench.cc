// Evaluation of one bundle-adjustment residual block, as the solver does it
// once per observation and iteration: residuals only, and residuals with the
// Jacobians of every parameter block.
//
// Figures on one core of the development machine (RelWithDebInfo, -O2, under
// a shared load), residuals only / with Jacobians. RADIAL has its pixel
// derivatives written out, OPENCV differentiates its model forward; the
// automatic differentiation of the whole functor took 310 and 910 ns for the
// free pose, 93 and 212 ns for the constant pose:
//   BM_FreePose      RADIAL 8 / 44 ns, OPENCV 11 / 135 ns
//   BM_ConstantPose  RADIAL 15 / 35 ns, OPENCV 19 / 120 ns

#include <benchmark/benchmark.h>
#include <ceres/cost_function.h>

#include <memory>
#include <vector>

#include "base/camera_models.h"
#include "base/cost_functions.h"

namespace zephal {
namespace {

struct Block {
  std::vector<double> qvec = {0.99, 0.1, -0.05, 0.08};
  std::vector<double> tvec = {0.3, -0.1, 0.5};
  std::vector<double> point3D = {0.4, -0.3, 5.0};
  std::vector<double> params;
  std::vector<double> residuals = std::vector<double>(2);
  std::vector<std::vector<double>> jacobians;

  explicit Block(int model_id) {
    CameraModelDefaultParams(model_id, 1000, 1000, 800, &params);
    double distortion = -0.05;
    for (const size_t idx : CameraModelExtraParamIndices(model_id)) {
      params[idx] = distortion;
      distortion *= -0.2;
    }
  }

  // Runs `cost_function` over the given parameter blocks.
  void Run(benchmark::State& state, const ceres::CostFunction& cost_function,
           const std::vector<const double*>& parameters) {
    std::vector<double*> jacobian_pointers;
    for (const int size : cost_function.parameter_block_sizes()) {
      jacobians.emplace_back(2 * size);
      jacobian_pointers.push_back(jacobians.back().data());
    }
    const bool with_jacobians = state.range(1) != 0;
    state.SetLabel(CameraModelNameFromId(static_cast<int>(state.range(0))) +
                   (with_jacobians ? " with Jacobians" : " residuals"));
    for (auto _ : state) {
      cost_function.Evaluate(
          parameters.data(), residuals.data(),
          with_jacobians ? jacobian_pointers.data() : nullptr);
      benchmark::DoNotOptimize(residuals.data());
      benchmark::ClobberMemory();
    }
  }
};

void BM_FreePose(benchmark::State& state) {
  const int model_id = static_cast<int>(state.range(0));
  Block block(model_id);
  std::unique_ptr<ceres::CostFunction> cost_function(
      CreateBundleAdjustmentCostFunction(model_id, Eigen::Vector2d(480, 390)));
  block.Run(state, *cost_function,
            {block.qvec.data(), block.tvec.data(), block.point3D.data(),
             block.params.data()});
}

void BM_ConstantPose(benchmark::State& state) {
  const int model_id = static_cast<int>(state.range(0));
  Block block(model_id);
  std::unique_ptr<ceres::CostFunction> cost_function(
      CreateBundleAdjustmentConstantPoseCostFunction(
          model_id, Eigen::Vector4d(1, 0, 0, 0), Eigen::Vector3d(0, 0, 0),
          Eigen::Vector2d(480, 390)));
  block.Run(state, *cost_function, {block.point3D.data(), block.params.data()});
}

BENCHMARK(BM_FreePose)
    ->ArgsProduct({{RadialCameraModel::kModelId, OpenCVCameraModel::kModelId},
                   {0, 1}});
BENCHMARK(BM_ConstantPose)
    ->ArgsProduct({{RadialCameraModel::kModelId, OpenCVCameraModel::kModelId},
                   {0, 1}});

}  // namespace
}  // namespace zephal
