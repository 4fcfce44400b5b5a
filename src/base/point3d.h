#ifndef ZEPHAL_BASE_POINT3D_H_
#define ZEPHAL_BASE_POINT3D_H_

// One triangulated point: position, colour (R, G, B), mean reprojection error
// in pixels (-1 while not computed) and the track of its observations.

#include <Eigen/Core>
#include <cstdint>
#include <utility>

#include "base/track.h"
#include "util/types.h"

namespace zephal {

class Point3D {
 public:
  // Mark of the per-image point thinning: cleared to 0 before a pass, set to
  // 1 for every point the pass keeps.
  int32_t Selected() const { return selected_; }
  void SetSelected(int32_t selected) { selected_ = selected; }

  const Eigen::Vector3d& XYZ() const { return xyz_; }
  Eigen::Vector3d& XYZ() { return xyz_; }
  double X() const { return xyz_(0); }
  double Y() const { return xyz_(1); }
  double Z() const { return xyz_(2); }
  void SetXYZ(const Eigen::Vector3d& xyz) { xyz_ = xyz; }

  const Eigen::Vector3ub& Colour() const { return colour_; }
  Eigen::Vector3ub& Colour() { return colour_; }
  uint8_t Colour(int channel) const { return colour_(channel); }
  void SetColour(const Eigen::Vector3ub& colour) { colour_ = colour; }

  double Error() const { return error_; }
  bool HasError() const { return error_ != -1.0; }
  void SetError(double error) { error_ = error; }

  const class Track& Track() const { return track_; }
  class Track& Track() {
    return track_;
  }
  void SetTrack(class Track track) { track_ = std::move(track); }

 private:
  int32_t selected_ = 0;
  Eigen::Vector3d xyz_ = Eigen::Vector3d::Zero();
  Eigen::Vector3ub colour_ = Eigen::Vector3ub::Zero();
  double error_ = -1.0;
  class Track track_;
};

}  // namespace zephal

#endif  // ZEPHAL_BASE_POINT3D_H_
