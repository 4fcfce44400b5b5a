#ifndef ZEPHAL_BASE_CAMERA_H_
#define ZEPHAL_BASE_CAMERA_H_

// The engine's record of one physical camera: id, image size, intrinsic model
// and parameters, whether the focal length came from a prior, the focal length
// it was configured with, and the ids of its images that are registered in
// the reconstruction.
//
// Operations that depend on the model (index lists, mappings, configuration,
// verification) throw std::domain_error "Camera model does not exist" while
// the camera has no valid model id. Accessors for a focal-length layout the
// model does not have are fatal checks.

#include <Eigen/Core>
#include <set>
#include <string>
#include <vector>

#include "base/camera_models.h"
#include "util/types.h"

namespace zephal {

class Camera {
 public:
  Camera() = default;

  camera_t CameraId() const { return camera_id_; }
  void SetCameraId(camera_t camera_id) { camera_id_ = camera_id; }

  int ModelId() const { return model_id_; }
  // "INVALID_CAMERA_MODEL" while the model id is not one of the table's.
  std::string ModelName() const;
  // Sets the model id from a name (kInvalidCameraModelId for an unknown
  // name); the parameters are left as they are.
  void SetModelByName(const std::string& model_name);

  size_t Width() const { return width_; }
  void SetWidth(size_t width) { width_ = width; }
  size_t Height() const { return height_; }
  void SetHeight(size_t height) { height_ = height; }

  // The focal length of the last configuration; the bundle adjuster bounds
  // the focal lengths around it.
  double InitialFocalLength() const { return initial_focal_length_; }

  bool HasPriorFocalLength() const { return has_prior_focal_length_; }
  void SetPriorFocalLength(bool prior) { has_prior_focal_length_ = prior; }

  // Ids of the images of this camera currently registered.
  const std::set<image_t>& RegisteredImageIds() const {
    return registered_image_ids_;
  }
  std::set<image_t>& RegisteredImageIds() { return registered_image_ids_; }

  std::string ParamNames() const;
  const std::vector<size_t>& FocalParamIndices() const;
  const std::vector<size_t>& PrincipalPointParamIndices() const;
  const std::vector<size_t>& ExtraParamIndices() const;

  // [[fx, 0, cx], [0, fy, cy], [0, 0, 1]].
  Eigen::Matrix3d CalibrationMatrix() const;

  double MeanFocalLength() const;
  // Models with a single focal length only.
  double FocalLength() const;
  // Models with two focal lengths only.
  double FocalLengthX() const;
  double FocalLengthY() const;
  // Writes every focal entry, one or two.
  void SetFocalLength(double focal_length);
  void SetFocalLengthX(double focal_length_x);
  void SetFocalLengthY(double focal_length_y);

  double PrincipalPointX() const;
  double PrincipalPointY() const;
  void SetPrincipalPointX(double ppx);
  void SetPrincipalPointY(double ppy);

  // The parameters in the model's order.
  size_t NumParams() const { return params_.size(); }
  const std::vector<double>& Params() const { return params_; }
  std::vector<double>& Params() { return params_; }

  // "f, cx, cy" style text: each value with six decimals, ", " between them.
  std::string ParamsToCSV() const;
  // Replaces the parameters by the values of a text separated by ',' or ';'
  // (by no values when a field is not a number) and returns VerifyParams().
  bool SetParamsFromCSV(const std::string& csv);

  // Whether the parameter count fits the model.
  bool VerifyParams() const;

  // The engine keeps every camera it meets: this always answers false. The
  // model table's own test is CameraModelHasImplausibleParams.
  bool HasImplausibleParams(double min_focal_length_ratio,
                            double max_focal_length_ratio,
                            double max_extra_param) const;

  // Sets the model, the size and the initial focal length, then the default
  // parameters: every focal length `focal_length`, the principal point at the
  // image centre, no distortion. Camera id, prior flag and registered images
  // are kept. An unknown model id throws after the id, size and initial focal
  // length were set, leaving the parameters unchanged.
  void ConfigureModel(int model_id, double focal_length, size_t width,
                      size_t height);
  void ConfigureModelByName(const std::string& model_name, double focal_length,
                            size_t width, size_t height);

  Eigen::Vector2d PixelToNormalized(const Eigen::Vector2d& pixel) const;
  double PixelThresholdToNormalized(double threshold) const;
  Eigen::Vector2d NormalizedToPixel(const Eigen::Vector2d& normalized) const;

  // Scales the image size (rounded, halves away from zero), the principal
  // point and the focal lengths by the ratios of the new to the old size.
  // The distortion and the initial focal length are unchanged.
  void Rescale(double scale);

 private:
  double initial_focal_length_ = 0;
  std::set<image_t> registered_image_ids_;
  camera_t camera_id_ = kInvalidCameraId;
  int model_id_ = kInvalidCameraModelId;
  size_t width_ = 0;
  size_t height_ = 0;
  std::vector<double> params_;
  bool has_prior_focal_length_ = false;
};

// Fixed notation with six decimals in the global locale: 1.5 -> "1.500000".
std::string DoubleToString(double value);

// The values through DoubleToString, joined by ", ".
std::string VectorToCSV(const std::vector<double>& values);

// Values separated by ',' or ';', blanks around them and empty fields
// ignored; an empty vector when any field is not a finite decimal number.
std::vector<double> CSVToVector(const std::string& csv);

}  // namespace zephal

#endif  // ZEPHAL_BASE_CAMERA_H_
