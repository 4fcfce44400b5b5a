/*
 * Tests the reprojection cost functions of every camera model, and the relative-pose cost, by
 * evaluating them through their generic ceres interface on plain vectors of doubles. Each
 * per-model test projects a synthetic point with distorted parameters to get an exact observation,
 * then checks three things: the residual vanishes at the truth, the constant-pose and rig variants
 * agree with the free-pose one, and the Jacobians match both central finite differences and
 * automatic differentiation of the same functors. Fixed-input tests pin down a hand-worked pinhole
 * case, the unnormalised-quaternion formula, depth zero, unknown model ids and the scale freedom
 * of the Sampson residual.
 */
#include "base/cost_functions.h"

#include <ceres/autodiff_cost_function.h>
#include <ceres/cost_function.h>
#include <gtest/gtest.h>

#include <Eigen/Geometry>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "base/camera_models.h"
#include "base/cost_functions_impl.h"
#include "testing/random_rotation.h"
#include "testing/synthetic_scene.h"
#include "util/random_seed.h"

namespace zephal {
namespace {

using Blocks = std::vector<std::vector<double>>;

// Output of one Evaluate call, with one Jacobian buffer per parameter block.
struct Evaluation {
  std::vector<double> residuals;
  // jacobians[block]: row-major, residuals x block size.
  std::vector<std::vector<double>> jacobians;
  // Holds the boolean that the cost function's own Evaluate returns, not whether the residuals are
  // finite.
  bool success = false;
};

// Wraps ceres::CostFunction::Evaluate for parameter blocks held as vectors. Jacobian buffers are
// always allocated, zero-filled, at residuals times block size. They are filled only when
// with_jacobians is true, because passing a null jacobians array asks ceres for residuals alone.
Evaluation Evaluate(const ceres::CostFunction& cost_function,
                    const Blocks& blocks, bool with_jacobians) {
  EXPECT_EQ(cost_function.parameter_block_sizes().size(), blocks.size());
  std::vector<const double*> parameters;
  for (const auto& block : blocks) {
    parameters.push_back(block.data());
  }
  Evaluation evaluation;
  evaluation.residuals.resize(cost_function.num_residuals());
  std::vector<double*> jacobian_pointers;
  for (const auto& block : blocks) {
    evaluation.jacobians.emplace_back(block.size() *
                                      cost_function.num_residuals());
    jacobian_pointers.push_back(evaluation.jacobians.back().data());
  }
  evaluation.success = cost_function.Evaluate(
      parameters.data(), evaluation.residuals.data(),
      with_jacobians ? jacobian_pointers.data() : nullptr);
  return evaluation;
}

// Largest relative difference, over the blocks, between the automatic
// Jacobian of a block and its central finite differences.
double MaxJacobianError(const ceres::CostFunction& cost_function,
                        const Blocks& blocks) {
  // Central differences need only residuals, so each perturbed evaluation below passes
  // with_jacobians = false.
  const Evaluation automatic = Evaluate(cost_function, blocks, true);
  const int num_residuals = cost_function.num_residuals();
  double max_error = 0;
  for (size_t b = 0; b < blocks.size(); ++b) {
    double error_norm2 = 0;
    double jacobian_norm2 = 0;
    for (size_t i = 0; i < blocks[b].size(); ++i) {
      // The step is relative for large values and absolute below 1. A focal of 800 gets a step of
      // 8e-4, while a coordinate of 0.1 gets 1e-6.
      const double step = 1e-6 * std::max(1.0, std::abs(blocks[b][i]));
      // Whole copies are made so that only entry i of block b moves, and every other block stays
      // at the base point.
      Blocks plus = blocks;
      Blocks minus = blocks;
      plus[b][i] += step;
      minus[b][i] -= step;
      const auto r_plus = Evaluate(cost_function, plus, false).residuals;
      const auto r_minus = Evaluate(cost_function, minus, false).residuals;
      for (int r = 0; r < num_residuals; ++r) {
        const double numeric = (r_plus[r] - r_minus[r]) / (2 * step);
        // Row-major indexing: entry (r, i) of a block with n parameters sits at r * n + i.
        const double analytic =
            automatic.jacobians[b][r * blocks[b].size() + i];
        error_norm2 += (numeric - analytic) * (numeric - analytic);
        jacobian_norm2 += analytic * analytic;
      }
    }
    // This is a Frobenius-norm ratio per block. The 1e-20 floor keeps an all-zero analytic block,
    // such as one the residual does not depend on, from dividing by zero.
    max_error = std::max(
        max_error, std::sqrt(error_norm2 / std::max(jacobian_norm2, 1e-20)));
  }
  return max_error;
}

// Model parameters with a little of every kind of distortion.
std::vector<double> DistortedParams(const int model_id) {
  // Starts from the model's default parameters and then makes them asymmetric, so that mixing up
  // parameters cannot go unnoticed.
  std::vector<double> params;
  CameraModelDefaultParams(model_id, 1000, 1000, 800, &params);
  const std::vector<size_t>& focal_idxs =
      CameraModelFocalParamIndices(model_id);
  // Scaling only the last focal index gives models with two focal lengths unequal ones; a model
  // with a single focal just gets a different focal.
  params[focal_idxs.back()] *= 1.05;
  double distortion = -0.05;
  for (const size_t idx : CameraModelExtraParamIndices(model_id)) {
    params[idx] = distortion;
    // The extra parameters take the values -0.05, 0.015, -0.0045 and so on, each -0.3 times the
    // previous one, so no two are equal.
    distortion *= -0.3;
  }
  return params;
}

std::vector<double> ToVector(const Eigen::VectorXd& vector) {
  return std::vector<double>(vector.data(), vector.data() + vector.size());
}

// Reorders Eigen's quaternion into the (w, x, y, z) layout of the cost functions' 4-element
// rotation blocks; the identity is {1, 0, 0, 0} there.
Eigen::Vector4d QuaternionToQvec(const Eigen::Quaterniond& q) {
  return Eigen::Vector4d(q.w(), q.x(), q.y(), q.z());
}

// Perspective division by z, so the point must have a nonzero depth.
Eigen::Vector2d ProjectToPixel(const int model_id,
                               const std::vector<double>& params,
                               const Eigen::Vector3d& camera_point) {
  Eigen::Vector2d pixel;
  CameraModelNormalizedToPixel(
      model_id, params, camera_point.x() / camera_point.z(),
      camera_point.y() / camera_point.z(), &pixel.x(), &pixel.y());
  return pixel;
}

class CostFunctionsPerModel : public ::testing::TestWithParam<int> {
 protected:
  // The fixed seed makes the two-camera, one-point scene the same on every run, so the tolerances
  // below are met reproducibly.
  void SetUp() override {
    testing::SyntheticSceneOptions options;
    options.num_cameras = 2;
    options.num_points = 1;
    options.seed = 7;
    scene_ = testing::MakeSyntheticScene(options);
  }

