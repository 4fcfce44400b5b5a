#ifndef ZEPHAL_TESTING_CAMERA_TRUTH_H_
#define ZEPHAL_TESTING_CAMERA_TRUTH_H_

// True cameras of a benchmark set of real photographs, one text file per
// photograph named after it ("0000.jpg.camera" for 0000.jpg), as the public
// multi-view benchmarks publish them:
//   lines 1-3  the calibration matrix K in pixels (last row 0 0 1);
//   line 4     radial distortion (three numbers);
//   lines 5-7  the rotation, camera to world: the camera's axes in world
//              coordinates, one per column (world to camera is its
//              transpose);
//   line 8     the camera centre in world coordinates;
//   line 9     width and height in pixels.
// The files come from outside: a malformed one is refused with a message
// naming the file, the line and what is wrong, never a fatal check.

#include <Eigen/Core>
#include <string>
#include <vector>

namespace zephal {
namespace testing {

struct TrueCamera {
  // The photograph's file name ("0000.jpg").
  std::string photo_name;
  Eigen::Matrix3d K = Eigen::Matrix3d::Identity();
  Eigen::Vector3d distortion = Eigen::Vector3d::Zero();
  // World to camera: x_cam = R·(X − centre).
  Eigen::Matrix3d R = Eigen::Matrix3d::Identity();
  Eigen::Vector3d centre = Eigen::Vector3d::Zero();
  int width = 0;
  int height = 0;
};

// The file name ending of a true camera after the photograph's name.
constexpr char kTrueCameraSuffix[] = ".camera";

// Reads one file; the photograph's name is the file name without the
// suffix. False with a message when the file does not read or breaks the
// format: a line with the wrong count of numbers or one that is not a
// finite number, a calibration matrix without a positive focal length or
// last row 0 0 1, a rotation that is not one (columns not orthonormal to
// 1e-4, or a reflection), a size that is not two positive whole numbers.
bool ReadTrueCamera(const std::string& path, TrueCamera* camera,
                    std::string* error);

// Every "*.camera" file of `folder`, by photograph name. False with the
// first file's message, or when the folder holds none.
bool ReadTrueCameraFolder(const std::string& folder,
                          std::vector<TrueCamera>* cameras, std::string* error);

// Writes the file of `camera` into `folder` (ending in '/'), named after
// its photograph plus the suffix, in the format above; FileWriteError
// (util/file_writing.h) when it cannot be written.
void WriteTrueCamera(const TrueCamera& camera, const std::string& folder);

}  // namespace testing
}  // namespace zephal

#endif  // ZEPHAL_TESTING_CAMERA_TRUTH_H_
