#ifndef ZEPHAL_BASE_POINT2D_H_
#define ZEPHAL_BASE_POINT2D_H_

// One feature point of an image: its position in pixels (x counts columns from
// the left, y rows from the top) and the 3D point it observes, if any.

#include <Eigen/Core>

#include "util/types.h"

namespace zephal {

class Point2D {
 public:
  const Eigen::Vector2d& XY() const { return xy_; }
  Eigen::Vector2d& XY() { return xy_; }
  double X() const { return xy_(0); }
  double Y() const { return xy_(1); }
  void SetXY(const Eigen::Vector2d& xy) { xy_ = xy; }

  point3D_t Point3DId() const { return point3D_id_; }
  bool HasPoint3D() const { return point3D_id_ != kInvalidPoint3DId; }
  void SetPoint3DId(point3D_t point3D_id) { point3D_id_ = point3D_id; }

 private:
  Eigen::Vector2d xy_ = Eigen::Vector2d::Zero();
  point3D_t point3D_id_ = kInvalidPoint3DId;
};

}  // namespace zephal

#endif  // ZEPHAL_BASE_POINT2D_H_