  testing::SyntheticScene scene_;
};

TEST_P(CostFunctionsPerModel, FreeAndConstantPoseAreExactAndDifferentiable) {
  const int model_id = GetParam();
  const std::vector<double> params = DistortedParams(model_id);
  // Camera 1 is used, and the exact projection of the point serves as the observation, so the
  // residual at the true parameters is zero up to rounding.
  const testing::SyntheticPose& pose = scene_.poses[1];
  const Eigen::Vector3d& X = scene_.points3D[0];
  const Eigen::Vector2d observed =
      ProjectToPixel(model_id, params, pose.ToCamera(X));

  std::unique_ptr<ceres::CostFunction> free_pose(
      CreateBundleAdjustmentCostFunction(model_id, observed));
  std::unique_ptr<ceres::CostFunction> constant_pose(
      CreateBundleAdjustmentConstantPoseCostFunction(model_id, pose.Qvec(),
                                                     pose.t, observed));
  // Block order of the free-pose cost: rotation (4), translation (3), point (3), then the model
  // parameters.
  ASSERT_EQ(free_pose->parameter_block_sizes(),
            std::vector<int32_t>({4, 3, 3, static_cast<int>(params.size())}));
  ASSERT_EQ(constant_pose->parameter_block_sizes(),
            std::vector<int32_t>({3, static_cast<int>(params.size())}));

  const Evaluation at_truth = Evaluate(
      *free_pose,
      {ToVector(pose.Qvec()), ToVector(pose.t), ToVector(X), params}, false);
  EXPECT_TRUE(at_truth.success);
  EXPECT_NEAR(at_truth.residuals[0], 0, 1e-9);
  EXPECT_NEAR(at_truth.residuals[1], 0, 1e-9);

  // Away from the truth: the constant pose equals the free one and both
  // Jacobians match finite differences.
  const Eigen::Vector3d X_off = X + Eigen::Vector3d(0.05, -0.03, 0.02);
  const Blocks free_blocks = {ToVector(pose.Qvec()), ToVector(pose.t),
                              ToVector(X_off), params};
  const Blocks constant_blocks = {ToVector(X_off), params};
  const Evaluation free_eval = Evaluate(*free_pose, free_blocks, false);
  const Evaluation constant_eval =
      Evaluate(*constant_pose, constant_blocks, false);
  // Confirms that the offset really moves the projection, so the exact equality on the next line
  // is not a trivial 0 == 0.
  EXPECT_GT(std::abs(free_eval.residuals[0]), 1e-3);
  // EXPECT_EQ demands bit-identical residuals: the constant-pose cost is built with the same qvec
  // and t that the free blocks carry.
  EXPECT_EQ(constant_eval.residuals, free_eval.residuals);
  EXPECT_LT(MaxJacobianError(*free_pose, free_blocks), 1e-6);
  EXPECT_LT(MaxJacobianError(*constant_pose, constant_blocks), 1e-6);
}

TEST_P(CostFunctionsPerModel, RigComposesTheTwoPoses) {
  const int model_id = GetParam();
  const std::vector<double> params = DistortedParams(model_id);
  // The rig pose is camera 1's, the camera-in-rig pose a small motion.
  const testing::SyntheticPose& rig = scene_.poses[1];
  testing::SyntheticPose rel;
  rel.R = Eigen::AngleAxisd(0.1, Eigen::Vector3d(0.3, -1, 0.2).normalized())
              .toRotationMatrix();
  rel.t = Eigen::Vector3d(0.2, 0.05, -0.1);
  testing::SyntheticPose composed;
  // The rig transform applies first and the camera-in-rig transform second: x_cam = rel.R (rig.R X
  // + rig.t) + rel.t.
  composed.R = rel.R * rig.R;
  composed.t = rel.R * rig.t + rel.t;
  const Eigen::Vector3d& X = scene_.points3D[0];
  const Eigen::Vector2d observed =
      ProjectToPixel(model_id, params, composed.ToCamera(X));

  std::unique_ptr<ceres::CostFunction> rig_cost(
      CreateRigBundleAdjustmentCostFunction(model_id, observed));
  std::unique_ptr<ceres::CostFunction> free_pose(
      CreateBundleAdjustmentCostFunction(model_id, observed));
  // Rig block order: rig rotation, rig translation, relative rotation, relative translation,
  // point, then model parameters.
  ASSERT_EQ(
      rig_cost->parameter_block_sizes(),
      std::vector<int32_t>({4, 3, 4, 3, 3, static_cast<int>(params.size())}));

  const Eigen::Vector3d X_off = X + Eigen::Vector3d(-0.04, 0.03, 0.05);
  const Blocks rig_blocks = {ToVector(rig.Qvec()), ToVector(rig.t),
                             ToVector(rel.Qvec()), ToVector(rel.t),
                             ToVector(X_off),      params};
  const Blocks free_blocks = {ToVector(composed.Qvec()), ToVector(composed.t),
                              ToVector(X_off), params};
  const Evaluation rig_eval = Evaluate(*rig_cost, rig_blocks, false);
  const Evaluation free_eval = Evaluate(*free_pose, free_blocks, false);
  EXPECT_TRUE(rig_eval.success);
  EXPECT_NEAR(rig_eval.residuals[0], free_eval.residuals[0], 1e-9);
  EXPECT_NEAR(rig_eval.residuals[1], free_eval.residuals[1], 1e-9);
  EXPECT_LT(MaxJacobianError(*rig_cost, rig_blocks), 1e-6);

  // Restoring the true point, with both poses unchanged, must bring the rig residual back to zero.
  Blocks at_truth = rig_blocks;
  at_truth[4] = ToVector(X);
  const Evaluation truth_eval = Evaluate(*rig_cost, at_truth, false);
  EXPECT_NEAR(truth_eval.residuals[0], 0, 1e-9);
  EXPECT_NEAR(truth_eval.residuals[1], 0, 1e-9);
}

// The three reprojection functors wrapped in automatic differentiation, the
// reference for their chain-rule Jacobians.
struct AutoDiffReference {
  std::unique_ptr<ceres::CostFunction> free_pose;
  std::unique_ptr<ceres::CostFunction> constant_pose;
  std::unique_ptr<ceres::CostFunction> rig;
};

AutoDiffReference MakeAutoDiffReference(const int model_id,
                                        const Eigen::Vector4d& qvec,
                                        const Eigen::Vector3d& tvec,
                                        const Eigen::Vector2d& observed) {
  // CameraModelSwitch turns the runtime id into a tag that carries the model type, so that each
  // functor and its compile-time parameter count kP can be named.
  return CameraModelSwitch(model_id, [&](auto tag) {
    using Model = typename decltype(tag)::Model;
    constexpr int kP = Model::kNumParams;
    AutoDiffReference reference;
    // Two residuals, with block sizes matching the hand-built costs exactly. AutoDiffCostFunction
    // owns the functor it is given by default.
    reference.free_pose.reset(
        new ceres::AutoDiffCostFunction<BundleAdjustmentCostFunction<Model>, 2,
                                        4, 3, 3, kP>(
            new BundleAdjustmentCostFunction<Model>(observed)));
    reference.constant_pose.reset(
        new ceres::AutoDiffCostFunction<
            BundleAdjustmentConstantPoseCostFunction<Model>, 2, 3, kP>(
            new BundleAdjustmentConstantPoseCostFunction<Model>(qvec, tvec,
                                                                observed)));
    reference.rig.reset(
        new ceres::AutoDiffCostFunction<RigBundleAdjustmentCostFunction<Model>,
                                        2, 4, 3, 4, 3, 3, kP>(
            new RigBundleAdjustmentCostFunction<Model>(observed)));
    return reference;
  });
}

// Residuals within 1e-9 px and every Jacobian block within 1e-9 of its
// largest entry; with one block's Jacobian not asked for, the others are
// the same numbers.
void ExpectSameAsAutoDiff(const ceres::CostFunction& cost_function,
                          const ceres::CostFunction& reference,
                          const Blocks& blocks) {
  // Evaluates the cost under test with and without Jacobians, and the reference with Jacobians,
  // all at the same blocks.
  const Evaluation chained = Evaluate(cost_function, blocks, true);
  const Evaluation automatic = Evaluate(reference, blocks, true);
  const Evaluation residuals_only = Evaluate(cost_function, blocks, false);
  ASSERT_TRUE(chained.success);
  for (int r = 0; r < 2; ++r) {
    EXPECT_NEAR(chained.residuals[r], automatic.residuals[r], 1e-9);
    EXPECT_NEAR(residuals_only.residuals[r], automatic.residuals[r], 1e-9);
  }
  for (size_t b = 0; b < blocks.size(); ++b) {
    double scale = 0;
    for (const double value : automatic.jacobians[b]) {
      // The per-block tolerance scales with the block's largest entry. Pixel-scale entries, which
      // carry focals of about 800, are thereby held to a relative rather than an absolute 1e-9.
      scale = std::max(scale, std::abs(value));
    }
    for (size_t i = 0; i < automatic.jacobians[b].size(); ++i) {
      EXPECT_NEAR(chained.jacobians[b][i], automatic.jacobians[b][i],
                  1e-9 * scale)
          << "block " << b << " entry " << i;
    }
  }

  // ceres allows single null entries in the jacobians array. Each block is dropped in turn, and
  // the remaining blocks must be bit-identical to the full evaluation.
  for (size_t skipped = 0; skipped < blocks.size(); ++skipped) {
    std::vector<const double*> parameters;
    std::vector<std::vector<double>> jacobians;
    std::vector<double*> jacobian_pointers;
    for (size_t b = 0; b < blocks.size(); ++b) {
      parameters.push_back(blocks[b].data());
      // Sized 2 times the block size, since every cost here has two residuals.
      jacobians.emplace_back(2 * blocks[b].size());
    }
    for (size_t b = 0; b < blocks.size(); ++b) {
      jacobian_pointers.push_back(b == skipped ? nullptr : jacobians[b].data());
    }
    double residuals[2];
    cost_function.Evaluate(parameters.data(), residuals,
                           jacobian_pointers.data());
    for (size_t b = 0; b < blocks.size(); ++b) {
      if (b != skipped) {
        EXPECT_EQ(jacobians[b], chained.jacobians[b]) << "block " << b;
      }
    }
  }
}

TEST_P(CostFunctionsPerModel, ChainRuleJacobiansEqualAutomaticDifferentiation) {
  const int model_id = GetParam();
  // FixedRandomSeed is optional and falls back to 1. Adding the model id gives each model its own
  // random stream.
  std::mt19937 rng(FixedRandomSeed().value_or(1) + model_id);
  std::uniform_real_distribution<double> unit(-1, 1);
  for (int draw = 0; draw < 20; ++draw) {
    std::vector<double> params = DistortedParams(model_id);
    for (double& value : params) {
      // Each parameter is perturbed by up to ±10% per draw, so the Jacobians are checked away from
      // the symmetric defaults.
      value *= 1 + 0.1 * unit(rng);
    }
    // Unit quaternions as the solver keeps them, and (every fourth draw) a
    // scaled one: the Jacobian is that of the formula as written.
    const double scale = draw % 4 == 3 ? 1.3 : 1.0;
    const Eigen::Vector4d qvec =
        scale * QuaternionToQvec(
                    Eigen::Quaterniond(testing::RandomRotation(&rng, 3.0)));
    const Eigen::Vector4d rel_qvec = QuaternionToQvec(
        Eigen::Quaterniond(testing::RandomRotation(&rng, 0.5)));
    const Eigen::Vector3d tvec(unit(rng), unit(rng), unit(rng));
    const Eigen::Vector3d rel_tvec =
        0.2 * Eigen::Vector3d(unit(rng), unit(rng), unit(rng));
    // A point in front of the free camera, at depth 2 to 10.
    const Eigen::Matrix3d R =
        Eigen::Quaterniond(qvec(0), qvec(1), qvec(2), qvec(3))
            .normalized()
            .toRotationMatrix();
    // The point is drawn in camera coordinates with z = 6 + 4u, u in [-1, 1], and then mapped to
    // world coordinates by inverting x_cam = R X + t.
    const Eigen::Vector3d camera_point(unit(rng), unit(rng), 6 + 4 * unit(rng));
    const Eigen::Vector3d point3D = R.transpose() * (camera_point - tvec);
    // The observation is drawn independently of the projection, so residuals are generally far
    // from zero and exercise the full Jacobian.
    const Eigen::Vector2d observed(500 + 400 * unit(rng),
                                   400 + 300 * unit(rng));

    const AutoDiffReference reference =
        MakeAutoDiffReference(model_id, qvec, tvec, observed);
    std::unique_ptr<ceres::CostFunction> free_pose(
        CreateBundleAdjustmentCostFunction(model_id, observed));
    std::unique_ptr<ceres::CostFunction> constant_pose(
        CreateBundleAdjustmentConstantPoseCostFunction(model_id, qvec, tvec,
                                                       observed));
    std::unique_ptr<ceres::CostFunction> rig(
        CreateRigBundleAdjustmentCostFunction(model_id, observed));
    SCOPED_TRACE("draw " + std::to_string(draw));
    ExpectSameAsAutoDiff(
        *free_pose, *reference.free_pose,
        {ToVector(qvec), ToVector(tvec), ToVector(point3D), params});
    ExpectSameAsAutoDiff(*constant_pose, *reference.constant_pose,
                         {ToVector(point3D), params});
    ExpectSameAsAutoDiff(*rig, *reference.rig,
                         {ToVector(qvec), ToVector(tvec), ToVector(rel_qvec),
                          ToVector(rel_tvec), ToVector(point3D), params});
  }
}

// Ids 0 to 12, one instantiation per model, with test names taken from the model names. 13 is the
// first id outside this range, which UnknownModelIdCreatesNothing relies on.
INSTANTIATE_TEST_SUITE_P(AllModels, CostFunctionsPerModel,
                         ::testing::Range(0, 13),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return CameraModelNameFromId(info.param);
                         });

TEST(CostFunctions, SimplePinholeWorkedExample) {
  std::unique_ptr<ceres::CostFunction> cost(
      BundleAdjustmentCostFunction<SimplePinholeCameraModel>::Create(
          Eigen::Vector2d(58, 61)));
  // Identity pose, point (0.1, 0.2, 1), f = 100 and principal point (50, 40) project to (100 * 0.1
  // + 50, 100 * 0.2 + 40) = (60, 60). Minus the observation (58, 61), that gives residuals (2,
  // -1): projected minus observed.
  const Evaluation evaluation = Evaluate(
      *cost, {{1, 0, 0, 0}, {0, 0, 0}, {0.1, 0.2, 1}, {100, 50, 40}}, false);
  EXPECT_DOUBLE_EQ(evaluation.residuals[0], 2);
  EXPECT_DOUBLE_EQ(evaluation.residuals[1], -1);
}

TEST(CostFunctions, QuaternionIsNotNormalised) {
  // With f = 1 and the principal point at 0, the residuals are X/Z and Y/Z.
  struct Case {
    std::vector<double> qvec;
    std::vector<double> point3D;
    Eigen::Vector2d expected;
  };
  const double s = std::sqrt(0.5);
  // Had the quaternion been normalised, the second case would be the same rotation as the third
  // and would give (0, 0) rather than (0, -0.5).
  const Case kCases[] = {
      {{2, 0, 0, 0}, {0.3, -0.2, 2}, {0.15, -0.1}},
      {{1, 1, 0, 0}, {0, 1, 0}, {0, -0.5}},   // (0, 1, 0) -> (0, -1, 2)
      {{s, s, 0, 0}, {0.5, 1, 0}, {0.5, 0}},  // (0, 1, 0) -> (0, 0, 1)
  };
  std::unique_ptr<ceres::CostFunction> cost(CreateBundleAdjustmentCostFunction(
      SimplePinholeCameraModel::kModelId, Eigen::Vector2d::Zero()));
  for (const Case& c : kCases) {
    const Evaluation evaluation =
        Evaluate(*cost, {c.qvec, {0, 0, 0}, c.point3D, {1, 0, 0}}, false);
    EXPECT_NEAR(evaluation.residuals[0], c.expected.x(), 1e-15);
    EXPECT_NEAR(evaluation.residuals[1], c.expected.y(), 1e-15);
  }
}

TEST(CostFunctions, PointAtDepthZeroGivesNonFiniteResiduals) {
  std::unique_ptr<ceres::CostFunction> cost(CreateBundleAdjustmentCostFunction(
      RadialCameraModel::kModelId, Eigen::Vector2d(10, 10)));
  // With the identity pose and zero translation, point (1, 1, 0) has depth 0, so the perspective
  // division yields non-finite values.
  const Evaluation evaluation = Evaluate(
      *cost, {{1, 0, 0, 0}, {0, 0, 0}, {1, 1, 0}, {100, 50, 40, 0, 0}}, true);
  // Evaluation still reports success here, so callers must check the residuals for finiteness
  // themselves.
  EXPECT_TRUE(evaluation.success);
  EXPECT_FALSE(std::isfinite(evaluation.residuals[0]));
}

TEST(CostFunctions, UnknownModelIdCreatesNothing) {
  // One id just past the last model and one negative id; all three factory functions must throw
  // domain_error for both.
  for (const int bad_id : {13, -1}) {
    EXPECT_THROW(CreateBundleAdjustmentCostFunction(bad_id, {0, 0}),
                 std::domain_error);
    EXPECT_THROW(CreateBundleAdjustmentConstantPoseCostFunction(
                     bad_id, {1, 0, 0, 0}, {0, 0, 0}, {0, 0}),
                 std::domain_error);
    EXPECT_THROW(CreateRigBundleAdjustmentCostFunction(bad_id, {0, 0}),
                 std::domain_error);
  }
}

TEST(RelativePoseCostFunction, SquaredSampsonDistanceIsScaleFree) {
  struct Case {
    Eigen::Vector2d x2;
    std::vector<double> qvec;
    std::vector<double> tvec;
    double expected;
  };
  const Case kCases[] = {
      {{0.5, 0}, {1, 0, 0, 0}, {1, 0, 0}, 0},
      {{0.5, 0.2}, {1, 0, 0, 0}, {1, 0, 0}, 0.02},
      {{0.5, 0.2}, {1, 0, 0, 0}, {3, 0, 0}, 0.02},
      {{0.5, 0.2}, {2, 0, 0, 0}, {1, 0, 0}, 0.02},
  };
  for (const Case& c : kCases) {
    std::unique_ptr<ceres::CostFunction> cost(
        RelativePoseCostFunction::Create(Eigen::Vector2d(0, 0), c.x2));
    ASSERT_EQ(cost->parameter_block_sizes(), std::vector<int32_t>({4, 3}));
    const Evaluation evaluation = Evaluate(*cost, {c.qvec, c.tvec}, false);
    EXPECT_TRUE(evaluation.success);
    // A single residual: the squared distance itself, not its root.
    EXPECT_NEAR(evaluation.residuals[0], c.expected, 1e-15);
  }
}

TEST(RelativePoseCostFunction, ZeroOnTrueCorrespondencesAndDifferentiable) {
  testing::SyntheticSceneOptions options;
  options.num_points = 5;
  const testing::SyntheticScene scene = testing::MakeSyntheticScene(options);
  // Relative pose of camera 1 with respect to camera 0.
  const Eigen::Matrix3d R = scene.poses[1].R * scene.poses[0].R.transpose();
  // With x_c = R_c X + t_c, this maps camera-0 coordinates into camera 1: x1 = R x0 + t.
  const Eigen::Vector3d t = scene.poses[1].t - R * scene.poses[0].t;
  const std::vector<double> qvec =
      ToVector(QuaternionToQvec(Eigen::Quaterniond(R)));
  const Eigen::Vector4d q_off = QuaternionToQvec(
      Eigen::Quaterniond(Eigen::AngleAxisd(0.05, Eigen::Vector3d::UnitY()) *
                         Eigen::Quaterniond(R)));
  for (int i = 0; i < options.num_points; ++i) {
    std::unique_ptr<ceres::CostFunction> cost(RelativePoseCostFunction::Create(
        scene.normalized[0][i], scene.normalized[1][i]));
    EXPECT_NEAR(Evaluate(*cost, {qvec, ToVector(t)}, false).residuals[0], 0,
                1e-20);
    // Both the rotation, turned 0.05 rad further about Y, and the translation are moved away from
    // the truth, so the residual is strictly positive there.
    const Blocks off = {ToVector(q_off),
                        ToVector(t + Eigen::Vector3d(0, 0.1, 0))};
    EXPECT_GT(Evaluate(*cost, off, false).residuals[0], 0);
    EXPECT_LT(MaxJacobianError(*cost, off), 1e-6);
  }
}

}  // namespace
}  // namespace zephal
