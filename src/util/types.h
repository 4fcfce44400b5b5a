#ifndef ZEPHAL_UTIL_TYPES_H_
#define ZEPHAL_UTIL_TYPES_H_

// Identifier widths and invalid values of the scene model, and the small
// fixed-size Eigen types that the geometry code shares.

#include <Eigen/Core>
#include <cstdint>
#include <limits>

namespace Eigen {

typedef Matrix<double, 3, 4> Matrix3x4d;
typedef Matrix<float, 3, 4> Matrix3x4f;
typedef Matrix<double, 6, 1> Vector6d;
typedef Matrix<uint8_t, 3, 1> Vector3ub;
typedef Matrix<uint8_t, 4, 1> Vector4ub;

}  // namespace Eigen

namespace zephal {

typedef uint32_t camera_t;
typedef uint32_t image_t;
typedef uint32_t point2D_t;
typedef uint64_t point3D_t;
typedef uint64_t image_pair_t;

const camera_t kInvalidCameraId = std::numeric_limits<camera_t>::max();
const image_t kInvalidImageId = std::numeric_limits<image_t>::max();
const point2D_t kInvalidPoint2DIndex = std::numeric_limits<point2D_t>::max();
const point3D_t kInvalidPoint3DId = std::numeric_limits<point3D_t>::max();

}  // namespace zephal

#endif  // ZEPHAL_UTIL_TYPES_H_
