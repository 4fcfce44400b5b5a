/*
 * Tests the quaternion and pose helpers of estimators/pose.h, whose quaternions are (w, x, y, z)
 * vectors as QuarterTurn builds them. The checks cover normalisation, including the zero vector
 * and entries of extreme magnitude; round trips through rotation matrices on seeded random
 * rotations; product order; the skew matrix; both Euler angle conventions; weighted averaging; and
 * rotations between vectors. A fixture with two random poses checks that relative, composed,
 * inverse, interpolated and baseline results agree with one another.
 */
#include "estimators/pose.h"

#include <gtest/gtest.h>

#include <Eigen/Geometry>
#include <cmath>
#include <limits>
#include <random>

#include "testing/random_rotation.h"

namespace zephal {
namespace {

const double kPi = 3.141592653589793;

// Example: the quarter turn about z gives about (0.7071, 0, 0, 0.7071), the cosine and sine of 45
// degrees.
Eigen::Vector4d QuarterTurn(const Eigen::Vector3d& axis) {
  const Eigen::Quaterniond q(Eigen::AngleAxisd(kPi / 2, axis));
  return Eigen::Vector4d(q.w(), q.x(), q.y(), q.z());
}

TEST(Pose, NormalizeQuaternionKeepsSignAndTreatsZeroAsIdentity) {
  struct Case {
    Eigen::Vector4d input;
    Eigen::Vector4d expected;
  };
  // Zero maps to identity instead of dividing by zero, and the sign of w is kept: (-1, 0, 0, 0) is
  // not flipped. For (0, 3, 0, 4) the norm is 5, giving (0, 0.6, 0, 0.8).
  const Case kCases[] = {
      {{0, 0, 0, 0}, {1, 0, 0, 0}},
      {{2, 0, 0, 0}, {1, 0, 0, 0}},
      {{-1, 0, 0, 0}, {-1, 0, 0, 0}},
      {{0, 3, 0, 4}, {0, 0.6, 0, 0.8}},
      // Entries whose squares overflow or vanish.
      {{0, 3e200, 0, 4e200}, {0, 0.6, 0, 0.8}},
      {{1e-200, 0, 0, 0}, {1, 0, 0, 0}},
      {{0, -3e-200, 4e-200, 0}, {0, -0.6, 0.8, 0}},
  };
  for (const Case& c : kCases) {
    EXPECT_TRUE(NormalizeQuaternion(c.input).isApprox(c.expected, 1e-15))
        << c.input.transpose();
  }
  // The zero quaternion also behaves as identity when building a matrix and when rotating a point.
  EXPECT_TRUE(RotationMatrixFromQuaternion(Eigen::Vector4d::Zero())
                  .isApprox(Eigen::Matrix3d::Identity()));
  EXPECT_TRUE(
      RotatePointByQuaternion(Eigen::Vector4d::Zero(), Eigen::Vector3d(1, 2, 3))
          .isApprox(Eigen::Vector3d(1, 2, 3)));
}

TEST(Pose, QuaternionAndRotationMatrixRoundTrip) {
  // A fixed seed makes the 100 rotations the same on every run.
  std::mt19937 rng(7);
  for (int i = 0; i < 100; ++i) {
    const Eigen::Matrix3d R = testing::RandomRotation(&rng, kPi);
    const Eigen::Vector4d qvec = QuaternionFromRotationMatrix(R);
    EXPECT_NEAR(qvec.norm(), 1, 1e-12);
    EXPECT_TRUE(RotationMatrixFromQuaternion(qvec).isApprox(R, 1e-12));
    // A scaled quaternion stands for the same rotation.
    EXPECT_TRUE(RotationMatrixFromQuaternion(3 * qvec).isApprox(R, 1e-12));
    const Eigen::Vector3d p(0.3, -2, 5);
    EXPECT_TRUE(RotatePointByQuaternion(qvec, p).isApprox(R * p, 1e-12));
    // The inverse quaternion must give the transpose, which is the inverse rotation.
    EXPECT_TRUE(RotationMatrixFromQuaternion(InverseQuaternion(qvec))
                    .isApprox(R.transpose(), 1e-12));
  }
}

TEST(Pose, MultiplyQuaternionsAppliesFirstArgumentFirst) {
  const Eigen::Vector4d about_z = QuarterTurn(Eigen::Vector3d::UnitZ());
  const Eigen::Vector4d about_x = QuarterTurn(Eigen::Vector3d::UnitX());
  // Trace: about_z turns x into y, and about_x then turns y into z. So the product, applying
  // about_z first, sends x to z and equals the matrix Rx·Rz.
  const Eigen::Vector4d product = MultiplyQuaternions(about_z, about_x);
  EXPECT_TRUE(RotatePointByQuaternion(product, Eigen::Vector3d::UnitX())
                  .isApprox(Eigen::Vector3d::UnitZ(), 1e-12));
  EXPECT_TRUE(RotationMatrixFromQuaternion(product).isApprox(
      RotationMatrixFromQuaternion(about_x) *
          RotationMatrixFromQuaternion(about_z),
      1e-12));
  // Inputs of norm 2 and 5 still give a unit product, so the result is normalised.
  EXPECT_NEAR(MultiplyQuaternions(2 * about_z, 5 * about_x).norm(), 1, 1e-15);
}

TEST(Pose, SkewSymmetricMatrixIsTheCrossProduct) {
  const Eigen::Vector3d v(1, -2, 3);
  const Eigen::Vector3d u(0.5, 4, -1);
  EXPECT_TRUE((SkewSymmetricMatrix(v) * u).isApprox(v.cross(u)));
}

TEST(Pose, EulerAngles) {
  const auto Rx = [](double a) {
    return Eigen::AngleAxisd(a, Eigen::Vector3d::UnitX()).toRotationMatrix();
  };
  const auto Ry = [](double a) {
    return Eigen::AngleAxisd(a, Eigen::Vector3d::UnitY()).toRotationMatrix();
  };
  const auto Rz = [](double a) {
    return Eigen::AngleAxisd(a, Eigen::Vector3d::UnitZ()).toRotationMatrix();
  };
  double rx, ry, rz;
  // Angles are recovered exactly from a matrix built as Rx·Ry·Rz.
  EulerAnglesFromRotationMatrix(Rx(0.3) * Ry(-0.2) * Rz(0.5), &rx, &ry, &rz);
  EXPECT_NEAR(rx, 0.3, 1e-12);
  EXPECT_NEAR(ry, -0.2, 1e-12);
  EXPECT_NEAR(rz, 0.5, 1e-12);

  // RotationMatrixFromEulerAngles composes in the opposite order, Rz·Ry·Rx. Extracting with the
  // first convention therefore gives different angles, so the two functions are not inverses.
  const Eigen::Matrix3d R = RotationMatrixFromEulerAngles(0.3, -0.2, 0.5);
  EXPECT_TRUE(R.isApprox(Rz(0.5) * Ry(-0.2) * Rx(0.3), 1e-12));
  EulerAnglesFromRotationMatrix(R, &rx, &ry, &rz);
  EXPECT_NEAR(rx, 0.358, 1e-3);
  EXPECT_NEAR(ry, -0.025, 1e-3);
  EXPECT_NEAR(rz, 0.535, 1e-3);

  // Entry (0, 2) just above 1 is outside the range of any rotation matrix entry; the test expects
  // ry to come out exactly 0.
  Eigen::Matrix3d beyond = Eigen::Matrix3d::Identity();
  beyond(0, 2) = 1 + 1e-9;
  EulerAnglesFromRotationMatrix(beyond, &rx, &ry, &rz);
  EXPECT_EQ(ry, 0);
}

TEST(Pose, AverageQuaternions) {
  const Eigen::Vector4d q = QuarterTurn(Eigen::Vector3d(1, 2, 3).normalized());
  // A single quaternion comes back untouched, whatever its weight.
  EXPECT_EQ(AverageQuaternions({2 * q}, {0}), 2 * q);
  EXPECT_EQ(AverageQuaternions({2 * q}, {-1}), 2 * q);

  // q and -q stand for the same rotation, so the mean must equal q up to sign.
  const Eigen::Vector4d opposite_signs = AverageQuaternions({q, -q}, {1, 1});
  EXPECT_NEAR(std::abs(opposite_signs.dot(q)), 1, 1e-12);

  // Two rotations about one axis average to the rotation by the weighted
  // mean angle (exactly so for equal weights).
  const Eigen::Vector3d axis = Eigen::Vector3d(0, 1, 1).normalized();
  const auto about_axis = [&](double angle) {
    const Eigen::Quaterniond r(Eigen::AngleAxisd(angle, axis));
    return Eigen::Vector4d(r.w(), r.x(), r.y(), r.z());
  };
  const Eigen::Vector4d mean =
      AverageQuaternions({about_axis(0.2), about_axis(0.6)}, {1, 1});
  // Angles 0.2 and 0.6 with equal weights average to the rotation by 0.4.
  EXPECT_NEAR(std::abs(mean.dot(about_axis(0.4))), 1, 1e-12);
}

TEST(PoseDeathTest, AverageQuaternionsChecksItsLists) {
  const Eigen::Vector4d q = IdentityQuaternion();
  EXPECT_DEATH(AverageQuaternions({q, q}, {1}),
               "qvecs.size\\(\\) == weights.size\\(\\)");
  EXPECT_DEATH(AverageQuaternions({}, {}), "qvecs.size\\(\\) > 0");
  EXPECT_DEATH(AverageQuaternions({q, q}, {1, 0}), "weights\\[i\\] > 0");
}

TEST(Pose, RotationBetweenUnitVectors) {
  struct Case {
    Eigen::Vector3d from;
    Eigen::Vector3d to;
  };
  // The cases include non-unit inputs and antiparallel pairs, whose cross product is zero; the
  // result is compared against the normalised target.
  const Case kCases[] = {
      {{2, 0, 0}, {0, 3, 0}},    {{1, 0, 0}, {1, 0, 0}},
      {{1, 0, 0}, {-1, 0, 0}},   {{0, 0, 1}, {0, 0, -5}},
      {{1, 2, 3}, {-1, -2, -3}}, {{0.3, -1, 2}, {4, 0.1, 0}},
  };
  for (const Case& c : kCases) {
    const Eigen::Matrix3d R = RotationBetweenUnitVectors(c.from, c.to);
    EXPECT_TRUE(
        (R * R.transpose()).isApprox(Eigen::Matrix3d::Identity(), 1e-12));
    EXPECT_NEAR(R.determinant(), 1, 1e-12);
    EXPECT_TRUE((R * c.from.normalized()).isApprox(c.to.normalized(), 1e-12))
        << c.from.transpose() << " -> " << c.to.transpose();
  }
  // (2, 0, 0) to (0, 3, 0) is the quarter turn about z.
  EXPECT_TRUE(RotationBetweenUnitVectors({2, 0, 0}, {0, 3, 0})
                  .isApprox(RotationMatrixFromQuaternion(
                      QuarterTurn(Eigen::Vector3d::UnitZ()))));
}

TEST(Pose, ProjectionCentres) {
  const Eigen::Vector3d t(1, 2, 3);
  // (2, 0, 0, 0) is a non-unit identity, so the centre is -t = (-1, -2, -3).
  EXPECT_TRUE(CameraCenterFromPose(Eigen::Vector4d(2, 0, 0, 0), t)
                  .isApprox(Eigen::Vector3d(-1, -2, -3)));

  std::mt19937 rng(3);
  const Eigen::Matrix3d R = testing::RandomRotation(&rng, 1.0);
  const Eigen::Vector3d center(4, -1, 0.5);
  Eigen::Matrix3x4d P;
  // Building P = [R | -R·c] makes c the centre that both functions must return.
  P << R, -R * center;
  EXPECT_TRUE(CameraCenterFromProjection(P).isApprox(center, 1e-12));
  EXPECT_TRUE(CameraCenterFromPose(QuaternionFromRotationMatrix(R), -R * center)
                  .isApprox(center, 1e-12));
}

// Two random poses shared by the algebra tests below, with rotation angles from the seeded
// generator and translations from Eigen's Random.
class PoseAlgebra : public ::testing::Test {
 protected:
  void SetUp() override {
    std::mt19937 rng(11);
    for (int k = 0; k < 2; ++k) {
      qvecs_[k] =
          QuaternionFromRotationMatrix(testing::RandomRotation(&rng, 2));
      tvecs_[k] = Eigen::Vector3d::Random();
    }
  }
  Eigen::Vector4d qvecs_[2];
  Eigen::Vector3d tvecs_[2];
};

TEST_F(PoseAlgebra, RelativeComposeAndInverseAgree) {
  Eigen::Vector4d qvec;
  Eigen::Vector3d tvec;
  // The relative pose of a pose to itself is the identity: |w| = 1 and zero translation.
  RelativePose(qvecs_[0], tvecs_[0], qvecs_[0], tvecs_[0], &qvec, &tvec);
  EXPECT_NEAR(std::abs(qvec(0)), 1, 1e-12);
  EXPECT_LT(tvec.norm(), 1e-12);

  Eigen::Vector4d inv_qvec;
  Eigen::Vector3d inv_tvec;
  InversePose(qvecs_[0], tvecs_[0], &inv_qvec, &inv_tvec);
  ComposePoses(qvecs_[0], tvecs_[0], inv_qvec, inv_tvec, &qvec, &tvec);
  EXPECT_NEAR(std::abs(qvec(0)), 1, 1e-12);
  EXPECT_LT(tvec.norm(), 1e-12);

  // Composing pose 1 with the relative pose gives pose 2, and a world point
  // maps the same way through both.
  Eigen::Vector4d qvec12;
  Eigen::Vector3d tvec12;
  RelativePose(qvecs_[0], tvecs_[0], qvecs_[1], tvecs_[1], &qvec12, &tvec12);
  ComposePoses(qvecs_[0], tvecs_[0], qvec12, tvec12, &qvec, &tvec);
  // The comparison is up to sign, because q and -q give the same rotation.
  EXPECT_NEAR(std::abs(qvec.dot(NormalizeQuaternion(qvecs_[1]))), 1, 1e-12);
  EXPECT_TRUE(tvec.isApprox(tvecs_[1], 1e-12));

  // The baseline must equal the second camera centre minus the first.
  EXPECT_TRUE(BaselineFromPoses(qvecs_[0], tvecs_[0], qvecs_[1], tvecs_[1])
                  .isApprox(CameraCenterFromPose(qvecs_[1], tvecs_[1]) -
                            CameraCenterFromPose(qvecs_[0], tvecs_[0])));
}

TEST_F(PoseAlgebra, InterpolatePoseEndsAndShorterArc) {
  Eigen::Vector4d qvec;
  Eigen::Vector3d tvec;
  InterpolatePose(qvecs_[0], tvecs_[0], qvecs_[1], tvecs_[1], 0, &qvec, &tvec);
  EXPECT_TRUE(qvec.isApprox(NormalizeQuaternion(qvecs_[0]), 1e-12));
  EXPECT_TRUE(tvec.isApprox(tvecs_[0], 1e-12));

  // With the second quaternion's sign flipped the dot product is negative
  // and t = 1 returns its negation: the same rotation along the shorter arc.
  const Eigen::Vector4d flipped =
      qvecs_[1].dot(qvecs_[0]) > 0 ? Eigen::Vector4d(-qvecs_[1]) : qvecs_[1];
  InterpolatePose(qvecs_[0], tvecs_[0], flipped, tvecs_[1], 1, &qvec, &tvec);
  EXPECT_TRUE(qvec.isApprox(-NormalizeQuaternion(flipped), 1e-12));
  EXPECT_TRUE(tvec.isApprox(tvecs_[1], 1e-12));

  // t = 2 extrapolates the translation linearly: t0 + 2·(t1 - t0) = 2·t1 - t0.
  InterpolatePose(qvecs_[0], tvecs_[0], qvecs_[0], tvecs_[1], 2, &qvec, &tvec);
  EXPECT_TRUE(tvec.isApprox(2 * tvecs_[1] - tvecs_[0], 1e-12));
}

}  // namespace
}  // namespace zephal
