/*
 * Scores a reconstruction against known true cameras. Registered images are matched to true
 * cameras by base file name. The score is refused when the alignment is undetermined: fewer than
 * three matches, or true centres on a line. Otherwise a similarity from the model's camera centres
 * to the true centres is estimated. Every matched pose is moved by it, and the code records centre
 * errors relative to the truth's extent and rotation angles in degrees, with each model camera's
 * intrinsics beside its truth. TruthScoreText turns a score into readable lines.
 */
#include "testing/truth_check.h"

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <map>

#include "estimators/pose.h"
#include "estimators/similarity_transform.h"
#include "util/median.h"
#include "util/misc.h"
#include "util/string.h"

namespace zephal {
namespace testing {
namespace {

// Centres whose spread across the line through them is below this fraction
// of their spread along it leave the rotation about the line open.
constexpr double kMinCentreSpreadRatio = 1e-6;

// Checks every pair, so the cost is quadratic in the number of cameras; empty or single-camera
// truth gives 0.
double Extent(const std::vector<TrueCamera>& truth) {
  double extent = 0.0;
  for (const TrueCamera& a : truth) {
    for (const TrueCamera& b : truth) {
      extent = std::max(extent, (a.centre - b.centre).norm());
    }
  }
  return extent;
}

// Singular values of the centred points come in descending order: the first measures spread along
// the best line, the second spread across it. Points all at one place give zero for both and count
// as on a line.
bool OnALine(const std::vector<Eigen::Vector3d>& points) {
  Eigen::MatrixXd centred(3, points.size());
  Eigen::Vector3d mean = Eigen::Vector3d::Zero();
  // Each point is divided before summing, building the mean in one pass.
  for (const Eigen::Vector3d& point : points) mean += point / points.size();
  for (size_t i = 0; i < points.size(); ++i) centred.col(i) = points[i] - mean;
  const Eigen::Vector3d spread =
      Eigen::JacobiSVD<Eigen::MatrixXd>(centred).singularValues();
  // Written as a negated comparison so that zero spread, and NaN, both count as on a line. For
  // centres (k, 2k, 0) the second value is about zero.
  return !(spread[1] > kMinCentreSpreadRatio * spread[0]);
}

// A camera id seen before only gains a photograph; its stored truth stays that of the first
// photograph scored with it.
void AddCamera(const Camera& camera, const TrueCamera& truth,
               std::vector<TruthCameraScore>* cameras) {
  for (TruthCameraScore& known : *cameras) {
    if (known.camera_id == camera.CameraId()) {
      ++known.photographs;
      return;
    }
  }
  TruthCameraScore score;
  score.camera_id = camera.CameraId();
  score.photographs = 1;
  score.focal_length = camera.MeanFocalLength();
  score.principal_point =
      Eigen::Vector2d(camera.PrincipalPointX(), camera.PrincipalPointY());
  score.true_focal_lengths = Eigen::Vector2d(truth.K(0, 0), truth.K(1, 1));
  score.true_principal_point = Eigen::Vector2d(truth.K(0, 2), truth.K(1, 2));
  // Half the true width and height give the picture's centre, from which the true principal
  // point's offset is measured.
  score.centre = 0.5 * Eigen::Vector2d(truth.width, truth.height);
  cameras->push_back(score);
}

}  // namespace

double RotationAngleDegrees(const Eigen::Matrix3d& R1,
                            const Eigen::Matrix3d& R2) {
  // The trace of a rotation by angle a is 1 + 2 cos a. Identical rotations give trace 3, cosine 1
  // and 0 degrees.
  const double cosine = ((R1.transpose() * R2).trace() - 1.0) / 2.0;
  // Rounding can push the cosine just past ±1, where acos would return NaN, so it is clamped
  // first.
  return std::acos(std::max(-1.0, std::min(1.0, cosine))) * 180.0 / M_PI;
}

bool ScoreAgainstTruth(const Reconstruction& model,
                       const std::vector<TrueCamera>& truth, TruthScore* score,
                       std::string* error) {
  *score = TruthScore();
  score->photographs = static_cast<int>(truth.size());
  score->extent = Extent(truth);
  // With duplicate photo names in the truth, the later camera overwrites the earlier in the map.
  std::map<std::string, const TrueCamera*> by_name;
  for (const TrueCamera& camera : truth) by_name[camera.photo_name] = &camera;

  // Each true camera scores the first registered image of its name.
  std::vector<std::pair<image_t, const TrueCamera*>> pairs;
  for (const image_t image_id : model.RegImageIds()) {
    // Only the base name is compared, so "C:/photos/image1.jpg" matches the true name
    // "image1.jpg".
    const auto found = by_name.find(PathBaseName(model.Image(image_id).Name()));
    if (found == by_name.end() || found->second == nullptr) continue;
    pairs.emplace_back(image_id, found->second);
    // Clearing the entry marks it used, so a second image of the same name is skipped and what
    // stays non-null is unregistered.
    found->second = nullptr;
  }
  // Unregistered names come out in the map's sorted order.
  for (const auto& [name, unmatched] : by_name) {
    if (unmatched != nullptr) score->unregistered.push_back(name);
  }
  score->registered = static_cast<int>(pairs.size());

  std::vector<Eigen::Vector3d> centres;
  std::vector<Eigen::Vector3d> true_centres;
  for (const auto& [image_id, camera] : pairs) {
    centres.push_back(model.Image(image_id).ProjectionCenter());
    true_centres.push_back(camera->centre);
  }
  // Match count is checked before collinearity, so two matches report the count, not the line.
  if (pairs.size() < 3) {
    *error = FormatString(
        "%zu registered photographs have a true camera; at least three are "
        "needed to align the model",
        pairs.size());
    return false;
  }
  // Collinear true centres also reject the case where all centres coincide, so the extent used
  // below is positive.
  if (OnALine(true_centres)) {
    *error =
        "the true camera centres lie on a line: no similarity aligns "
        "the model";
    return false;
  }
  // The similarity maps model centres onto true centres, in the same pair order.
  const std::vector<Eigen::Matrix3x4d> to_truth =
      SimilarityTransformEstimator::Estimate(centres, true_centres);
  if (to_truth.empty() || !IsUsableSimilarity(to_truth[0])) {
    *error = "no similarity maps the model's camera centres onto the truth";
    return false;
  }
  const SimilarityTransform transform(to_truth[0]);

  std::vector<double> centre_errors;
  std::vector<double> rotation_errors;
  for (const auto& [image_id, camera] : pairs) {
    const Image& image = model.Image(image_id);
    Eigen::Vector4d qvec = image.Qvec();
    Eigen::Vector3d tvec = image.Tvec();
    // Moves the pose into the truth's frame so that rotations and centres compare directly.
    transform.TransformPose(&qvec, &tvec);
    const Eigen::Matrix3d R = RotationMatrixFromQuaternion(qvec);
    // -Rᵀt is the camera centre. The error is divided by the extent, so 0.01 means one percent of
    // the largest true baseline.
    centre_errors.push_back((-R.transpose() * tvec - camera->centre).norm() /
                            score->extent);
    rotation_errors.push_back(RotationAngleDegrees(R, camera->R));
    AddCamera(model.Camera(image.CameraId()), *camera, &score->cameras);
  }
  score->median_centre_error = Median(centre_errors);
  // There are at least three pairs here, so max_element never dereferences an empty range.
  score->max_centre_error =
      *std::max_element(centre_errors.begin(), centre_errors.end());
  score->median_rotation_error = Median(rotation_errors);
  score->max_rotation_error =
      *std::max_element(rotation_errors.begin(), rotation_errors.end());
  // Sorting by id makes the text and the test results independent of registration order.
  std::sort(score->cameras.begin(), score->cameras.end(),
            [](const TruthCameraScore& a, const TruthCameraScore& b) {
              return a.camera_id < b.camera_id;
            });
  return true;
}

std::string TruthScoreText(const TruthScore& score) {
  // Centre errors are stored as fractions and printed as percentages, hence the factors of 100.
  std::string text = FormatString(
      "Registered photographs with a true camera: %d of %d\n"
      "Camera-centre error against the truth (after a similarity alignment "
      "of the centres): median %.4f%%, max %.4f%% of the largest distance "
      "between two true centres (%g)\n"
      "Camera-rotation error: median %.3f, max %.3f degrees\n",
      score.registered, score.photographs, 100.0 * score.median_centre_error,
      100.0 * score.max_centre_error, score.extent, score.median_rotation_error,
      score.max_rotation_error);
  for (const TruthCameraScore& camera : score.cameras) {
    text += FormatString(
        "Camera %u (%zu photographs): focal length %.2f px (true fx %.2f, fy "
        "%.2f); principal point %.2f, %.2f, %.1f px from the truth (true "
        "%.2f, %.2f, %.1f px from the picture's centre)\n",
        static_cast<unsigned>(camera.camera_id), camera.photographs,
        camera.focal_length, camera.true_focal_lengths.x(),
        camera.true_focal_lengths.y(), camera.principal_point.x(),
        camera.principal_point.y(),
        (camera.principal_point - camera.true_principal_point).norm(),
        camera.true_principal_point.x(), camera.true_principal_point.y(),
        (camera.true_principal_point - camera.centre).norm());
  }
  const std::string missing = JoinStrings(score.unregistered, ", ");
  // An empty list prints "none" rather than an empty field.
  text += "Not registered: " + (missing.empty() ? "none" : missing) + "\n";
  return text;
}

}  // namespace testing
}  // namespace zephal
