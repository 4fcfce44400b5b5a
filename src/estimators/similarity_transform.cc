/*
 * Implements SimilarityTransform as a 4x4 homogeneous matrix whose top three rows are [s·R | t]
 * and whose bottom row is (0, 0, 0, 1), and SimilarityTransformEstimator on top of Eigen's Umeyama
 * fit. The 3x4 estimator model and the class share this layout, so Estimate copies the model
 * straight into the top rows. Scale, Rotation and Inverse read s and R back from the matrix, and
 * TransformPose is built on Inverse.
 */
#include "estimators/similarity_transform.h"

#include <glog/logging.h>

#include <Eigen/Geometry>
#include <limits>

#include "estimators/pose.h"

namespace zephal {
namespace {

// All NaN, so IsUsableSimilarity rejects it through allFinite.
Eigen::Matrix3x4d UndefinedModel() {
  return Eigen::Matrix3x4d::Constant(std::numeric_limits<double>::quiet_NaN());
}

}  // namespace

SimilarityTransform::SimilarityTransform()
    : matrix_(Eigen::Matrix4d::Identity()) {}

SimilarityTransform::SimilarityTransform(const Eigen::Matrix3x4d& matrix)
    : matrix_(Eigen::Matrix4d::Identity()) {
  // The bottom row stays the identity's (0, 0, 0, 1).
  matrix_.topRows<3>() = matrix;
}

SimilarityTransform::SimilarityTransform(const double scale,
                                         const Eigen::Vector4d& qvec,
                                         const Eigen::Vector3d& tvec)
    : matrix_(Eigen::Matrix4d::Identity()) {
  matrix_.topLeftCorner<3, 3>() = scale * RotationMatrixFromQuaternion(qvec);
  matrix_.topRightCorner<3, 1>() = tvec;
}

void SimilarityTransform::Estimate(const std::vector<Eigen::Vector3d>& src,
                                   const std::vector<Eigen::Vector3d>& dst) {
  matrix_.topRows<3>() = SimilarityTransformEstimator::Estimate(src, dst)[0];
}

SimilarityTransform SimilarityTransform::Inverse() const {
  const Eigen::Matrix3d inverse_linear =
      matrix_.topLeftCorner<3, 3>().inverse();
  Eigen::Matrix3x4d inverse;
  inverse.leftCols<3>() = inverse_linear;
  inverse.col(3) = -inverse_linear * matrix_.topRightCorner<3, 1>();
  return SimilarityTransform(inverse);
}

void SimilarityTransform::TransformPoint(Eigen::Vector3d* xyz) const {
  *xyz = matrix_.topLeftCorner<3, 3>() * *xyz + matrix_.topRightCorner<3, 1>();
}

void SimilarityTransform::TransformPose(Eigen::Vector4d* qvec,
                                        Eigen::Vector3d* tvec) const {
  Eigen::Matrix4d pose = Eigen::Matrix4d::Identity();
  pose.topLeftCorner<3, 3>() = RotationMatrixFromQuaternion(*qvec);
  pose.topRightCorner<3, 1>() = *tvec;
  // [R | t]·[Rsᵀ/s | −Rsᵀ·ts/s] gives (R·Rsᵀ/s, t − R·Rsᵀ·ts/s), and multiplying by s yields the
  // pose given in the header. For an identity pose and s = 2, Rs = I, ts = (1, 2, 3), tvec becomes
  // (−1, −2, −3). The scaling also reaches the bottom row, which is never read.
  const Eigen::Matrix4d transformed = Scale() * (pose * Inverse().Matrix());
  *qvec = QuaternionFromRotationMatrix(transformed.topLeftCorner<3, 3>());
  *tvec = transformed.topRightCorner<3, 1>();
}

double SimilarityTransform::Scale() const {
  // Each row of s·R has norm s because the rows of R are unit vectors.
  return matrix_.row(0).head<3>().norm();
}

Eigen::Vector4d SimilarityTransform::Rotation() const {
  return QuaternionFromRotationMatrix(matrix_.topLeftCorner<3, 3>() / Scale());
}

Eigen::Vector3d SimilarityTransform::Translation() const {
  return matrix_.topRightCorner<3, 1>();
}

bool IsUsableSimilarity(const Eigen::Matrix3x4d& matrix) {
  // The finiteness test runs first, so Scale is compared only for finite matrices.
  return matrix.allFinite() && SimilarityTransform(matrix).Scale() > 0;
}

std::vector<SimilarityTransformEstimator::M_t>
SimilarityTransformEstimator::Estimate(const std::vector<X_t>& src,
                                       const std::vector<Y_t>& dst) {
  CHECK_EQ(src.size(), dst.size());

  Eigen::Matrix3Xd src_matrix(3, src.size());
  Eigen::Matrix3Xd dst_matrix(3, dst.size());
  for (size_t i = 0; i < src.size(); ++i) {
    src_matrix.col(i) = src[i];
    dst_matrix.col(i) = dst[i];
  }
  // Eigen's SVD leaves its outputs uninitialised on non-finite input (the
  // mean of no points included), so such input gets an undefined model.
  if (src.empty() || !src_matrix.allFinite() || !dst_matrix.allFinite()) {
    return {UndefinedModel()};
  }

  const Eigen::Matrix4d model =
      Eigen::umeyama(src_matrix, dst_matrix, /*with_scaling=*/true);
  return {model.topRows<3>()};
}

void SimilarityTransformEstimator::Residuals(const std::vector<X_t>& src,
                                             const std::vector<Y_t>& dst,
                                             const M_t& matrix,
                                             std::vector<double>* residuals) {
  CHECK_EQ(src.size(), dst.size());

  residuals->resize(src.size());
  for (size_t i = 0; i < src.size(); ++i) {
    // Applies M to (src_i, 1); e.g. with the identity model, src (1, 1, 1) and dst (4, 5, 1) give
    // 3² + 4² = 25.
    const Eigen::Vector3d transformed =
        matrix.leftCols<3>() * src[i] + matrix.col(3);
    (*residuals)[i] = (dst[i] - transformed).squaredNorm();
  }
}

}  // namespace zephal
