/*
 * Triangulates one track robustly: RobustTriangulate sets up a LO-RANSAC whose minimal and local
 * estimators are both a TriangulationEstimator, runs it, and copies out the point and the inlier
 * mask on success. Estimate turns either a sample of two observations or all inliers into at most
 * one point. It rejects a point that lies behind any view or that no pair of views sees under the
 * minimum angle. Residuals scores every observation against that point. The minimum angle and the
 * residual type are stored in each estimator instance, so both instances must be set before the
 * estimation runs. PrintInput writes the input to standard output.
 */
#include "estimators/robust_triangulation.h"

#include <glog/logging.h>

#include <Eigen/Geometry>
#include <algorithm>
#include <iostream>
#include <limits>

#include "base/camera.h"
#include "base/projection.h"
#include "estimators/triangulation.h"
#include "optim/combination_sampler.h"
#include "optim/loransac.h"

namespace zephal {
namespace {

// Depth of the point in the view; in front when it exceeds machine epsilon
// (a NaN depth is not in front).
bool IsInFront(const Eigen::Matrix3x4d& proj_matrix,
               const Eigen::Vector3d& xyz) {
  return proj_matrix.row(2).dot(xyz.homogeneous()) >
         std::numeric_limits<double>::epsilon();
}

// True for an empty list, since std::all_of holds vacuously; Estimate calls it only after checking
// for two or more poses.
bool IsInFrontOfAll(const std::vector<TriangulationEstimator::PoseData>& poses,
                    const Eigen::Vector3d& xyz) {
  return std::all_of(poses.begin(), poses.end(),
                     [&](const TriangulationEstimator::PoseData& pose) {
                       return IsInFront(pose.proj_matrix, xyz);
                     });
}

// Prints the observation count, then each normalised observation as "x,y", then for each view its
// projection matrix, its projection centre and at most the first five camera parameters on one
// comma-separated line; a camera with three parameters prints all three, e.g. 1000,500,400.
void PrintInput(const std::vector<TriangulationEstimator::PointData>& points,
                const std::vector<TriangulationEstimator::PoseData>& poses) {
  std::cout << points.size() << std::endl;
  for (const TriangulationEstimator::PointData& point : points) {
    std::cout << point.point_normalized(0) << "," << point.point_normalized(1)
              << std::endl;
  }
  const size_t kNumPrintedParams = 5;
  for (const TriangulationEstimator::PoseData& pose : poses) {
    std::cout << pose.proj_matrix << std::endl;
    std::cout << pose.proj_center << std::endl;
    const std::vector<double>& params = pose.camera->Params();
    const size_t num_printed = std::min(kNumPrintedParams, params.size());
    for (size_t i = 0; i < num_printed; ++i) {
      std::cout << (i > 0 ? "," : "") << params[i];
    }
    std::cout << std::endl;
  }
}

}  // namespace

void TriangulationEstimator::SetMinTriAngle(const double min_tri_angle) {
  // CHECK_GE also rejects NaN, since any comparison with NaN is false.
  CHECK_GE(min_tri_angle, 0);
  min_tri_angle_ = min_tri_angle;
}

void TriangulationEstimator::SetResidualType(const ResidualType residual_type) {
  residual_type_ = residual_type;
}

std::vector<TriangulationEstimator::M_t> TriangulationEstimator::Estimate(
    const std::vector<X_t>& point_data,
    const std::vector<Y_t>& pose_data) const {
  CHECK_GE(point_data.size(), 2);
  CHECK_EQ(point_data.size(), pose_data.size());

  // Minimal sample: two-view linear triangulation, kept only if the point is in front of both
  // views and this one pair's angle reaches the minimum.
  if (point_data.size() == 2) {
    const M_t xyz = TriangulatePoint(
        pose_data[0].proj_matrix, pose_data[1].proj_matrix,
        point_data[0].point_normalized, point_data[1].point_normalized);
    if (IsInFrontOfAll(pose_data, xyz) &&
        TriangulationAngle(pose_data[0].proj_center, pose_data[1].proj_center,
                           xyz) >= min_tri_angle_) {
      return {xyz};
    }
    return {};
  }

  // Local refit on all inliers: projections and normalised observations are collected in matching
  // order for multi-view triangulation.
  std::vector<Eigen::Matrix3x4d> proj_matrices;
  std::vector<Eigen::Vector2d> points;
  proj_matrices.reserve(pose_data.size());
  points.reserve(point_data.size());
  for (size_t i = 0; i < point_data.size(); ++i) {
    proj_matrices.push_back(pose_data[i].proj_matrix);
    points.push_back(point_data[i].point_normalized);
  }
  const M_t xyz = TriangulateMultiView(proj_matrices, points);
  if (!IsInFrontOfAll(pose_data, xyz)) {
    return {};
  }
  // Accepts as soon as any pair sees the point under the minimum angle; with five views at most
  // 5·4/2 = 10 pairs are tried, and if none qualifies there is no model.
  for (size_t i = 1; i < pose_data.size(); ++i) {
    for (size_t j = 0; j < i; ++j) {
      if (TriangulationAngle(pose_data[i].proj_center, pose_data[j].proj_center,
                             xyz) >= min_tri_angle_) {
        return {xyz};
      }
    }
  }
  return {};
}

void TriangulationEstimator::Residuals(const std::vector<X_t>& point_data,
                                       const std::vector<Y_t>& pose_data,
                                       const M_t& xyz,
                                       std::vector<double>* residuals) const {
  CHECK_EQ(point_data.size(), pose_data.size());
  residuals->resize(point_data.size());
  for (size_t i = 0; i < point_data.size(); ++i) {
    const Y_t& pose = pose_data[i];
    // An observation behind its view gets the largest double and skips the squaring below, which
    // would overflow to infinity.
    if (!IsInFront(pose.proj_matrix, xyz)) {
      (*residuals)[i] = std::numeric_limits<double>::max();
      continue;
    }
    double error;
    // The reprojection error needs the pixel observation and the camera model; the angular error
    // needs only the normalised observation and the projection.
    if (residual_type_ == REPROJECTION_ERROR) {
      error = ComputeReprojectionError(point_data[i].point, xyz,
                                       pose.proj_matrix, *pose.camera);
    } else {
      error = ComputeAngularErrorFromRay(point_data[i].point_normalized, xyz,
                                         pose.proj_matrix);
    }
    // Squared, like every estimator's residual: the loop compares it with
    // max_error².
    (*residuals)[i] = error * error;
  }
}

void TriangulationOptions::Check() const {
  CHECK_GE(min_tri_angle, 0.0);
  ransac_options.Check();
}

bool RobustTriangulate(
    const TriangulationOptions& options,
    const std::vector<TriangulationEstimator::PointData>& point_data,
    const std::vector<TriangulationEstimator::PoseData>& pose_data,
    std::vector<char>* inlier_mask, Eigen::Vector3d* xyz) {
  CHECK_NOTNULL(inlier_mask);
  CHECK_NOTNULL(xyz);
  CHECK_GE(point_data.size(), 2);
  CHECK_EQ(point_data.size(), pose_data.size());
  options.Check();

  if (options.print_input) {
    PrintInput(point_data, pose_data);
  }

  LORANSAC<TriangulationEstimator, TriangulationEstimator,
           InlierSupportMeasurer, CombinationSampler>
      ransac(options.ransac_options);
  // The minimal and local estimators are separate instances, each with its own angle and residual
  // type, so both must be configured.
  for (TriangulationEstimator* estimator :
       {&ransac.estimator(), &ransac.local_estimator()}) {
    estimator->SetMinTriAngle(options.min_tri_angle);
    estimator->SetResidualType(options.residual_type);
  }

  const auto report = ransac.Estimate(point_data, pose_data);
  // On failure both outputs keep whatever values they held before.
  if (!report.succeeded) {
    return false;
  }
  *inlier_mask = report.inlier_mask;
  *xyz = report.model;
  return true;
}

}  // namespace zephal
