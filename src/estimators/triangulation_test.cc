#include "estimators/triangulation.h"

#include <gtest/gtest.h>

#include <cmath>

namespace zephal {
namespace {

TEST(TriangulationAngle, LawOfCosinesFoldedToAcuteAngles) {
  struct Case {
    Eigen::Vector3d center1, center2, point;
    double angle;
    double tolerance;
  };
  const Eigen::Vector3d left(-1, 0, 0);
  const Eigen::Vector3d right(1, 0, 0);
  const Case kCases[] = {
      {left, right, {0, 0, 1}, M_PI / 2, 1e-12},
      // acos(-0.6) is obtuse; its supplement is returned.
      {left, right, {0, 0, 0.5}, M_PI - std::acos(-0.6), 1e-12},
      {left, right, {0, 0, 1000}, 0.002, 1e-6},
      {left, right, left, 0, 0},
      {left, left, {0, 0, 1}, 0, 0},
  };
  for (const Case& c : kCases) {
    EXPECT_NEAR(TriangulationAngle(c.center1, c.center2, c.point), c.angle,
                c.tolerance)
        << c.point.transpose();
  }
}

TEST(TriangulationAngles, OnePerPointFromTheProjectionCentres) {
  Eigen::Matrix3x4d P1, P2;
  P1 << Eigen::Matrix3d::Identity(), Eigen::Vector3d(1, 0, 0);
  P2 << Eigen::Matrix3d::Identity(), Eigen::Vector3d(-1, 0, 0);
  const std::vector<double> angles =
      TriangulationAngles(P1, P2, {{0, 0, 1}, {0, 0, 0.5}});
  ASSERT_EQ(angles.size(), 2);
  EXPECT_NEAR(angles[0], M_PI / 2, 1e-12);
  EXPECT_NEAR(angles[1], M_PI - std::acos(-0.6), 1e-12);
  EXPECT_TRUE(TriangulationAngles(P1, P2, {}).empty());
}

}  // namespace
}  // namespace zephal
