#ifndef ZEPHAL_TESTING_TRUTH_CHECK_H_
#define ZEPHAL_TESTING_TRUTH_CHECK_H_

// A model scored against the true cameras of its photographs (see
// camera_truth.h): photographs matched by file name, the model moved onto
// the truth by the least-squares similarity of its camera centres, then
// the centre errors as a fraction of the largest distance between two true
// centres and the rotation errors in degrees, and each refined camera's
// focal length and principal point beside the truth.

#include <string>
#include <vector>

#include "base/reconstruction.h"
#include "testing/camera_truth.h"

namespace zephal {
namespace testing {

// One camera of the model beside the truth of its first scored photograph.
struct TruthCameraScore {
  camera_t camera_id = kInvalidCameraId;
  size_t photographs = 0;
  double focal_length = 0.0;
  Eigen::Vector2d principal_point = Eigen::Vector2d::Zero();
  Eigen::Vector2d true_focal_lengths = Eigen::Vector2d::Zero();
  Eigen::Vector2d true_principal_point = Eigen::Vector2d::Zero();
  // The picture's centre, from the true size.
  Eigen::Vector2d centre = Eigen::Vector2d::Zero();
};

struct TruthScore {
  // True cameras given, and those registered in the model.
  int photographs = 0;
  int registered = 0;
  // Largest distance between two true centres, in the truth's units.
  double extent = 0.0;
  // Distances of the aligned centres from the true ones, over the extent.
  double median_centre_error = 0.0;
  double max_centre_error = 0.0;
  // Angles between the aligned and the true rotations, degrees.
  double median_rotation_error = 0.0;
  double max_rotation_error = 0.0;
  // Per camera of the model that took a scored photograph, by id.
  std::vector<TruthCameraScore> cameras;
  // Names of the true cameras' photographs the model does not hold.
  std::vector<std::string> unregistered;
};

// The angle between two rotations, degrees (0 to 180).
double RotationAngleDegrees(const Eigen::Matrix3d& R1,
                            const Eigen::Matrix3d& R2);

// Scores the registered images of `model` whose file name (the image name
// without its folder) has a true camera. False with a message when fewer
// than three are registered or their true centres lie on a line (no
// similarity), or the alignment fails.
bool ScoreAgainstTruth(const Reconstruction& model,
                       const std::vector<TrueCamera>& truth, TruthScore* score,
                       std::string* error);

// The lines of a score, ending in a line end.
std::string TruthScoreText(const TruthScore& score);

}  // namespace testing
}  // namespace zephal

#endif  // ZEPHAL_TESTING_TRUTH_CHECK_H_
