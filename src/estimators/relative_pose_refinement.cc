/*
 * Refines a two-view relative pose with Ceres. RefineRelativePose adds one
 * RelativePoseCostFunction residual per pair, all sharing a Cauchy loss of scale 1, over the qvec
 * and tvec blocks. It keeps qvec on the unit-quaternion manifold and tvec on a sphere, so the
 * length of tvec never changes. RefineEssential keeps only the masked inliers, recovers R, t and
 * triangulated points from E with PoseFromEssential, refines that pose and rebuilds E from it. E
 * is written only when every step succeeds.
 */
#include "estimators/relative_pose_refinement.h"

#include <ceres/ceres.h>
#include <glog/logging.h>

#include "base/cost_functions.h"
#include "estimators/essential_matrix_geometry.h"
#include "estimators/pose.h"

namespace zephal {

bool RefineRelativePose(const ceres::Solver::Options& options,
                        const std::vector<Eigen::Vector2d>& points1,
                        const std::vector<Eigen::Vector2d>& points2,
                        Eigen::Vector4d* qvec, Eigen::Vector3d* tvec) {
  // qvec is normalised before the empty check, so even a false return leaves it unit: (2, 0, 0, 0)
  // becomes (1, 0, 0, 0).
  CHECK_EQ(points1.size(), points2.size());
  *qvec = NormalizeQuaternion(*qvec);
  // Without a residual the parameter blocks would not be in the problem.
  if (points1.empty()) return false;

  ceres::Problem problem;
  // One loss for every residual; the problem deletes it once.
  ceres::LossFunction* loss_function = new ceres::CauchyLoss(1.0);
  for (size_t i = 0; i < points1.size(); ++i) {
    problem.AddResidualBlock(
        RelativePoseCostFunction::Create(points1[i], points2[i]), loss_function,
        qvec->data(), tvec->data());
  }
  problem.SetManifold(qvec->data(), new ceres::QuaternionManifold);
  // Only the direction of the translation is observable.
  problem.SetManifold(tvec->data(), new ceres::SphereManifold<3>);

  ceres::Solver::Summary summary;
  ceres::Solve(options, &problem, &summary);
  return summary.IsSolutionUsable();
}

bool RefineEssential(const ceres::Solver::Options& options,
                     const std::vector<Eigen::Vector2d>& points1,
                     const std::vector<Eigen::Vector2d>& points2,
                     const std::vector<char>& inlier_mask, Eigen::Matrix3d* E) {
  CHECK_EQ(points1.size(), points2.size());
  CHECK_EQ(points1.size(), inlier_mask.size());

  std::vector<Eigen::Vector2d> inliers1;
  std::vector<Eigen::Vector2d> inliers2;
  for (size_t i = 0; i < inlier_mask.size(); ++i) {
    if (inlier_mask[i]) {
      inliers1.push_back(points1[i]);
      inliers2.push_back(points2[i]);
    }
  }

  Eigen::Matrix3d R;
  Eigen::Vector3d t;
  std::vector<Eigen::Vector3d> points3D;
  PoseFromEssential(*E, inliers1, inliers2, &R, &t, &points3D);
  // An empty point list means PoseFromEssential found no pose placing inliers in front of both
  // cameras. This also covers an all-zero mask.
  if (points3D.empty()) return false;

  Eigen::Vector4d qvec = QuaternionFromRotationMatrix(R);
  if (!RefineRelativePose(options, inliers1, inliers2, &qvec, &t)) {
    return false;
  }
  *E = EssentialFromPose(RotationMatrixFromQuaternion(qvec), t);
  return true;
}

}  // namespace zephal
