#ifndef ZEPHAL_ESTIMATORS_RELATIVE_POSE_REFINEMENT_H_
#define ZEPHAL_ESTIMATORS_RELATIVE_POSE_REFINEMENT_H_

// Non-linear refinement of the relative pose of two calibrated views, and of
// the essential matrix it defines, from corresponding points in normalised
// image coordinates. Convention: X2 = R(qvec)·X1 + tvec, E = [tvec]×·R, so
// x2ᵀ·E·x1 = 0. Each pair contributes its squared Sampson distance under a
// Cauchy loss of scale 1; the solver options are the caller's.

#include <ceres/solver.h>

#include <Eigen/Core>
#include <vector>

namespace zephal {

// Refines qvec (w, x, y, z; normalised in place first, kept unit) and the
// direction of tvec (its length is kept: the scale is not observable).
// Returns whether the solver reports a usable solution; false without any
// pair. The lists must have equal length.
bool RefineRelativePose(const ceres::Solver::Options& options,
                        const std::vector<Eigen::Vector2d>& points1,
                        const std::vector<Eigen::Vector2d>& points2,
                        Eigen::Vector4d* qvec, Eigen::Vector3d* tvec);

// Refines E over the pairs flagged in inlier_mask (non-zero = inlier): the
// pose of E that puts the inliers in front of both cameras, refined by
// RefineRelativePose, becomes E again. Returns false, leaving E unchanged,
// when no inlier lies in front of both cameras or the refinement fails. The
// lists and the mask must have equal length.
bool RefineEssential(const ceres::Solver::Options& options,
                     const std::vector<Eigen::Vector2d>& points1,
                     const std::vector<Eigen::Vector2d>& points2,
                     const std::vector<char>& inlier_mask, Eigen::Matrix3d* E);

}  // namespace zephal

#endif  // ZEPHAL_ESTIMATORS_RELATIVE_POSE_REFINEMENT_H_
