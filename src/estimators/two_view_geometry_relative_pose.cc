/*
 * Recovers the relative pose of an image pair after the calibrated two-view estimate, and measures
 * how well the pair triangulates. EstimateCalibrated runs first and sets config, E, H and
 * inlier_matches. The inlier matches are then turned into normalised image points. The pose comes
 * from E when the configuration is calibrated or uncalibrated, and from H otherwise. The median
 * triangulation angle of the recovered points is stored, and a planar-or-panoramic result is
 * finally split into panoramic (zero translation) or planar.
 */
#include "estimators/essential_matrix_geometry.h"
#include "estimators/homography_decomposition.h"
#include "estimators/pose.h"
#include "estimators/triangulation.h"
#include "estimators/two_view_geometry.h"
#include "util/median.h"

namespace zephal {

void TwoViewGeometry::EstimateWithRelativePose(
    const Camera& camera1, const std::vector<Eigen::Vector2d>& points1,
    const Camera& camera2, const std::vector<Eigen::Vector2d>& points2,
    const FeatureMatches& matches, const Options& options) {
  EstimateCalibrated(camera1, points1, camera2, points2, matches, options);

  // After a degenerate estimate inlier_matches still holds what it held
  // before, whose indices need not fit these point lists: those are skipped.
  std::vector<Eigen::Vector2d> inliers1;
  std::vector<Eigen::Vector2d> inliers2;
  // Capacity follows inlier_matches; matches skipped below simply leave some of it unused.
  inliers1.reserve(inlier_matches.size());
  inliers2.reserve(inlier_matches.size());
  for (const FeatureMatch& match : inlier_matches) {
    if (match.point2D_idx1 >= points1.size() ||
        match.point2D_idx2 >= points2.size()) {
      continue;
    }
    // Each camera's own intrinsics map its pixels to normalised coordinates, the frame in which E
    // and the recovered pose apply.
    inliers1.push_back(camera1.PixelToNormalized(points1[match.point2D_idx1]));
    inliers2.push_back(camera2.PixelToNormalized(points2[match.point2D_idx2]));
  }

  Eigen::Matrix3d R;
  std::vector<Eigen::Vector3d> points3D;
  if (config == kConfigCalibrated || config == kConfigUncalibrated) {
    PoseFromEssential(E, inliers1, inliers2, &R, &tvec, &points3D);
  } else {
    // Also for degenerate and watermark pairs, whose pose has no meaning.
    Eigen::Vector3d plane_normal;
    PoseFromHomography(H, camera1.CalibrationMatrix(),
                       camera2.CalibrationMatrix(), inliers1, inliers2, &R,
                       &tvec, &plane_normal, &points3D);
  }
  // Set from whichever branch ran, so qvec and tvec always describe the same R.
  qvec = QuaternionFromRotationMatrix(R);

  // With no recovered points, for example when no inlier survived, the angle is 0 and Median is
  // not called.
  if (points3D.empty()) {
    triangulation_angle = 0;
  } else {
    Eigen::Matrix3x4d proj_matrix2;
    // Camera 1 is the reference [I | 0] and camera 2 is [R | tvec], matching the frame in which
    // points3D were recovered.
    proj_matrix2 << R, tvec;
    triangulation_angle = Median(TriangulationAngles(
        Eigen::Matrix3x4d::Identity(), proj_matrix2, points3D));
  }

  if (config == kConfigPlanarOrPanoramic) {
    // Only an exactly zero translation counts as panoramic; any nonzero translation, however
    // small, gives planar and keeps its angle.
    if (tvec.norm() == 0) {
      config = kConfigPanoramic;
      triangulation_angle = 0;
    } else {
      config = kConfigPlanar;
    }
  }
}

}  // namespace zephal
