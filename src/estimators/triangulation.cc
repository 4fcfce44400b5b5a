/*
 * Recovers 3D points from observations in normalised camera coordinates and measures how well the
 * points are constrained. Two-view points come from a 4x4 linear system solved by SVD, optionally
 * after the observations are corrected onto their epipolar lines. Multi-view points come from a
 * summed 4x4 matrix solved by an eigen decomposition. The angle helpers apply the law of cosines
 * to the rays from two centres. The cheirality test triangulates against a camera [I | 0] and
 * keeps only points whose depth lies inside a window in both views.
 */
#include "estimators/triangulation.h"

#include <glog/logging.h>

#include <Eigen/Eigenvalues>
#include <Eigen/Geometry>
#include <Eigen/SVD>
#include <algorithm>
#include <cmath>
#include <limits>

#include "base/projection.h"
#include "estimators/essential_matrix_geometry.h"
#include "estimators/pose.h"

namespace zephal {
namespace {

const double kPi = 3.141592653589793;

// Takes the squared baseline from the caller so that TriangulationAngles computes it once for all
// points. With ray lengths a, b and baseline c, cos = (a² + b² − c²)/(2ab). For example, centres
// (±1,0,0) and the point (0,0,1) give a = b = √2 and c² = 4, so the cosine is 0 and the angle is
// pi/2.
double AngleFromBaseline(const double baseline_squared,
                         const Eigen::Vector3d& proj_center1,
                         const Eigen::Vector3d& proj_center2,
                         const Eigen::Vector3d& point3D) {
  const double ray_length1 = (point3D - proj_center1).norm();
  const double ray_length2 = (point3D - proj_center2).norm();
  const double angle =
      std::abs(std::acos((ray_length1 * ray_length1 +
                          ray_length2 * ray_length2 - baseline_squared) /
                         (2 * ray_length1 * ray_length2)));
  // A point at a centre gives a ray of length zero and hence 0/0. Rounding can also push the
  // cosine just past ±1. Either way acos yields NaN, which is reported as angle 0.
  if (std::isnan(angle)) {
    return 0;
  }
  // Folds an obtuse angle onto its supplement. For example, the point (0,0,0.5) gives cos −0.6,
  // about 2.21 rad, which is returned as about 0.93.
  return std::min(angle, kPi - angle);
}

}  // namespace

Eigen::Vector3d TriangulatePoint(const Eigen::Matrix3x4d& proj_matrix1,
                                 const Eigen::Matrix3x4d& proj_matrix2,
                                 const Eigen::Vector2d& point1,
                                 const Eigen::Vector2d& point2) {
  // An observation (x, y) of P requires x = P₀X / P₂X and y = P₁X / P₂X. Multiplying out gives the
  // rows x·P₂ − P₀ and y·P₂ − P₁, which vanish on the homogeneous point X: four equations in four
  // unknowns, up to scale.
  Eigen::Matrix4d A;
  A.row(0) = point1(0) * proj_matrix1.row(2) - proj_matrix1.row(0);
  A.row(1) = point1(1) * proj_matrix1.row(2) - proj_matrix1.row(1);
  A.row(2) = point2(0) * proj_matrix2.row(2) - proj_matrix2.row(0);
  A.row(3) = point2(1) * proj_matrix2.row(2) - proj_matrix2.row(1);
  if (!A.allFinite()) {
    // The SVD leaves its outputs undefined on non-finite input.
    return Eigen::Vector3d::Constant(std::numeric_limits<double>::quiet_NaN());
  }
  // Only V is needed. Its last column belongs to the smallest singular value and is the
  // least-squares null vector of A. hnormalized then divides by its fourth entry, so the result
  // grows without bound as that entry nears zero.
  const Eigen::JacobiSVD<Eigen::Matrix4d> svd(A, Eigen::ComputeFullV);
  return svd.matrixV().col(3).hnormalized();
}

std::vector<Eigen::Vector3d> TriangulatePoints(
    const Eigen::Matrix3x4d& proj_matrix1,
    const Eigen::Matrix3x4d& proj_matrix2,
    const std::vector<Eigen::Vector2d>& points1,
    const std::vector<Eigen::Vector2d>& points2) {
  // This check aborts in release builds as well, unlike the DCHECK in the unchecked variant.
  CHECK_EQ(points1.size(), points2.size());
  return TriangulatePointsUnchecked(proj_matrix1, proj_matrix2, points1,
                                    points2);
}

std::vector<Eigen::Vector3d> TriangulatePointsUnchecked(
    const Eigen::Matrix3x4d& proj_matrix1,
    const Eigen::Matrix3x4d& proj_matrix2,
    const std::vector<Eigen::Vector2d>& points1,
    const std::vector<Eigen::Vector2d>& points2) {
  DCHECK_EQ(points1.size(), points2.size());
  std::vector<Eigen::Vector3d> points3D;
  points3D.reserve(points1.size());
  // The loop runs over points1, so points2 must be at least as long.
  for (size_t i = 0; i < points1.size(); ++i) {
    points3D.push_back(
        TriangulatePoint(proj_matrix1, proj_matrix2, points1[i], points2[i]));
  }
  return points3D;
}

Eigen::Vector3d TriangulateOptimal(const Eigen::Matrix3x4d& proj_matrix1,
                                   const Eigen::Matrix3x4d& proj_matrix2,
                                   const Eigen::Vector2d& point1,
                                   const Eigen::Vector2d& point2) {
  // The essential matrix of the two poses defines the epipolar lines onto which both observations
  // are moved before the linear triangulation.
  const Eigen::Matrix3d E =
      EssentialFromAbsolutePoses(proj_matrix1, proj_matrix2);
  Eigen::Vector2d optimal_point1;
  Eigen::Vector2d optimal_point2;
  OptimalImageObservations(E, point1, point2, &optimal_point1, &optimal_point2);
  return TriangulatePoint(proj_matrix1, proj_matrix2, optimal_point1,
                          optimal_point2);
}

Eigen::Vector3d TriangulateMultiView(
    const std::vector<Eigen::Matrix3x4d>& proj_matrices,
    const std::vector<Eigen::Vector2d>& points) {
  CHECK_EQ(proj_matrices.size(), points.size());
  Eigen::Matrix4d A = Eigen::Matrix4d::Zero();
  for (size_t i = 0; i < points.size(); ++i) {
    // This is the unit ray through (x, y, 1). Subtracting its projection r·rᵀ·P leaves only the
    // part of P·X across the ray. The norm of that part is the distance of the camera-frame point
    // from the ray.
    const Eigen::Vector3d ray = points[i].homogeneous().normalized();
    const Eigen::Matrix3x4d orthogonal =
        proj_matrices[i] - ray * ray.transpose() * proj_matrices[i];
    // Summing Tᵢᵀ·Tᵢ gives a quadratic form in the homogeneous point whose value is the sum of
    // squared ray distances.
    A += orthogonal.transpose() * orthogonal;
  }
  // This is tested after the loop because with no views A stays zero, and then every vector is an
  // eigenvector.
  if (points.empty() || !A.allFinite()) {
    return Eigen::Vector3d::Constant(std::numeric_limits<double>::quiet_NaN());
  }
  const Eigen::SelfAdjointEigenSolver<Eigen::Matrix4d> solver(A);
  // The eigenvalues come sorted ascending, so column 0 minimises the quadratic form over unit
  // vectors.
  return solver.eigenvectors().col(0).hnormalized();
}

double TriangulationAngle(const Eigen::Vector3d& proj_center1,
                          const Eigen::Vector3d& proj_center2,
                          const Eigen::Vector3d& point3D) {
  return AngleFromBaseline((proj_center1 - proj_center2).squaredNorm(),
                           proj_center1, proj_center2, point3D);
}

std::vector<double> TriangulationAngles(
    const Eigen::Matrix3x4d& proj_matrix1,
    const Eigen::Matrix3x4d& proj_matrix2,
    const std::vector<Eigen::Vector3d>& points3D) {
  // The centres and the baseline are computed once and reused for every point.
  const Eigen::Vector3d proj_center1 = CameraCenterFromProjection(proj_matrix1);
  const Eigen::Vector3d proj_center2 = CameraCenterFromProjection(proj_matrix2);
  const double baseline_squared = (proj_center1 - proj_center2).squaredNorm();
  std::vector<double> angles;
  angles.reserve(points3D.size());
  for (const Eigen::Vector3d& point3D : points3D) {
    angles.push_back(AngleFromBaseline(baseline_squared, proj_center1,
                                       proj_center2, point3D));
  }
  return angles;
}

bool CheiralityTest(const Eigen::Matrix3d& R, const Eigen::Vector3d& t,
                    const std::vector<Eigen::Vector2d>& points1,
                    const std::vector<Eigen::Vector2d>& points2,
                    std::vector<Eigen::Vector3d>* points3D) {
  CHECK_EQ(points1.size(), points2.size());
  const Eigen::Matrix3x4d proj_matrix1 = Eigen::Matrix3x4d::Identity();
  const Eigen::Matrix3x4d proj_matrix2 = ComposeProjectionMatrix(R, t);
  // A strictly positive lower bound rejects points on or behind the camera plane. It also rejects
  // NaN depths, since every comparison with NaN is false.
  const double kMinDepth = std::numeric_limits<double>::epsilon();
  // |Rᵀ·t| equals |t| for a rotation R. When t = 0 the upper bound is 0, so no point can pass.
  const double max_depth = 1000.0 * (R.transpose() * t).norm();
  // Clearing first means nothing from an earlier call survives, even when this call returns false.
  points3D->clear();
  for (size_t i = 0; i < points1.size(); ++i) {
    const Eigen::Vector3d point3D =
        TriangulatePoint(proj_matrix1, proj_matrix2, points1[i], points2[i]);
    const double depth1 = ComputeDepth(proj_matrix1, point3D);
    // The depth in the second view is computed only for points that pass in the first view.
    if (depth1 > kMinDepth && depth1 < max_depth) {
      const double depth2 = ComputeDepth(proj_matrix2, point3D);
      if (depth2 > kMinDepth && depth2 < max_depth) {
        points3D->push_back(point3D);
      }
    }
  }
  return !points3D->empty();
}

}  // namespace zephal
