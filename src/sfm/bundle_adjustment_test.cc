#include "sfm/bundle_adjustment.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "base/projection.h"
#include "base/vorn_exception.h"
#include "sfm/termination_checking_callback.h"
#include "testing/synthetic_reconstruction.h"
#include "testing/synthetic_scene.h"

namespace zephal {
namespace {

constexpr int kRadial = 3;

// A model of five images of 200 points with half-pixel noise, one RADIAL
// camera, every point seen by every image unless a test says otherwise.
class BundleAdjusterTest : public ::testing::Test {
 protected:
  // Fresh options: a test that calls it again between its cases starts
  // each from the defaults.
  void SetUp() override {
    options_ = BundleAdjuster::Options();
    options_.print_summary = false;
  }

  void MakeModel(const size_t track_length = 0, const int num_images = 5) {
    testing::SyntheticSceneOptions scene_options;
    scene_options.num_cameras = num_images;
    scene_options.num_points = 200;
    scene_options.baseline = 0.5;
    scene_options.pixel_noise = 0.5;
    scene_ = testing::MakeSyntheticScene(scene_options);
    model_ = testing::MakeSyntheticReconstruction(
        scene_, testing::AllCameraIndices(scene_), track_length);
    Camera& camera = model_.Camera(1);
    camera.ConfigureModel(kRadial, 1000, 1000, 800);
    camera.SetPriorFocalLength(true);
  }

  // Adds camera 2, a copy of camera 1, and gives it to the image.
  void GiveImageASecondCamera(const image_t image_id) {
    Camera camera = model_.Camera(1);
    camera.SetCameraId(2);
    model_.AddCamera(camera);
    model_.Image(image_id).SetCameraId(2);
  }

  // Moves every point, pose and the focal length away from the truth.
  void Perturb() {
    std::mt19937 rng(7);
    std::normal_distribution<double> noise(0.0, 1.0);
    for (const auto& [point3D_id, point3D] : model_.Points3D()) {
      model_.Point3D(point3D_id).XYZ() +=
          0.02 * Eigen::Vector3d(noise(rng), noise(rng), noise(rng));
    }
    for (const auto& [image_id, image] : model_.Images()) {
      model_.Image(image_id).Tvec() +=
          0.01 * Eigen::Vector3d(noise(rng), noise(rng), noise(rng));
      model_.Image(image_id).Qvec() +=
          0.005 * Eigen::Vector4d(0, noise(rng), noise(rng), noise(rng));
    }
    model_.Camera(1).Params()[0] = 1020;
  }

  BundleAdjustmentConfig ConfigOfImages(const std::vector<image_t>& ids) {
    BundleAdjustmentConfig config;
    for (const image_t image_id : ids) {
      config.AddImage(image_id);
    }
    return config;
  }

  double RMSError() const { return testing::RMSReprojectionError(model_); }

  bool Solve(const BundleAdjustmentConfig& config) {
    BundleAdjuster adjuster(options_, config);
    const bool solved = adjuster.Solve(&model_);
    summary_ = adjuster.Summary();
    return solved;
  }

