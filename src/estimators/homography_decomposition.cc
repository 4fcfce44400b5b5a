/*
 * Recovers relative poses from a plane-induced homography and builds a homography from a pose.
 * DecomposeHomography removes the calibrations and fixes the sign and scale of H. It then either
 * reports a pure rotation or derives two plane normals and translations from minors of S = Hnᵀ·Hn
 * − I. Each normal becomes a rotation through HomographyRotation, and each (R, t, n) is paired
 * with a twin whose t and n are negated. PoseFromHomography runs CheiralityTest on every candidate
 * and keeps the one with the most points in front. HomographyFromPose is the forward model.
 */
#include "estimators/homography_decomposition.h"

#include <glog/logging.h>

#include <Eigen/LU>
#include <Eigen/SVD>
#include <cmath>
#include <limits>

#include "estimators/triangulation.h"

namespace zephal {
namespace {

// Below this largest deviation of Hn^T·Hn from the identity the homography
// counts as a pure rotation.
const double kPureRotationThreshold = 0.001;

// Returns −1, 0 or +1; 0 also for NaN, since both comparisons are then false.
double Sign(const double value) { return (value > 0) - (value < 0); }

}  // namespace

// r1 < r2 are the two rows other than `row`, and c1 < c2 the two columns other than `col`; for
// example, row = 1 gives r1 = 0, r2 = 2. For M = [1 2 3; 4 5 6; 7 8 10] and (0, 0) the result is
// 6·8 − 5·10 = −2.
double NegatedMinor(const Eigen::Matrix3d& M, const int row, const int col) {
  const int r1 = row == 0 ? 1 : 0;
  const int r2 = row == 2 ? 1 : 2;
  const int c1 = col == 0 ? 1 : 0;
  const int c2 = col == 2 ? 1 : 2;
  return M(r1, c2) * M(r2, c1) - M(r1, c1) * M(r2, c2);
}

Eigen::Matrix3d HomographyRotation(const Eigen::Matrix3d& Hn,
                                   const Eigen::Vector3d& t_star,
                                   const Eigen::Vector3d& n, const double nu) {
  return Hn *
         (Eigen::Matrix3d::Identity() - (2.0 / nu) * t_star * n.transpose());
}

void DecomposeHomography(const Eigen::Matrix3d& H, const Eigen::Matrix3d& K1,
                         const Eigen::Matrix3d& K2,
                         std::vector<Eigen::Matrix3d>* Rs,
                         std::vector<Eigen::Vector3d>* ts,
                         std::vector<Eigen::Vector3d>* normals) {
  Rs->clear();
  ts->clear();
  normals->clear();

  // Removing both calibrations makes Hn act on normalised camera coordinates, where Hn ~ R −
  // t·nᵀ/d.
  Eigen::Matrix3d Hn = K2.inverse() * H * K1;
  if (!Hn.allFinite()) {
    return;
  }
  // The estimated homography has an arbitrary sign; with a negative
  // determinant every rotation candidate would come out as a reflection.
  if (Hn.determinant() < 0) {
    Hn *= -1;
  }
  const Eigen::JacobiSVD<Eigen::Matrix3d> svd(Hn);
  // R − t·nᵀ/d has middle singular value 1, so dividing by σ2 fixes the unknown scale. For
  // example, 3.5·H and H give the same Hn.
  Hn /= svd.singularValues()(1);

  // For a pure rotation Hnᵀ·Hn = I, so S vanishes up to noise.
  const Eigen::Matrix3d S = Hn.transpose() * Hn - Eigen::Matrix3d::Identity();

  // With no measurable S there is no baseline or plane to recover, so the single candidate has a
  // zero translation and normal.
  if (S.cwiseAbs().maxCoeff() < kPureRotationThreshold) {
    Rs->push_back(Hn);
    ts->push_back(Eigen::Vector3d::Zero());
    normals->push_back(Eigen::Vector3d::Zero());
    return;
  }

  // For a valid homography these negated minors are non-negative; their square roots and the signs
  // of the off-diagonal minors build the normals.
  const double M00 = NegatedMinor(S, 0, 0);
  const double M11 = NegatedMinor(S, 1, 1);
  const double M22 = NegatedMinor(S, 2, 2);
  const double rM00 = std::sqrt(M00);
  const double rM11 = std::sqrt(M11);
  const double rM22 = std::sqrt(M22);
  const double e01 = Sign(NegatedMinor(S, 0, 1));
  const double e12 = Sign(NegatedMinor(S, 1, 2));
  const double e02 = Sign(NegatedMinor(S, 0, 2));

  // Picks the diagonal entry of S with the largest magnitude; each branch below writes both normal
  // candidates in terms of that entry's row and column.
  int idx = 0;
  for (int i = 1; i < 3; ++i) {
    if (std::abs(S(i, i)) > std::abs(S(idx, idx))) {
      idx = i;
    }
  }

  Eigen::Vector3d Na, Nb;
  if (idx == 0) {
    Na << S(0, 0), S(0, 1) + rM22, S(0, 2) + e12 * rM11;
    Nb << S(0, 0), S(0, 1) - rM22, S(0, 2) - e12 * rM11;
  } else if (idx == 1) {
    Na << S(0, 1) + rM22, S(1, 1), S(1, 2) - e02 * rM00;
    Nb << S(0, 1) - rM22, S(1, 1), S(1, 2) + e02 * rM00;
  } else {
    Na << S(0, 2) + e01 * rM11, S(1, 2) + rM00, S(2, 2);
    Nb << S(0, 2) - e01 * rM11, S(1, 2) - rM00, S(2, 2);
  }

  const double trace = S.trace();
  // nu, rho and tau follow from the trace and the diagonal minors of S; together with epsilon, the
  // sign of the chosen diagonal, they turn the unit normals into the scaled translations t*.
  const double nu = 2.0 * std::sqrt(1.0 + trace - M00 - M11 - M22);
  const double epsilon = Sign(S(idx, idx));
  const double rho = std::sqrt(2.0 + trace + nu);
  const double tau = std::sqrt(2.0 + trace - nu);

  const Eigen::Vector3d N1 = Na.normalized();
  const Eigen::Vector3d N2 = Nb.normalized();
  const Eigen::Vector3d t1_star = 0.5 * tau * (epsilon * rho * N2 - tau * N1);
  const Eigen::Vector3d t2_star = 0.5 * tau * (epsilon * rho * N1 - tau * N2);

  // Each rotation comes from its own normal and t*. t = R·t* expresses the translation in camera
  // 2, in units of the plane distance. The four outputs are each of the two solutions and its twin
  // with t and n negated.
  const Eigen::Matrix3d R1 = HomographyRotation(Hn, t1_star, N1, nu);
  const Eigen::Vector3d t1 = R1 * t1_star;
  const Eigen::Matrix3d R2 = HomographyRotation(Hn, t2_star, N2, nu);
  const Eigen::Vector3d t2 = R2 * t2_star;

  *Rs = {R1, R1, R2, R2};
  *ts = {t1, -t1, t2, -t2};
  *normals = {-N1, N1, -N2, N2};
}

void PoseFromHomography(const Eigen::Matrix3d& H, const Eigen::Matrix3d& K1,
                        const Eigen::Matrix3d& K2,
                        const std::vector<Eigen::Vector2d>& points1,
                        const std::vector<Eigen::Vector2d>& points2,
                        Eigen::Matrix3d* R, Eigen::Vector3d* t,
                        Eigen::Vector3d* n,
                        std::vector<Eigen::Vector3d>* points3D) {
  // Only the list lengths are checked; the points themselves go straight to CheiralityTest.
  CHECK_EQ(points1.size(), points2.size());
  points3D->clear();

  std::vector<Eigen::Matrix3d> Rs;
  std::vector<Eigen::Vector3d> ts;
  std::vector<Eigen::Vector3d> normals;
  DecomposeHomography(H, K1, K2, &Rs, &ts, &normals);
  // Only non-finite input leaves no candidate. NaN outputs let the caller detect that without a
  // separate flag.
  if (Rs.empty()) {
    const double kNaN = std::numeric_limits<double>::quiet_NaN();
    R->setConstant(kNaN);
    t->setConstant(kNaN);
    n->setConstant(kNaN);
    return;
  }

  std::vector<Eigen::Vector3d> candidate_points3D;
  for (size_t i = 0; i < Rs.size(); ++i) {
    CheiralityTest(Rs[i], ts[i], points1, points2, &candidate_points3D);
    // Because of >=, a later candidate wins ties. Because points3D was cleared, even a candidate
    // with zero points is taken, which is how a pure rotation comes back with no points. The swap
    // hands over the points without copying them.
    if (candidate_points3D.size() >= points3D->size()) {
      *R = Rs[i];
      *t = ts[i];
      *n = normals[i];
      points3D->swap(candidate_points3D);
    }
  }
}

Eigen::Matrix3d HomographyFromPose(const Eigen::Matrix3d& K1,
                                   const Eigen::Matrix3d& K2,
                                   const Eigen::Matrix3d& R,
                                   const Eigen::Vector3d& t,
                                   const Eigen::Vector3d& n, const double d) {
  CHECK_GT(d, 0);
  // Normalising n lets callers pass a normal of any length; the scale of the plane lives only in
  // d. Example: K1 = K2 = I, R = I, t = (0, 0, 1), n = (0, 0, 1), d = 2 gives diag(1, 1, 0.5).
  const Eigen::Vector3d unit_normal = n.normalized();
  return K2 * (R - t * unit_normal.transpose() / d) * K1.inverse();
}

}  // namespace zephal
