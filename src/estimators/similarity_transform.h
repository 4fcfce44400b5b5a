#ifndef ZEPHAL_ESTIMATORS_SIMILARITY_TRANSFORM_H_
#define ZEPHAL_ESTIMATORS_SIMILARITY_TRANSFORM_H_

// 3D similarity transforms x -> s·R·x + t (s > 0, R a proper rotation) and
// their least-squares estimation from corresponding points.
//
// A transform moves a whole scene: points by `TransformPoint`, and camera
// poses (world to camera, x_cam = R(q)·X + t) by `TransformPose`, so that a
// camera sees the transformed scene exactly as it saw the original one.
// Quaternions are (w, x, y, z).

#include <Eigen/Core>
#include <vector>

#include "util/types.h"

namespace zephal {

class SimilarityTransform {
 public:
  // The identity.
  SimilarityTransform();

  // The transform whose upper three rows are [s·R | t].
  explicit SimilarityTransform(const Eigen::Matrix3x4d& matrix);

  // x -> scale·R(q)·x + tvec; the quaternion is normalised first (a zero
  // quaternion is the identity rotation) and the translation is not scaled.
  SimilarityTransform(double scale, const Eigen::Vector4d& qvec,
                      const Eigen::Vector3d& tvec);

  // Replaces this transform by the least-squares similarity that maps `src`
  // onto `dst` (see `SimilarityTransformEstimator`).
  void Estimate(const std::vector<Eigen::Vector3d>& src,
                const std::vector<Eigen::Vector3d>& dst);

  SimilarityTransform Inverse() const;

  // xyz <- s·R·xyz + t.
  void TransformPoint(Eigen::Vector3d* xyz) const;

  // Replaces the pose (R, t) by (R·Rsᵀ, s·t − R·Rsᵀ·ts): the projection
  // centre moves where `TransformPoint` sends it and the camera keeps its view.
  void TransformPose(Eigen::Vector4d* qvec, Eigen::Vector3d* tvec) const;

  const Eigen::Matrix4d& Matrix() const { return matrix_; }
  double Scale() const;
  Eigen::Vector4d Rotation() const;
  Eigen::Vector3d Translation() const;

 private:
  Eigen::Matrix4d matrix_;
};

// Whether a 3x4 model [s·R | t] can be applied: finite, with a positive scale.
// Estimates from degenerate points (coincident, or all mapped onto one point)
// are neither, and would collapse or corrupt whatever they moved.
bool IsUsableSimilarity(const Eigen::Matrix3x4d& matrix);

// Estimates the similarity [s·R | t] that minimises Σ‖dst_i − (s·R·src_i + t)‖²
// (Umeyama's method with scaling; R is kept a proper rotation even when the
// best orthogonal fit is a reflection). Needs at least three non-collinear
// pairs: degenerate input is not detected and yields a meaningless or
// non-finite model, which callers must reject.
class SimilarityTransformEstimator {
 public:
  typedef Eigen::Vector3d X_t;
  typedef Eigen::Vector3d Y_t;
  typedef Eigen::Matrix3x4d M_t;

  static const int kSampleSize = 3;

  // Always exactly one model.
  static std::vector<M_t> Estimate(const std::vector<X_t>& src,
                                   const std::vector<Y_t>& dst);

  // residuals[i] = ‖dst_i − M·(src_i, 1)‖², in squared units of the points.
  static void Residuals(const std::vector<X_t>& src,
                        const std::vector<Y_t>& dst, const M_t& matrix,
                        std::vector<double>* residuals);
};

}  // namespace zephal

#endif  // ZEPHAL_ESTIMATORS_SIMILARITY_TRANSFORM_H_