  testing::SyntheticScene scene_;
  Reconstruction model_;
  BundleAdjuster::Options options_;
  ceres::Solver::Summary summary_;
};

TEST_F(BundleAdjusterTest, NegativeLossScaleFailsTheCheck) {
  BundleAdjuster::Options negative;
  negative.loss_function_scale = -1;
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(negative.Check());
  EXPECT_NE(::testing::internal::GetCapturedStderr().find(
                "] Check failed: loss_function_scale >= 0 (-1.000000 vs. 0)"),
            std::string::npos);
  EXPECT_DEATH(BundleAdjuster(negative, BundleAdjustmentConfig()),
               "Check failed: options_.Check\\(\\)");
}

TEST_F(BundleAdjusterTest, LossFunctionByType) {
  BundleAdjuster::Options options;
  double rho[3];
  options.loss_function_type = kTrivialLoss;
  std::unique_ptr<ceres::LossFunction> trivial(CreateLossFunction(options));
  trivial->Evaluate(4.0, rho);
  EXPECT_EQ(rho[0], 4.0);
  options.loss_function_type = kCauchyLoss;
  std::unique_ptr<ceres::LossFunction> cauchy(CreateLossFunction(options));
  cauchy->Evaluate(1.0, rho);
  EXPECT_DOUBLE_EQ(rho[0], std::log(2.0));
  options.loss_function_type = 2;
  EXPECT_EQ(CreateLossFunction(options), nullptr);
}

TEST_F(BundleAdjusterTest, LinearSolverFollowsImageCount) {
  struct Case {
    size_t num_images;
    ceres::LinearSolverType linear_solver;
    ceres::PreconditionerType preconditioner;
  };
  const Case kCases[] = {
      {50, ceres::DENSE_SCHUR, ceres::CLUSTER_JACOBI},
      {51, ceres::SPARSE_SCHUR, ceres::CLUSTER_JACOBI},
      {1000, ceres::SPARSE_SCHUR, ceres::CLUSTER_JACOBI},
      {1001, ceres::ITERATIVE_SCHUR, ceres::SCHUR_JACOBI},
  };
  ceres::Solver::Options solver_options = options_.solver_options;
  solver_options.preconditioner_type = ceres::CLUSTER_JACOBI;
  for (const Case& c : kCases) {
    const ceres::Solver::Options adapted =
        SolverOptionsForImageCount(solver_options, c.num_images);
    EXPECT_EQ(adapted.linear_solver_type, c.linear_solver) << c.num_images;
    EXPECT_EQ(adapted.preconditioner_type, c.preconditioner) << c.num_images;
    EXPECT_EQ(adapted.num_threads, omp_get_max_threads());
  }
  solver_options.num_threads = 3;
  EXPECT_EQ(SolverOptionsForImageCount(solver_options, 10).num_threads, 3);
}

TEST_F(BundleAdjusterTest, ThreadsFollowTheResidualsAndImagesUpToTheirLimit) {
  struct Case {
    int max_threads;
    int num_residuals;
    size_t num_images;
    int min_residuals_per_thread;
    int threads;
  };
  const Case kCases[] = {
      {8, 0, 20, 1000, 1},     {8, 1999, 20, 1000, 1},
      {8, 2000, 20, 1000, 2},  {8, 7999, 20, 1000, 7},
      {8, 8000, 20, 1000, 8},  {8, 90000, 20, 1000, 8},
      {3, 90000, 20, 1000, 3}, {8, 90000, 3, 1000, 3},
      {8, 90000, 0, 1000, 1},  {8, 10, 2, 0, 8},
      {0, 90000, 20, 1000, 1}, {-1, 90000, 20, 1000, 1},
      {1, 90000, 20, 0, 1},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(SolverThreadCount(c.max_threads, c.num_residuals, c.num_images,
                                c.min_residuals_per_thread),
              c.threads)
        << c.max_threads << " " << c.num_residuals << " " << c.num_images << " "
        << c.min_residuals_per_thread;
  }
  BundleAdjuster::Options negative;
  negative.min_residuals_per_thread = -1;
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(negative.Check());
  ::testing::internal::GetCapturedStderr();
}

TEST_F(BundleAdjusterTest, ThreadsOfASharedContextGiveTheOneThreadResult) {
  MakeModel(/*track_length=*/0, /*num_images=*/6);
  Perturb();
  const Reconstruction start = model_;
  BundleAdjustmentConfig config = ConfigOfImages({1, 2, 3, 4, 5, 6});
  config.SetConstantPose(1);
  config.SetConstantTvec(2, {0});
  // Stopped before the steps shrink to the size of rounding, where the
  // order of the sums would decide when a solve ends.
  options_.solver_options.max_num_iterations = 8;

  options_.solver_options.num_threads = 1;
  ASSERT_TRUE(Solve(config));
  ASSERT_EQ(summary_.num_threads_used, 1);
  const Reconstruction one_thread = model_;
  const int one_thread_iterations =
      summary_.num_successful_steps + summary_.num_unsuccessful_steps;

  // Two solves on one context, as the solves of a run share it.
  options_.solver_context.reset(ceres::Context::Create());
  options_.solver_options.num_threads = 4;
  options_.min_residuals_per_thread = 0;
  for (int solve = 0; solve < 2; ++solve) {
    model_ = start;
    ASSERT_TRUE(Solve(config));
    EXPECT_EQ(summary_.num_threads_used, 4);
    // The same steps; rounding may still meet a tolerance one step sooner
    // or later on one side (seen about once in a hundred runs), after moves
    // far below the bounds checked next.
    EXPECT_NEAR(summary_.num_successful_steps + summary_.num_unsuccessful_steps,
                one_thread_iterations, 1);
    // Sums in another order: equal up to rounding, which the iterations
    // carry on (the moves they make are a million times larger).
    EXPECT_NEAR(model_.Camera(1).Params()[0], one_thread.Camera(1).Params()[0],
                1e-5);
    for (const auto& [image_id, image] : model_.Images()) {
      EXPECT_LT((image.Qvec() - one_thread.Image(image_id).Qvec()).norm(),
                1e-8);
      EXPECT_LT((image.Tvec() - one_thread.Image(image_id).Tvec()).norm(),
                1e-8);
    }
    for (const auto& [point3D_id, point3D] : model_.Points3D()) {
      EXPECT_LT((point3D.XYZ() - one_thread.Point3D(point3D_id).XYZ()).norm(),
                1e-8);
    }
  }
}

TEST_F(BundleAdjusterTest, WithoutResidualsOnlyQuaternionsAreNormalised) {
  MakeModel();
  // Images 1 and 2 lose their points; image 3 stays outside.
  for (const point3D_t point3D_id : model_.Point3DIds()) {
    model_.DeletePoint3D(point3D_id);
  }
  model_.Image(1).Qvec() *= 2;
  model_.Image(3).Qvec() *= 2;
  const Eigen::Vector3d tvec = model_.Image(1).Tvec();
  const std::vector<double> params = model_.Camera(1).Params();

  options_.print_summary = true;
  ::testing::internal::CaptureStdout();
  EXPECT_FALSE(Solve(ConfigOfImages({1, 2})));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_NEAR(model_.Image(1).Qvec().norm(), 1.0, 1e-15);
  EXPECT_NEAR(model_.Image(3).Qvec().norm(), 2.0, 1e-15);
  EXPECT_EQ(model_.Image(1).Tvec(), tvec);
  EXPECT_EQ(model_.Camera(1).Params(), params);
}

TEST_F(BundleAdjusterTest, SecondSolveIsFatal) {
  MakeModel();
  BundleAdjuster adjuster(options_, ConfigOfImages({1, 2}));
  ASSERT_TRUE(adjuster.Solve(&model_));
  EXPECT_DEATH(adjuster.Solve(&model_),
               "Check failed: !problem_ Cannot use the same BundleAdjuster "
               "multiple times");
  EXPECT_DEATH(
      BundleAdjuster(options_, BundleAdjustmentConfig()).Solve(nullptr),
      "'reconstruction' Must be non NULL");
}

TEST_F(BundleAdjusterTest, PerturbedModelReturnsToNoiseLevelWithinBounds) {
  MakeModel();
  Perturb();
  // A tight focal interval around an initial focal length of 990:
  // [990 / 1.005, 994.95], so the truth (1000) lies outside it.
  model_.Camera(1).ConfigureModel(kRadial, 990, 1000, 800);
  model_.Camera(1).Params()[0] = 992;
  options_.camera_bounds.focal_length_ratio = 1.005;
  BundleAdjustmentConfig config = ConfigOfImages({1, 2, 3, 4, 5});
  config.SetConstantPose(1);
  config.SetConstantTvec(2, {0});
  const double error_before = RMSError();
  ASSERT_TRUE(Solve(config));
  EXPECT_LE(model_.Camera(1).Params()[0], 990 * 1.005 + 1e-9);
  EXPECT_GE(model_.Camera(1).Params()[0], 990 / 1.005 - 1e-9);
  EXPECT_LT(RMSError(), error_before);

  // Without the bound the same model comes down to the noise (0.5 px per
  // axis, so about 0.7 px in the plane).
  SetUp();
  MakeModel();
  Perturb();
  const double perturbed_error = RMSError();
  ASSERT_GT(perturbed_error, 5.0);
  ASSERT_TRUE(Solve(config));
  EXPECT_EQ(summary_.linear_solver_type_used, ceres::DENSE_SCHUR);
  EXPECT_LT(RMSError(), 0.75);
  EXPECT_NEAR(model_.Camera(1).Params()[0], 1000, 5);
  EXPECT_NEAR(model_.Image(1).Qvec().norm(), 1.0, 1e-12);
  EXPECT_NEAR(model_.Image(3).Qvec().norm(), 1.0, 1e-12);
}

TEST_F(BundleAdjusterTest, HeldPartsStayWhereTheyAre) {
  MakeModel();
  Perturb();
  BundleAdjustmentConfig config = ConfigOfImages({1, 2, 3, 4, 5});
  config.SetConstantPose(1);
  config.SetConstantTvec(2, {0});
  config.AddConstantPoint(5);
  const Image image1 = model_.Image(1);
  const Image image2 = model_.Image(2);
  const Eigen::Vector3d point5 = model_.Point3D(5).XYZ();
  const Camera camera = model_.Camera(1);
  ASSERT_TRUE(Solve(config));

  EXPECT_EQ(model_.Image(1).Tvec(), image1.Tvec());
  EXPECT_NEAR((model_.Image(1).Qvec() - image1.Qvec().normalized()).norm(), 0,
              1e-15);
  // Only x of image 2's translation is held.
  EXPECT_EQ(model_.Image(2).Tvec().x(), image2.Tvec().x());
  EXPECT_NE(model_.Image(2).Tvec().y(), image2.Tvec().y());
  EXPECT_NE(model_.Image(2).Tvec().z(), image2.Tvec().z());
  EXPECT_NE(model_.Image(2).Qvec(), image2.Qvec().normalized());
  EXPECT_EQ(model_.Point3D(5).XYZ(), point5);
  // The default options refine the focal length and the extra parameters
  // and hold the principal point.
  const std::vector<double>& params = model_.Camera(1).Params();
  EXPECT_NE(params[0], camera.Params()[0]);
  EXPECT_EQ(params[1], camera.Params()[1]);
  EXPECT_EQ(params[2], camera.Params()[2]);
  EXPECT_NE(params[3], camera.Params()[3]);
  EXPECT_NE(params[4], camera.Params()[4]);
}

TEST_F(BundleAdjusterTest, PrincipalPointMovesOnlyWhenRefined) {
  for (const bool refined : {false, true}) {
    SCOPED_TRACE(refined);
    SetUp();
    MakeModel();
    Perturb();
    model_.Camera(1).SetPrincipalPointX(510);
    options_.refine_principal_point = refined;
    BundleAdjustmentConfig config = ConfigOfImages({1, 2, 3, 4, 5});
    config.SetConstantPose(1);
    config.SetConstantTvec(2, {0});
    ASSERT_TRUE(Solve(config));
    EXPECT_EQ(model_.Camera(1).PrincipalPointX() != 510, refined);
    EXPECT_NE(model_.Camera(1).Params()[0], 1020);
  }
}

TEST_F(BundleAdjusterTest, NothingToRefineHoldsEveryCameraWithoutBounds) {
  MakeModel();
  Perturb();
  options_.refine_focal_length = false;
  options_.refine_principal_point = false;
  options_.refine_extra_params = false;
  BundleAdjustmentConfig config = ConfigOfImages({1, 2, 3, 4, 5});
  config.SetConstantPose(1);
  config.SetConstantTvec(2, {0});
  const std::vector<double> params = model_.Camera(1).Params();
  const double error_before = RMSError();
  ASSERT_TRUE(Solve(config));
  // The camera stays as it is; poses and points are still refined.
  EXPECT_EQ(model_.Camera(1).Params(), params);
  EXPECT_LT(RMSError(), error_before);
}

TEST_F(BundleAdjusterTest, OutsideImagesAddConstantPosesAndCameras) {
  MakeModel();
  Perturb();
  // Image 4 has a camera of its own; image 5 shares camera 1 with the config
  // images.
  GiveImageASecondCamera(4);
  model_.Camera(2).Params()[0] = 1030;
  BundleAdjustmentConfig config = ConfigOfImages({1, 2, 3});
  config.SetConstantPose(1);
  config.SetConstantTvec(2, {0});
  config.AddVariablePoint(1);
  const Image image4 = model_.Image(4);
  const Image image5 = model_.Image(5);
  const std::vector<double> camera2 = model_.Camera(2).Params();
  const Eigen::Vector3d point2 = model_.Point3D(2).XYZ();
  const Eigen::Vector3d point1 = model_.Point3D(1).XYZ();
  ASSERT_TRUE(Solve(config));

  // Point 1 brings in its observations in images 4 and 5.
  EXPECT_EQ(summary_.num_residual_blocks, 3 * 200 + 2);
  EXPECT_EQ(model_.Image(4).Qvec(), image4.Qvec());
  EXPECT_EQ(model_.Image(4).Tvec(), image4.Tvec());
  EXPECT_EQ(model_.Image(5).Tvec(), image5.Tvec());
  EXPECT_EQ(model_.Camera(2).Params(), camera2);
  EXPECT_NE(model_.Camera(1).Params()[0], 1020);
  EXPECT_NE(model_.Point3D(1).XYZ(), point1);
  // Point 2 entered only through the config images and has observations
  // outside: it is held.
  EXPECT_EQ(model_.Point3D(2).XYZ(), point2);
}

TEST_F(BundleAdjusterTest, PointsWithObservationsOutsideTheConfigAreHeld) {
  // Point k is seen by images k % 5 + 1 and (k + 1) % 5 + 1.
  MakeModel(2);
  Perturb();
  BundleAdjustmentConfig config = ConfigOfImages({1, 2, 3});
  config.SetConstantPose(1);
  config.SetConstantTvec(2, {0});
  const Reconstruction before = model_;
  ASSERT_TRUE(Solve(config));
  for (const auto& [point3D_id, point3D] : model_.Points3D()) {
    const size_t k = point3D_id - 1;
    const bool inside = k % 5 == 0 || k % 5 == 1;
    const bool seen = k % 5 != 3;
    EXPECT_EQ(point3D.XYZ() != before.Point3D(point3D_id).XYZ(), inside)
        << "point " << point3D_id << (seen ? " seen" : " unseen");
  }
}

TEST_F(BundleAdjusterTest, ReportFollowsTheSolve) {
  MakeModel();
  Perturb();
  options_.print_summary = true;
  BundleAdjustmentConfig config = ConfigOfImages({1, 2, 3, 4, 5});
  config.SetConstantPose(1);
  config.SetConstantTvec(2, {0});
  ::testing::internal::CaptureStdout();
  ASSERT_TRUE(Solve(config));
  const std::string out = ::testing::internal::GetCapturedStdout();
  const std::string expected_start =
      "\nBundle adjustment report\n------------------------\n"
      "    Residuals : " +
      std::to_string(summary_.num_residuals_reduced) + "\n   Parameters : " +
      std::to_string(summary_.num_effective_parameters_reduced) +
      "\n   Iterations : ";
  EXPECT_EQ(out.rfind(expected_start, 0), 0u) << out;
  EXPECT_NE(out.find("\n  Termination : "), std::string::npos) << out;
  EXPECT_NE(out.find("Solver Summary"), std::string::npos);
}

TEST_F(BundleAdjusterTest, ValuesOutsideTheirIntervalsAreNotDragged) {
  // A principal point beyond e = 0.01 and a distortion beyond b = 0.001,
  // both held by the options: Ceres would pull them into their intervals.
  MakeModel();
  Perturb();
  options_.camera_bounds.principal_point_fraction = 0.01;
  options_.camera_bounds.max_extra_param = 0.001;
  options_.refine_extra_params = false;
  model_.Camera(1).SetPrincipalPointX(520);
  model_.Camera(1).Params()[3] = 0.01;
  BundleAdjustmentConfig config = ConfigOfImages({1, 2, 3, 4, 5});
  config.SetConstantPose(1);
  config.SetConstantTvec(2, {0});
  ASSERT_TRUE(Solve(config));
  EXPECT_EQ(model_.Camera(1).PrincipalPointX(), 520);
  EXPECT_EQ(model_.Camera(1).Params()[3], 0.01);

  // e = 0 pins a refined principal point at the centre instead of making
  // Ceres refuse the problem.
  SetUp();
  MakeModel();
  Perturb();
  options_.camera_bounds.principal_point_fraction = 0;
  options_.refine_principal_point = true;
  ASSERT_TRUE(Solve(config));
  EXPECT_NE(summary_.termination_type, ceres::FAILURE);
  EXPECT_EQ(model_.Camera(1).PrincipalPointX(), 500);
  EXPECT_NE(model_.Camera(1).Params()[0], 1020);
}

// The principal point refined within 2% of half the side ([490, 510] in x)
// while the photographs put it elsewhere in x: every observation is moved by
// `true_x` - 500. The adjustment stops on the tolerances of the mapping's
// global adjustments.
class PrincipalPointBoundTest : public BundleAdjusterTest {
 protected:
  void MakeModelWithPrincipalPointX(const double true_x, const double start_x) {
    MakeModel();
    for (const auto& [image_id, image] : model_.Images()) {
      for (point2D_t idx = 0; idx < image.NumPoints2D(); ++idx) {
        model_.Image(image_id).Point2D(idx).XY().x() += true_x - 500;
      }
    }
    Perturb();
    model_.Camera(1).SetPrincipalPointX(start_x);
    options_.refine_principal_point = true;
    options_.camera_bounds.principal_point_fraction = 0.02;
    options_.solver_options.function_tolerance = 1e-6;
    options_.solver_options.gradient_tolerance = 1.0;
  }

