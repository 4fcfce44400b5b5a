/*
 * Tests SimilarityTransform and SimilarityTransformEstimator against seeded random similarities
 * and synthetic scene points. The helpers build a transform from a seed and a scale, draw points
 * from a synthetic scene, and apply a transform to a copy of a point list. The tests cover the
 * identity and the part accessors, unscaled translation, a camera keeping its view under
 * TransformPose, and exact recovery for several scales and point counts. They also cover a proper
 * rotation from mirrored points, the squared-distance residual, unusable models from degenerate
 * input, and LO-RANSAC with outliers or with too few pairs.
 */
#include "estimators/similarity_transform.h"

#include <gtest/gtest.h>

#include <Eigen/Geometry>
#include <random>

#include "estimators/pose.h"
#include "optim/loransac.h"
#include "testing/synthetic_scene.h"

namespace zephal {
namespace {

using testing::MakeSyntheticScene;
using testing::RandomRotation;
using testing::SyntheticScene;
using testing::SyntheticSceneOptions;

// A similarity with a sizeable rotation, scale and translation.
SimilarityTransform RandomSimilarity(unsigned int seed, double scale) {
  std::mt19937 rng(seed);
  const Eigen::Matrix3d R = RandomRotation(&rng, 2.5);
  std::uniform_real_distribution<double> offset(-10.0, 10.0);
  return SimilarityTransform(
      scale, QuaternionFromRotationMatrix(R),
      Eigen::Vector3d(offset(rng), offset(rng), offset(rng)));
}

std::vector<Eigen::Vector3d> ScenePoints(int num_points, unsigned int seed) {
  SyntheticSceneOptions options;
  options.num_points = num_points;
  options.seed = seed;
  return MakeSyntheticScene(options).points3D;
}

std::vector<Eigen::Vector3d> Transformed(const SimilarityTransform& transform,
                                         std::vector<Eigen::Vector3d> points) {
  for (Eigen::Vector3d& point : points) transform.TransformPoint(&point);
  return points;
}

TEST(SimilarityTransform, DefaultIsIdentity) {
  const SimilarityTransform identity;
  EXPECT_EQ(identity.Matrix(), Eigen::Matrix4d::Identity());
  EXPECT_EQ(identity.Scale(), 1.0);
  // The identity rotation comes back as the quaternion (1, 0, 0, 0), w first.
  EXPECT_EQ(identity.Rotation(), Eigen::Vector4d(1, 0, 0, 0));
  EXPECT_EQ(identity.Translation(), Eigen::Vector3d::Zero());
  Eigen::Vector3d point(1.5, -2, 3);
  identity.TransformPoint(&point);
  EXPECT_EQ(point, Eigen::Vector3d(1.5, -2, 3));
}

TEST(SimilarityTransform, TranslationIsNotScaled) {
  const SimilarityTransform transform(2, Eigen::Vector4d(1, 0, 0, 0),
                                      Eigen::Vector3d(1, 2, 3));
  EXPECT_DOUBLE_EQ(transform.Scale(), 2);
  EXPECT_EQ(transform.Translation(), Eigen::Vector3d(1, 2, 3));
  EXPECT_EQ(transform.Matrix().row(3), Eigen::RowVector4d(0, 0, 0, 1));

  Eigen::Vector3d point(1, 0, 0);
  transform.TransformPoint(&point);
  // (1, 0, 0) maps to 2·(1, 0, 0) + (1, 2, 3) = (3, 2, 3), and the inverse brings it back.
  EXPECT_TRUE(point.isApprox(Eigen::Vector3d(3, 2, 3), 1e-15));
  transform.Inverse().TransformPoint(&point);
  EXPECT_TRUE(point.isApprox(Eigen::Vector3d(1, 0, 0), 1e-15));
}

TEST(SimilarityTransform, TransformPoseMovesTheCameraCentreWithTheScene) {
  const SimilarityTransform transform(2, Eigen::Vector4d(1, 0, 0, 0),
                                      Eigen::Vector3d(1, 2, 3));
  Eigen::Vector4d qvec(1, 0, 0, 0);
  Eigen::Vector3d tvec = Eigen::Vector3d::Zero();
  transform.TransformPose(&qvec, &tvec);
  EXPECT_TRUE(qvec.isApprox(Eigen::Vector4d(1, 0, 0, 0), 1e-15));
  // The new tvec is s·0 − I·(1, 2, 3): the camera centre, at the origin before, moves to (1, 2,
  // 3), where TransformPoint sends the origin.
  EXPECT_TRUE(tvec.isApprox(Eigen::Vector3d(-1, -2, -3), 1e-15));
}

TEST(SimilarityTransform, ZeroQuaternionIsTheIdentityRotation) {
  const SimilarityTransform transform(3, Eigen::Vector4d::Zero(),
                                      Eigen::Vector3d::Zero());
  // A zero quaternion gives R = I, so the matrix is diag(3, 3, 3, 1).
  EXPECT_TRUE(transform.Matrix().isApprox(
      Eigen::Vector4d(3, 3, 3, 1).asDiagonal().toDenseMatrix(), 1e-15));
}

TEST(SimilarityTransform, PartsComeBackFromTheMatrix) {
  std::mt19937 rng(7);
  const Eigen::Vector4d qvec =
      QuaternionFromRotationMatrix(RandomRotation(&rng, 3.0));
  const SimilarityTransform transform(0.25, qvec, Eigen::Vector3d(4, -5, 6));
  EXPECT_NEAR(transform.Scale(), 0.25, 1e-15);
  const Eigen::Vector4d rotation = transform.Rotation();
  // q and -q are the same rotation.
  EXPECT_NEAR(std::abs(rotation.dot(qvec)), 1.0, 1e-12);
  EXPECT_EQ(transform.Translation(), Eigen::Vector3d(4, -5, 6));

  const Eigen::Matrix4d product =
      transform.Matrix() * transform.Inverse().Matrix();
  EXPECT_TRUE(product.isApprox(Eigen::Matrix4d::Identity(), 1e-12));
}

// A camera moved with its scene sees every point along the same ray, at the
// depth multiplied by the scale.
TEST(SimilarityTransform, TransformedCameraKeepsItsViewOfTheScene) {
  SyntheticSceneOptions options;
  options.num_cameras = 3;
  options.num_points = 20;
  const SyntheticScene scene = MakeSyntheticScene(options);
  const double kScale = 3.5;
  const SimilarityTransform transform = RandomSimilarity(11, kScale);

  for (const testing::SyntheticPose& pose : scene.poses) {
    Eigen::Vector4d qvec = pose.Qvec();
    Eigen::Vector3d tvec = pose.t;
    transform.TransformPose(&qvec, &tvec);
    // TransformPose must keep a unit quaternion.
    EXPECT_NEAR(qvec.norm(), 1.0, 1e-12);

    Eigen::Vector3d center = pose.Center();
    transform.TransformPoint(&center);
    // The camera centre computed from the new pose must equal the old centre moved by
    // TransformPoint.
    EXPECT_TRUE(CameraCenterFromPose(qvec, tvec).isApprox(center, 1e-12));

    const Eigen::Matrix3d R = RotationMatrixFromQuaternion(qvec);
    for (Eigen::Vector3d point : scene.points3D) {
      // Camera-frame coordinates scale by s because R·Rsᵀ·(s·Rs·X + ts) + s·t − R·Rsᵀ·ts = s·(R·X
      // + t).
      const Eigen::Vector3d expected = kScale * pose.ToCamera(point);
      transform.TransformPoint(&point);
      EXPECT_TRUE((R * point + tvec).isApprox(expected, 1e-12));
    }
  }
}

TEST(SimilarityTransformEstimator, RecoversAnExactSimilarity) {
  struct Case {
    double scale;
    int num_points;
    unsigned int seed;
  };
  // Three points is the minimal sample; the cases run from scale 0.01 to 120 and from 3 to 50
  // points, and the scale tolerance below is relative, 1e-9·s.
  const Case kCases[] = {{1.0, 3, 1}, {0.01, 4, 2}, {7.5, 50, 3}, {120, 10, 4}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.scale);
    const SimilarityTransform truth = RandomSimilarity(c.seed, c.scale);
    const std::vector<Eigen::Vector3d> src = ScenePoints(c.num_points, c.seed);
    const std::vector<Eigen::Vector3d> dst = Transformed(truth, src);

    const std::vector<Eigen::Matrix3x4d> models =
        SimilarityTransformEstimator::Estimate(src, dst);
    ASSERT_EQ(models.size(), 1);
    EXPECT_TRUE(models[0].isApprox(truth.Matrix().topRows<3>(), 1e-9));

    std::vector<double> residuals;
    SimilarityTransformEstimator::Residuals(src, dst, models[0], &residuals);
    ASSERT_EQ(residuals.size(), src.size());
    // Residuals are squared distances, so 1e-16 means about 1e-8 in distance.
    for (const double residual : residuals) EXPECT_LT(residual, 1e-16);

    SimilarityTransform estimated;
    estimated.Estimate(src, dst);
    EXPECT_NEAR(estimated.Scale(), c.scale, 1e-9 * c.scale);
  }
}

TEST(SimilarityTransformEstimator, MirroredPointsStillGiveAProperRotation) {
  const std::vector<Eigen::Vector3d> src = ScenePoints(10, 5);
  std::vector<Eigen::Vector3d> dst = src;
  // Negating x mirrors the points, so the best orthogonal fit is a reflection; the estimator must
  // still return a rotation with determinant +1.
  for (Eigen::Vector3d& point : dst) point.x() = -point.x();
  const Eigen::Matrix3x4d model =
      SimilarityTransformEstimator::Estimate(src, dst)[0];
  const Eigen::Matrix3d rotation =
      model.leftCols<3>() / model.row(0).head<3>().norm();
  EXPECT_NEAR(rotation.determinant(), 1.0, 1e-9);
}

TEST(SimilarityTransformEstimator, ResidualIsTheSquaredDistance) {
  const Eigen::Matrix3x4d identity = Eigen::Matrix3x4d::Identity();
  std::vector<double> residuals;
  SimilarityTransformEstimator::Residuals(
      {Eigen::Vector3d(1, 1, 1), Eigen::Vector3d(0, 0, 0)},
      {Eigen::Vector3d(4, 5, 1), Eigen::Vector3d(0, 0, 0)}, identity,
      &residuals);
  // Identity model: (4, 5, 1) − (1, 1, 1) = (3, 4, 0), with squared norm 25.
  EXPECT_EQ(residuals, std::vector<double>({25.0, 0.0}));
}

// Degenerate input yields models that must not be applied, never
// uninitialised memory.
TEST(SimilarityTransformEstimator, DegenerateInputGivesAnUnusableModel) {
  const std::vector<Eigen::Vector3d> src = ScenePoints(5, 6);
  std::vector<Eigen::Vector3d> with_nan = src;
  with_nan[2].y() = std::numeric_limits<double>::quiet_NaN();
  const std::vector<Eigen::Vector3d> one_place(5, Eigen::Vector3d(1, 2, 3));

  struct Case {
    const char* name;
    std::vector<Eigen::Vector3d> src;
    std::vector<Eigen::Vector3d> dst;
  };
  // Empty and NaN input take the undefined-model branch; one point, or all points in one place,
  // reach Umeyama and must still yield a model that is non-finite or has a scale of zero or less.
  const Case kCases[] = {
      {"no points", {}, {}},
      {"one point", {src[0]}, {src[1]}},
      {"a NaN coordinate", src, with_nan},
      {"all sources in one place", one_place, src},
      {"all targets in one place", src, one_place},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::vector<Eigen::Matrix3x4d> models =
        SimilarityTransformEstimator::Estimate(c.src, c.dst);
    // Estimate returns exactly one model even for degenerate input.
    ASSERT_EQ(models.size(), 1);
    EXPECT_FALSE(IsUsableSimilarity(models[0]));
  }
  EXPECT_TRUE(IsUsableSimilarity(Eigen::Matrix3x4d::Identity()));
}

TEST(SimilarityTransformEstimator, LORANSACIgnoresWrongPairs) {
  const SimilarityTransform truth = RandomSimilarity(8, 4.0);
  const std::vector<Eigen::Vector3d> src = ScenePoints(40, 8);
  std::vector<Eigen::Vector3d> dst = Transformed(truth, src);
  std::vector<char> is_inlier(src.size(), 1);
  // Every fourth pair, indices 0, 4, …, 36, moves by at least √38 ≈ 6.2, so 10 of the 40 pairs are
  // outliers and 30 are inliers.
  for (size_t i = 0; i < src.size(); i += 4) {
    dst[i] += Eigen::Vector3d(5, -3, 2 + i);
    is_inlier[i] = 0;
  }

  RANSACOptions options;
  options.max_error = 1e-3;
  LORANSAC<SimilarityTransformEstimator> ransac(options);
  const auto report = ransac.Estimate(src, dst);
  ASSERT_TRUE(report.succeeded);
  EXPECT_EQ(report.support.inlier_count, 30);
  EXPECT_EQ(report.inlier_mask, is_inlier);
  // With every inlier exact, the returned model matches the truth to 1e-9.
  EXPECT_TRUE(report.model.isApprox(truth.Matrix().topRows<3>(), 1e-9));
}

TEST(SimilarityTransformEstimator, LORANSACNeedsThreePairs) {
  const std::vector<Eigen::Vector3d> two = ScenePoints(2, 9);
  RANSACOptions options;
  options.max_error = 1;
  LORANSAC<SimilarityTransformEstimator> ransac(options);
  // Two pairs are fewer than kSampleSize = 3, and the test expects failure with no trial run.
  const auto report = ransac.Estimate(two, two);
  EXPECT_FALSE(report.succeeded);
  EXPECT_EQ(report.trial_count, 0);
}

TEST(SimilarityTransformEstimatorDeathTest, ListsOfDifferentLengths) {
  const std::vector<Eigen::Vector3d> three = ScenePoints(3, 1);
  const std::vector<Eigen::Vector3d> two(three.begin(), three.begin() + 2);
  // Both static methods CHECK for equal lengths before they touch the data.
  EXPECT_DEATH(SimilarityTransformEstimator::Estimate(three, two),
               "src.size\\(\\) == dst.size\\(\\)");
  std::vector<double> residuals;
  EXPECT_DEATH(SimilarityTransformEstimator::Residuals(
                   three, two, Eigen::Matrix3x4d::Identity(), &residuals),
               "src.size\\(\\) == dst.size\\(\\)");
}

}  // namespace
}  // namespace zephal
