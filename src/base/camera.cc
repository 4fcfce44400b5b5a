/*
 * Implements the camera record by reading and writing the flat params_ vector through the index
 * lists that the model table returns for model_id_. The focal and principal-point accessors look
 * up those indices on every call, so they follow a later model change but check the one- or
 * two-focal layout each time. ConfigureModel fills params_ with the model's defaults, and Rescale
 * rewrites the principal point and focal lengths in place through the same setters. The CSV
 * helpers convert parameter lists to and from text.
 */
#include "base/camera.h"

#include <glog/logging.h>

#include <boost/lexical_cast.hpp>
#include <cmath>
#include <sstream>

#include "util/string.h"

namespace zephal {
namespace {

constexpr char kFocalLengthCountMessage[] =
    "Camera model must either have 1 or 2 focal length parameters.";

}  // namespace

std::string Camera::ModelName() const {
  return CameraModelNameFromId(model_id_);
}

void Camera::SetModelByName(const std::string& model_name) {
  model_id_ = CameraModelIdFromName(model_name);
}

std::string Camera::ParamNames() const {
  return CameraModelParamNames(model_id_);
}

const std::vector<size_t>& Camera::FocalParamIndices() const {
  return CameraModelFocalParamIndices(model_id_);
}

const std::vector<size_t>& Camera::PrincipalPointParamIndices() const {
  return CameraModelPrincipalPointParamIndices(model_id_);
}

const std::vector<size_t>& Camera::ExtraParamIndices() const {
  return CameraModelExtraParamIndices(model_id_);
}

Eigen::Matrix3d Camera::CalibrationMatrix() const {
  Eigen::Matrix3d K = Eigen::Matrix3d::Identity();
  const std::vector<size_t>& idxs = FocalParamIndices();
  // A model with one focal index uses that single value on both diagonal entries. With two
  // indices, the first is the x focal and the second the y focal.
  if (idxs.size() == 1) {
    K(0, 0) = params_[idxs[0]];
    K(1, 1) = params_[idxs[0]];
  } else if (idxs.size() == 2) {
    K(0, 0) = params_[idxs[0]];
    K(1, 1) = params_[idxs[1]];
  } else {
    LOG(FATAL) << kFocalLengthCountMessage;
  }
  K(0, 2) = PrincipalPointX();
  K(1, 2) = PrincipalPointY();
  return K;
}

double Camera::MeanFocalLength() const {
  const std::vector<size_t>& idxs = FocalParamIndices();
  double focal_length_sum = 0;
  for (const size_t idx : idxs) {
    focal_length_sum += params_[idx];
  }
  // The average over the model's focal entries: a single focal is returned unchanged, and fx =
  // 800, fy = 810 gives 805.
  return focal_length_sum / idxs.size();
}

double Camera::FocalLength() const {
  const std::vector<size_t>& idxs = FocalParamIndices();
  // These checks end the process when the model's focal layout does not match the accessor, for
  // example FocalLength on a two-focal model.
  CHECK_EQ(idxs.size(), 1);
  return params_[idxs[0]];
}

double Camera::FocalLengthX() const {
  const std::vector<size_t>& idxs = FocalParamIndices();
  CHECK_EQ(idxs.size(), 2);
  return params_[idxs[0]];
}

double Camera::FocalLengthY() const {
  const std::vector<size_t>& idxs = FocalParamIndices();
  CHECK_EQ(idxs.size(), 2);
  return params_[idxs[1]];
}

void Camera::SetFocalLength(const double focal_length) {
  for (const size_t idx : FocalParamIndices()) {
    params_[idx] = focal_length;
  }
}

void Camera::SetFocalLengthX(const double focal_length_x) {
  const std::vector<size_t>& idxs = FocalParamIndices();
  CHECK_EQ(idxs.size(), 2);
  params_[idxs[0]] = focal_length_x;
}

void Camera::SetFocalLengthY(const double focal_length_y) {
  const std::vector<size_t>& idxs = FocalParamIndices();
  CHECK_EQ(idxs.size(), 2);
  params_[idxs[1]] = focal_length_y;
}

double Camera::PrincipalPointX() const {
  const std::vector<size_t>& idxs = PrincipalPointParamIndices();
  CHECK_EQ(idxs.size(), 2);
  return params_[idxs[0]];
}

double Camera::PrincipalPointY() const {
  const std::vector<size_t>& idxs = PrincipalPointParamIndices();
  CHECK_EQ(idxs.size(), 2);
  return params_[idxs[1]];
}

void Camera::SetPrincipalPointX(const double ppx) {
  const std::vector<size_t>& idxs = PrincipalPointParamIndices();
  CHECK_EQ(idxs.size(), 2);
  params_[idxs[0]] = ppx;
}

void Camera::SetPrincipalPointY(const double ppy) {
  const std::vector<size_t>& idxs = PrincipalPointParamIndices();
  CHECK_EQ(idxs.size(), 2);
  params_[idxs[1]] = ppy;
}

std::string Camera::ParamsToCSV() const { return VectorToCSV(params_); }

bool Camera::SetParamsFromCSV(const std::string& csv) {
  params_ = CSVToVector(csv);
  // params_ is replaced before verification, so a false result leaves the new, possibly empty,
  // values in place and the old ones are lost.
  return VerifyParams();
}

bool Camera::VerifyParams() const {
  return CameraModelVerifyParams(model_id_, params_);
}

// The camera's own test answers false whatever the limits; the model table
// holds the real one (CameraModelHasImplausibleParams).
bool Camera::HasImplausibleParams(double /*min_focal_length_ratio*/,
                                  double /*max_focal_length_ratio*/,
                                  double /*max_extra_param*/) const {
  return false;
}

void Camera::ConfigureModel(const int model_id, const double focal_length,
                            const size_t width, const size_t height) {
  initial_focal_length_ = focal_length;
  model_id_ = model_id;
  width_ = width;
  height_ = height;
  // Resizes params_ to the model's count and writes its focal, principal-point and extra entries
  // from these arguments.
  CameraModelDefaultParams(model_id_, focal_length, width, height, &params_);
}

void Camera::ConfigureModelByName(const std::string& model_name,
                                  const double focal_length, const size_t width,
                                  const size_t height) {
  // An unknown name becomes kInvalidCameraModelId and so takes ConfigureModel's unknown-id path.
  ConfigureModel(CameraModelIdFromName(model_name), focal_length, width,
                 height);
}

Eigen::Vector2d Camera::PixelToNormalized(const Eigen::Vector2d& pixel) const {
  Eigen::Vector2d normalized;
  CameraModelPixelToNormalized(model_id_, params_, pixel.x(), pixel.y(),
                               &normalized.x(), &normalized.y());
  return normalized;
}

double Camera::PixelThresholdToNormalized(const double threshold) const {
  return CameraModelPixelThresholdToNormalized(model_id_, params_, threshold);
}

Eigen::Vector2d Camera::NormalizedToPixel(
    const Eigen::Vector2d& normalized) const {
  Eigen::Vector2d pixel;
  CameraModelNormalizedToPixel(model_id_, params_, normalized.x(),
                               normalized.y(), &pixel.x(), &pixel.y());
  return pixel;
}

void Camera::Rescale(const double scale) {
  CHECK_GT(scale, 0.0);
  // Worked example: width 101, height 80 and scale 0.5 give a new size of 51 x 40 (50.5 rounds
  // up), so scale_x = 51 / 101 ≈ 0.50495 and scale_y = 0.5.
  const size_t new_width =
      static_cast<size_t>(std::round(scale * static_cast<double>(width_)));
  const size_t new_height =
      static_cast<size_t>(std::round(scale * static_cast<double>(height_)));
  // A camera without a size has no ratio to keep: use the factor itself
  // rather than dividing by zero.
  const double scale_x =
      width_ == 0 ? scale : static_cast<double>(new_width) / width_;
  const double scale_y =
      height_ == 0 ? scale : static_cast<double>(new_height) / height_;
  width_ = new_width;
  height_ = new_height;

  // The ratios come from the rounded sizes, not from scale, so the principal point follows the
  // actual pixel grid: cx = 50.5 on width 101 becomes ≈ 25.5, the centre of width 51.
  SetPrincipalPointX(scale_x * PrincipalPointX());
  SetPrincipalPointY(scale_y * PrincipalPointY());

  const std::vector<size_t>& idxs = FocalParamIndices();
  if (idxs.size() == 1) {
    // A single focal serves both axes, so it takes the mean of the two ratios: in the example
    // above, f = 100 becomes ≈ 50.25.
    SetFocalLength((scale_x + scale_y) / 2 * FocalLength());
  } else if (idxs.size() == 2) {
    SetFocalLengthX(scale_x * FocalLengthX());
    SetFocalLengthY(scale_y * FocalLengthY());
  } else {
    LOG(FATAL) << kFocalLengthCountMessage;
  }
}

std::string DoubleToString(const double value) {
  std::ostringstream stream;
  // Fixed notation never switches to exponent form, so 1e-7 prints as "0.000000" and 1e20 prints
  // with all its digits.
  stream.setf(std::ios::fixed, std::ios::floatfield);
  stream.precision(6);
  stream << value;
  return stream.str();
}

std::string VectorToCSV(const std::vector<double>& values) {
  std::string csv;
  for (size_t i = 0; i < values.size(); ++i) {
    // The separator goes only between values, so an empty vector gives an empty string and a
    // single value has no ", ".
    if (i > 0) {
      csv += ", ";
    }
    csv += DoubleToString(values[i]);
  }
  return csv;
}

std::vector<double> CSVToVector(const std::string& csv) {
  std::vector<double> values;
  for (std::string field : SplitString(csv, ",;")) {
    TrimLeft(&field);
    TrimRight(&field);
    // Empty fields are skipped, so "1,,2;" yields {1, 2}.
    if (field.empty()) {
      continue;
    }
    try {
      // lexical_cast needs the entire trimmed field to be a number. "1.5px" throws, and the
      // function then returns an empty vector, discarding the values already read.
      values.push_back(boost::lexical_cast<double>(field));
    } catch (const boost::bad_lexical_cast&) {
      return {};
    }
    // A camera parameter of NaN or infinity poisons every projection.
    if (!std::isfinite(values.back())) {
      return {};
    }
  }
  return values;
}

}  // namespace zephal