  int Iterations() const {
    return summary_.num_successful_steps + summary_.num_unsuccessful_steps;
  }

  // The solves of Ceres behind the summary and their steps: each solve's
  // iterations begin with its start, iteration 0, which the iteration limit
  // does not count (Ceres counts it a successful step).
  int NumSolves() const {
    return static_cast<int>(
        std::count_if(summary_.iterations.begin(), summary_.iterations.end(),
                      [](const ceres::IterationSummary& iteration) {
                        return iteration.iteration == 0;
                      }));
  }
  int NumSteps() const {
    return static_cast<int>(summary_.iterations.size()) - NumSolves();
  }

  BundleAdjustmentConfig Config() {
    BundleAdjustmentConfig config = ConfigOfImages({1, 2, 3, 4, 5});
    config.SetConstantPose(1);
    config.SetConstantTvec(2, {0});
    return config;
  }
};

TEST_F(PrincipalPointBoundTest, HeldOnTheBoundThatThePhotographsPullItBeyond) {
  // Each case against Ceres alone, which keeps the entry inside by cutting
  // each step at the bound: where the photographs pull the entry beyond
  // it, Ceres alone creeps along the bound for more than the holds'
  // iterations and may stop on the function tolerance above their cost.
  // Inside, the holds end where Ceres alone does.
  struct Case {
    double true_x;
    double start_x;
    // NaN: inside, where the truth puts it.
    double end_x;
    // The most iterations with the holds.
    int max_iterations;
    // Ceres alone ends at least this fraction above the holds' cost.
    double alone_cost_above;
  };
  const double kInside = std::nan("");
  const Case kCases[] = {
      {530, 500, 510, 12, 0},
      {470, 500, 490, 12, 0.01},
      // Held on the start's bound, released once the rest has settled.
      {505, 510, kInside, 20, 0},
      // Released from the start's bound, held on the other.
      {530, 490, 510, 40, 0},
  };
  for (const Case& test : kCases) {
    SCOPED_TRACE(std::to_string(test.true_x) + " from " +
                 std::to_string(test.start_x));
    SetUp();
    MakeModelWithPrincipalPointX(test.true_x, test.start_x);
    ASSERT_TRUE(Solve(Config()));
    const int alone_iterations = Iterations();
    const double alone_cost = summary_.final_cost;
    const double alone_x = model_.Camera(1).PrincipalPointX();

    SetUp();
    MakeModelWithPrincipalPointX(test.true_x, test.start_x);
    options_.hold_principal_point_on_bound = true;
    ASSERT_TRUE(Solve(Config()));
    EXPECT_EQ(summary_.termination_type, ceres::CONVERGENCE);
    EXPECT_LE(Iterations(), test.max_iterations);
    EXPECT_LE(summary_.final_cost * (1 + test.alone_cost_above),
              alone_cost * (1 + 1e-6));
    if (std::isnan(test.end_x)) {
      EXPECT_NEAR(model_.Camera(1).PrincipalPointX(), alone_x, 0.1);
      EXPECT_LT(model_.Camera(1).PrincipalPointX(), 510);
    } else {
      EXPECT_EQ(model_.Camera(1).PrincipalPointX(), test.end_x);
      EXPECT_GT(alone_iterations, test.max_iterations);
    }
  }
}

TEST_F(PrincipalPointBoundTest, RestartsShareTheIterationLimit) {
  // Released from the start's bound and held on the other: each change of
  // the holds starts a solve again.
  const auto solve = [this](const int max_num_iterations) {
    SetUp();
    MakeModelWithPrincipalPointX(530, 490);
    options_.hold_principal_point_on_bound = true;
    options_.solver_options.max_num_iterations = max_num_iterations;
    return Solve(Config());
  };
  ASSERT_TRUE(solve(100));
  ASSERT_EQ(summary_.termination_type, ceres::CONVERGENCE);
  ASSERT_GE(NumSolves(), 3);
  const int needed = NumSteps();
  // The report counts the steps of every solve and one start, as the report
  // of a single solve does.
  EXPECT_EQ(Iterations(), needed + 1);
  // Every limit below what the solves need ends them there, within a solve
  // or where one ends on the bound with none left to go on.
  for (int limit = 1; limit < needed; ++limit) {
    SCOPED_TRACE("limit " + std::to_string(limit));
    ASSERT_TRUE(solve(limit));
    EXPECT_EQ(NumSteps(), limit);
    EXPECT_EQ(summary_.termination_type, ceres::NO_CONVERGENCE);
  }
}

TEST_F(BundleAdjusterTest, FailedSolveReturnsFalse) {
  MakeModel();
  // A point in image 1's projection centre (the origin) has no finite
  // projection.
  ASSERT_EQ(model_.Image(1).Tvec(), Eigen::Vector3d::Zero());
  model_.Point3D(1).XYZ() = Eigen::Vector3d::Zero();
  EXPECT_FALSE(Solve(ConfigOfImages({1, 2, 3})));
  EXPECT_EQ(summary_.termination_type, ceres::FAILURE);
}

// Advances the fake clock by `ms_per_iteration` before every iteration and
// sends the stop request at `stop_iteration`.
class StopAtIteration : public ceres::IterationCallback {
 public:
  StopAtIteration(uint32_t* now, bool* stop_sent, int stop_iteration,
                  uint32_t ms_per_iteration)
      : now_(now),
        stop_sent_(stop_sent),
        stop_iteration_(stop_iteration),
        ms_per_iteration_(ms_per_iteration) {}

