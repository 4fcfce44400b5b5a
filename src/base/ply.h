#ifndef ZEPHAL_BASE_PLY_H_
#define ZEPHAL_BASE_PLY_H_

// Coloured point clouds in the PLY format.
//
// The reader takes the vertex element of ASCII, little-endian and big-endian
// files. Vertex properties may be float or uchar, in any order and with
// extra ones; x, y, z must be floats and the colour uchars named r/g/b,
// red/green/blue or diffuse_red/diffuse_green/diffuse_blue. Other elements
// are allowed only when they are empty. A malformed or truncated file raises
// TextFileError.

#include <Eigen/Core>
#include <string>
#include <vector>

#include "util/types.h"

namespace zephal {

struct PlyPoint {
  Eigen::Vector3d xyz = Eigen::Vector3d::Zero();
  Eigen::Vector3ub colour = Eigen::Vector3ub::Zero();
};

std::vector<PlyPoint> ReadPlyPoints(const std::string& path);

// An ASCII file with float x, y, z and uchar red, green, blue, CR LF line
// ends and one empty line at its end.
void WritePlyPoints(const std::string& path,
                    const std::vector<PlyPoint>& points);

}  // namespace zephal

#endif  // ZEPHAL_BASE_PLY_H_
