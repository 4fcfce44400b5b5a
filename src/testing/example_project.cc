/*
 * Defines the example and ring photo sets, renders their photographs as "photoNN" files, and
 * writes each view's true camera in the camera_truth format. CheckModel scores a reconstruction
 * read from its Cameras/Images/Points3D text files against the true views. Image id i is matched
 * to views[i-1], so photographs must be imported in render order. A similarity transform then
 * carries the model into the truth frame before centre and rotation errors are measured.
 */
#include "testing/example_project.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "base/reconstruction.h"
#include "base/reconstruction_io.h"
#include "estimators/pose.h"
#include "estimators/similarity_transform.h"
#include "testing/camera_truth.h"
#include "testing/truth_check.h"
#include "util/string.h"

namespace zephal {
namespace testing {
namespace {

// The result is concatenated directly onto the folder, so the folder must end in '/'. For example,
// "out/", "Images", 1, 0 gives "out/Images1_0.txt".
std::string ModelFile(const std::string& folder, const char* kind,
                      const int project_number, const int model_index) {
  return folder +
         FormatString("%s%d_%d.txt", kind, project_number, model_index);
}

}  // namespace

SyntheticPhotoSetOptions ExamplePhotoSetOptions() {
  SyntheticPhotoSetOptions options;
  options.num_views = 12;
  options.width = 640;
  options.height = 480;
  options.focal_length = 600.0;
  options.baseline = 0.35;
  options.vertical_offset = 0.25;
  return options;
}

SyntheticPhotoSetOptions RingPhotoSetOptions() {
  SyntheticPhotoSetOptions options;
  options.num_views = 16;
  options.width = 640;
  options.height = 480;
  // This focal length is twice the example's 600 px, at the same 640x480 size.
  options.focal_length = 1200.0;
  options.ring_radius = 9.0;
  options.ring_elevation = 30.0;
  return options;
}

SyntheticPhotoSetOptions WithOffCentrePrincipalPoint(
    SyntheticPhotoSetOptions options, const double offset) {
  // The same fraction is used for both axes. If it scales the width and the height as the callers
  // describe, 0.01 on 640x480 moves the principal point by 6.4 and 4.8 pixels.
  options.principal_point_offset = Eigen::Vector2d(offset, offset);
  return options;
}

// For example, k = 3 with ".png" gives "photo03.png"; from k = 100 on, the number takes three
// digits.
std::string ExamplePhotoName(const int k, const std::string& extension) {
  return FormatString("photo%02d", k) + extension;
}

bool RenderExamplePhotos(const SyntheticPhotoSet& set,
                         const std::string& folder, std::string* error,
                         const std::string& extension) {
  // A '/' is added only when missing. An empty folder leaves the names relative.
  const std::string prefix =
      folder.empty() || folder.back() == '/' ? folder : folder + "/";
  for (size_t k = 0; k < set.views.size(); ++k) {
    const std::string path =
        prefix + ExamplePhotoName(static_cast<int>(k), extension);
    SyntheticPhotoOptions photo_options;
    // Each photograph gets its own fixed seed, so its noise differs from the others' but repeats
    // whenever the set is rendered again.
    photo_options.noise_seed = static_cast<unsigned int>(k + 1);
    if (!WriteSyntheticPhoto(
            RenderSyntheticPhoto(set.scene, set.views[k], photo_options), path,
            set.views[k].camera.FocalLength())) {
      *error = "could not write " + path;
      // Rendering stops at the first failure, and photographs already written stay in the folder.
      return false;
    }
  }
  return true;
}

void WriteExampleTruth(const SyntheticPhotoSet& set, const std::string& folder,
                       const std::string& extension) {
  for (size_t k = 0; k < set.views.size(); ++k) {
    const SyntheticView& view = set.views[k];
    TrueCamera truth;
    truth.photo_name = ExamplePhotoName(static_cast<int>(k), extension);
    truth.K = view.camera.CalibrationMatrix();
    // RADIAL: f, cx, cy, k1, k2.
    truth.distortion =
        Eigen::Vector3d(view.camera.Params()[3], view.camera.Params()[4], 0);
    // pose.R is world to camera, as TrueCamera::R expects, so it is stored untransposed.
    truth.R = view.pose.R;
    truth.centre = view.pose.Center();
    truth.width = static_cast<int>(view.camera.Width());
    truth.height = static_cast<int>(view.camera.Height());
    // WriteTrueCamera throws FileWriteError, which passes on to the caller. The folder must end in
    // '/'.
    WriteTrueCamera(truth, folder);
  }
}

std::string ModelCheckText(const ModelCheck& check) {
  return FormatString(
      "registered %d, %zu points, reprojection %.3f px, centres mean %.4f "
      "max %.4f of spread %.3f, rotation %.3f degrees",
      check.registered, check.points, check.mean_reprojection_error,
      check.mean_centre_error, check.max_centre_error, check.camera_spread,
      check.max_rotation_error);
}

bool CheckModel(const std::vector<SyntheticView>& views,
                const std::string& folder, const int project_number,
                const int model_index, ModelCheck* check, std::string* error) {
  Reconstruction model;
  try {
    ReadText(ModelFile(folder, "Cameras", project_number, model_index),
             ModelFile(folder, "Images", project_number, model_index),
             ModelFile(folder, "Points3D", project_number, model_index),
             &model);
  } catch (const std::exception& e) {
    *error = e.what();
    return false;
  }

  *check = ModelCheck();
  check->photographs = static_cast<int>(views.size());
  check->registered = static_cast<int>(model.NumRegImages());
  check->points = model.NumPoints3D();
  check->mean_reprojection_error = model.MeanReprojectionError();

  // Camera centres along one line leave the rotation about that line open:
  // a point one camera spread ahead of each camera fixes it.
  std::vector<Eigen::Vector3d> centres;
  std::vector<Eigen::Vector3d> true_centres;
  std::vector<Eigen::Vector3d> ahead;
  std::vector<Eigen::Vector3d> true_ahead;
  for (const image_t image_id : model.RegImageIds()) {
    // Any registered id outside 1..views.size() has no true view to compare with, so the whole
    // check fails.
    if (image_id < 1 || image_id > views.size()) {
      *error = "image " + std::to_string(image_id) + " is no photograph";
      return false;
    }
    const SyntheticPose& truth = views[image_id - 1].pose;
    centres.push_back(model.Image(image_id).ProjectionCenter());
    true_centres.push_back(truth.Center());
    ahead.push_back(model.Image(image_id).ViewingDirection());
    // The third row of a world-to-camera rotation is the camera's viewing axis in world
    // coordinates, the same quantity ViewingDirection gives for the model.
    true_ahead.push_back(truth.R.row(2).transpose());
  }
  if (centres.size() < 3) {
    *error = "fewer than three registered images";
    return false;
  }
  // The spread is the largest distance between any two true centres, taken over all views and not
  // only the registered ones.
  for (const SyntheticView& a : views) {
    for (const SyntheticView& b : views) {
      check->camera_spread = std::max(
          check->camera_spread, (a.pose.Center() - b.pose.Center()).norm());
    }
  }
  SimilarityTransform to_truth;
  to_truth.Estimate(centres, true_centres);
  // This first fit serves only to find the scale, so the "ahead" points sit one spread away in
  // both frames. With a true spread of 2.0 and a scale of 4, the model points lie 0.5 ahead.
  const double model_spread = check->camera_spread / to_truth.Scale();
  std::vector<Eigen::Vector3d> src = centres;
  std::vector<Eigen::Vector3d> dst = true_centres;
  for (size_t i = 0; i < centres.size(); ++i) {
    src.push_back(centres[i] + model_spread * ahead[i]);
    dst.push_back(true_centres[i] + check->camera_spread * true_ahead[i]);
  }
  // This fit over all 2n points replaces the centres-only fit.
  to_truth.Estimate(src, dst);

  for (const image_t image_id : model.RegImageIds()) {
    const class Image& image = model.Image(image_id);
    Eigen::Vector4d qvec = image.Qvec();
    Eigen::Vector3d tvec = image.Tvec();
    to_truth.TransformPose(&qvec, &tvec);
    const SyntheticPose& truth = views[image_id - 1].pose;
    const Eigen::Vector3d centre =
        -RotationMatrixFromQuaternion(qvec).transpose() * tvec;
    const double centre_error = (centre - truth.Center()).norm();
    // Dividing each term by the count makes the sum the mean over the registered images.
    check->mean_centre_error += centre_error / centres.size();
    check->max_centre_error = std::max(check->max_centre_error, centre_error);
    check->max_rotation_error = std::max(
        check->max_rotation_error,
        RotationAngleDegrees(RotationMatrixFromQuaternion(qvec), truth.R));
  }
  return true;
}

}  // namespace testing
}  // namespace zephal