  ceres::CallbackReturnType operator()(
      const ceres::IterationSummary& summary) override {
    *now_ += ms_per_iteration_;
    if (summary.iteration == stop_iteration_) {
      *stop_sent_ = true;
      stop_tick_ = *now_;
    }
    last_iteration_ = summary.iteration;
    last_tick_ = *now_;
    return ceres::SOLVER_CONTINUE;
  }

  int last_iteration_ = -1;
  uint32_t stop_tick_ = 0;
  uint32_t last_tick_ = 0;

 private:
  uint32_t* now_;
  bool* stop_sent_;
  int stop_iteration_;
  uint32_t ms_per_iteration_;
};

TEST_F(BundleAdjusterTest, StopRequestEndsTheSolveWithinASecond) {
  MakeModel();
  Perturb();
  uint32_t now = 0;
  bool stop_sent = false;
  int num_reads = 0;
  options_.stop_poll = std::make_shared<StopPoll>(
      [&] {
        ++num_reads;
        return stop_sent ? kStopPollStopRequest : kStopPollNothing;
      },
      [&] { return now; });
  StopAtIteration clock(&now, &stop_sent, 4, 300);
  options_.print_summary = true;
  options_.solver_options.max_num_iterations = 1000;
  options_.solver_options.callbacks.push_back(&clock);
  BundleAdjustmentConfig config = ConfigOfImages({1, 2, 3, 4, 5});
  config.SetConstantPose(1);
  config.SetConstantTvec(2, {0});

  ::testing::internal::CaptureStdout();
  EXPECT_THROW(Solve(config), VornException);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_GT(clock.last_iteration_, 4);
  EXPECT_LE(clock.last_tick_ - clock.stop_tick_, 1000u + 300u);
  // One read per 1200 ms of the clock (every fourth iteration).
  EXPECT_EQ(num_reads, static_cast<int>(clock.last_tick_ / 1200));
}

}  // namespace
}  // namespace zephal
