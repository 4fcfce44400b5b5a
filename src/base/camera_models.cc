/*
 * Implements the per-model camera maths and dispatch by integer model id. The pixel-to-normalised
 * mapping runs in stages: PixelToPinhole takes the focal lengths and principal point,
 * InvertDistortion undoes the lens distortion (a Newton solve for the models listed under
 * InvertDistortion, a closed form for FOV), and the fisheye models then turn angle coordinates
 * into a point on the normalised plane. BaseCameraModel supplies shared plausibility tests and
 * threshold scaling. The free CameraModel* functions route the id through CameraModelSwitch to the
 * static members of the matching model type, and two lazily built maps translate between model
 * names and ids.
 */
#include "base/camera_models.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "base/camera_models_impl.h"

namespace zephal {
namespace camera_models_internal {
namespace {

// Removes the distortion of `CameraModel` by Newton's method: solves
// p + D(p) = p0 for p, with the Jacobian of D from central differences.
// Stops once a step is shorter than 1e-5 (the step is applied first) or
// after 100 steps. A step that is not finite (a singular Jacobian, which only
// extreme distortion reaches) ends the iteration at the current point.
template <typename CameraModel>
void IterativeInvertDistortion(const double* extra_params, double* u,
                               double* v) {
  constexpr int kMaxNumIterations = 100;
  constexpr double kMaxStepSquaredNorm = 1e-10;
  constexpr double kRelativeStepSize = 1e-6;

  const double u0 = *u;
  const double v0 = *v;
  double pu = u0;
  double pv = v0;
  for (int i = 0; i < kMaxNumIterations; ++i) {
    // The difference step scales with the coordinate but never drops below kEpsilon, so a point at
    // the centre (pu = 0) still gets a usable step instead of a division by zero.
    const double step_u = std::max(std::abs(kRelativeStepSize * pu), kEpsilon);
    const double step_v = std::max(std::abs(kRelativeStepSize * pv), kEpsilon);

    double du, dv;
    double du_u_plus, dv_u_plus, du_u_minus, dv_u_minus;
    double du_v_plus, dv_v_plus, du_v_minus, dv_v_minus;
    // Each step makes five evaluations: D at the current point, and D at plus and minus the step
    // along each axis.
    CameraModel::Distortion(extra_params, pu, pv, &du, &dv);
    CameraModel::Distortion(extra_params, pu + step_u, pv, &du_u_plus,
                            &dv_u_plus);
    CameraModel::Distortion(extra_params, pu - step_u, pv, &du_u_minus,
                            &dv_u_minus);
    CameraModel::Distortion(extra_params, pu, pv + step_v, &du_v_plus,
                            &dv_v_plus);
    CameraModel::Distortion(extra_params, pu, pv - step_v, &du_v_minus,
                            &dv_v_minus);

    // This is the Jacobian of p + D(p), the function being solved, hence the 1 added on the
    // diagonal.
    const double j00 = 1 + (du_u_plus - du_u_minus) / (2 * step_u);
    const double j10 = (dv_u_plus - dv_u_minus) / (2 * step_u);
    const double j01 = (du_v_plus - du_v_minus) / (2 * step_v);
    const double j11 = 1 + (dv_v_plus - dv_v_minus) / (2 * step_v);
    const double determinant = j00 * j11 - j01 * j10;
    // The residual is how far the forward map at the current point misses the input point; it is
    // zero at the solution.
    const double residual_u = pu + du - u0;
    const double residual_v = pv + dv - v0;
    // Multiplies the residual by the inverse of the 2x2 Jacobian, written out with its
    // determinant. A zero determinant yields a non-finite delta, which the check below catches.
    const double delta_u = (j11 * residual_u - j01 * residual_v) / determinant;
    const double delta_v = (j00 * residual_v - j10 * residual_u) / determinant;
    if (!std::isfinite(delta_u) || !std::isfinite(delta_v)) {
      break;
    }
    pu -= delta_u;
    pv -= delta_v;
    if (delta_u * delta_u + delta_v * delta_v < kMaxStepSquaredNorm) {
      break;
    }
  }
  *u = pu;
  *v = pv;
}

// Inverse of the equidistant fisheye mapping: the angle theta becomes the
// radius tan(theta). At or beyond 90 degrees, where no ray of the normalised
// plane exists, the point keeps its angle coordinates.
void NormalFromFisheye(double* u, double* v) {
  // theta is the distance from the centre, read as the ray's angle from the optical axis.
  const double theta = std::sqrt(*u * *u + *v * *v);
  const double theta_cos_theta = theta * std::cos(theta);
  // The test also skips theta = 0, where the scale would be 0/0. Its limit there is 1, so leaving
  // the point unchanged matches it.
  if (theta_cos_theta > kEpsilon) {
    // sin(theta) / (theta cos(theta)) equals tan(theta) / theta: at theta = π/4 ≈ 0.785, the point
    // (0.785, 0) becomes (1, 0).
    const double scale = std::sin(theta) / theta_cos_theta;
    *u *= scale;
    *v *= scale;
  }
}

template <typename CameraModel>
void PixelToUndistorted(const double* extra_params, double fx, double fy,
                        double cx, double cy, double x, double y, double* u,
                        double* v) {
  // The output of PixelToPinhole is still distorted. InvertDistortion then solves for the
  // undistorted normalised point in place.
  PixelToPinhole(fx, fy, cx, cy, x, y, u, v);
  CameraModel::InvertDistortion(extra_params, u, v);
}

template <typename CameraModel>
void PixelToFisheyeUndistorted(const double* extra_params, double fx, double fy,
                               double cx, double cy, double x, double y,
                               double* u, double* v) {
  // For fisheye models the undistorted values are equidistant angle coordinates, so they are
  // mapped to the plane only after the distortion is removed.
  PixelToUndistorted<CameraModel>(extra_params, fx, fy, cx, cy, x, y, u, v);
  NormalFromFisheye(u, v);
}

}  // namespace
}  // namespace camera_models_internal

namespace internal = camera_models_internal;

////////////////////////////////////////////////////////////////////////////////
// Shared model behaviour
////////////////////////////////////////////////////////////////////////////////

template <typename CameraModel>
bool BaseCameraModel<CameraModel>::HasImplausibleParams(
    const std::vector<double>& params, size_t width, size_t height,
    double reference_length, double min_focal_length_ratio,
    double max_focal_length_ratio, double max_extra_param) {
  // The tests short-circuit in this order, so the first failing one decides and the later ones are
  // not run.
  return HasImplausiblePrincipalPoint(params, width, height) ||
         HasImplausibleFocalLength(params, reference_length,
                                   min_focal_length_ratio,
                                   max_focal_length_ratio) ||
         HasImplausibleExtraParams(params, max_extra_param);
}

template <typename CameraModel>
bool BaseCameraModel<CameraModel>::HasImplausiblePrincipalPoint(
    const std::vector<double>& params, size_t width, size_t height) {
  const double cx = params[CameraModel::kPrincipalPointParamIndices[0]];
  const double cy = params[CameraModel::kPrincipalPointParamIndices[1]];
  // The bounds are inclusive: for width 640, cx = 640 passes, while cx = 640.5 or cx = -0.1 fails.
  return cx < 0 || cx > static_cast<double>(width) || cy < 0 ||
         cy > static_cast<double>(height);
}

template <typename CameraModel>
bool BaseCameraModel<CameraModel>::HasImplausibleFocalLength(
    const std::vector<double>& params, double reference_length,
    double min_focal_length_ratio, double max_focal_length_ratio) {
  for (const size_t idx : CameraModel::kFocalParamIndices) {
    // Each focal length is compared relative to reference_length: f = 500 with reference 1000
    // gives 0.5, which is plausible for limits 0.1 and 10.
    const double focal_length_ratio = params[idx] / reference_length;
    if (focal_length_ratio < min_focal_length_ratio ||
        focal_length_ratio > max_focal_length_ratio) {
      return true;
    }
  }
  return false;
}

template <typename CameraModel>
bool BaseCameraModel<CameraModel>::HasImplausibleExtraParams(
    const std::vector<double>& params, double max_extra_param) {
  for (const size_t idx : CameraModel::kExtraParamIndices) {
    // This is a magnitude test, so a coefficient of -0.6 fails a limit of 0.5 just as +0.6 does.
    if (std::abs(params[idx]) > max_extra_param) {
      return true;
    }
  }
  return false;
}

template <typename CameraModel>
double BaseCameraModel<CameraModel>::PixelThresholdToNormalized(
    const double* params, double threshold) {
  double focal_length_sum = 0;
  for (const size_t idx : CameraModel::kFocalParamIndices) {
    focal_length_sum += params[idx];
  }
  // Divides by the mean focal length to turn a pixel distance into normalised units: threshold 4
  // with fx = fy = 800 gives 0.005.
  return threshold /
         (focal_length_sum / CameraModel::kFocalParamIndices.size());
}

////////////////////////////////////////////////////////////////////////////////
// PixelToNormalized
////////////////////////////////////////////////////////////////////////////////

void SimplePinholeCameraModel::PixelToNormalized(const double* params, double x,
                                                 double y, double* u,
                                                 double* v) {
  // Single-focal layout: params[0] serves as both fx and fy, and params[1] and params[2] are the
  // principal point.
  internal::PixelToPinhole(params[0], params[0], params[1], params[2], x, y, u,
                           v);
}

void PinholeCameraModel::PixelToNormalized(const double* params, double x,
                                           double y, double* u, double* v) {
  // Two-focal layout: fx and fy at 0 and 1, the principal point at 2 and 3.
  internal::PixelToPinhole(params[0], params[1], params[2], params[3], x, y, u,
                           v);
}

void SimpleRadialCameraModel::PixelToNormalized(const double* params, double x,
                                                double y, double* u,
                                                double* v) {
  // In the one-focal models the extra parameters begin at index 3. In the models with fx and fy
  // they begin at 4, as in the calls below.
  internal::PixelToUndistorted<SimpleRadialCameraModel>(
      &params[3], params[0], params[0], params[1], params[2], x, y, u, v);
}

void RadialCameraModel::PixelToNormalized(const double* params, double x,
                                          double y, double* u, double* v) {
  internal::PixelToUndistorted<RadialCameraModel>(
      &params[3], params[0], params[0], params[1], params[2], x, y, u, v);
}

void OpenCVCameraModel::PixelToNormalized(const double* params, double x,
                                          double y, double* u, double* v) {
  internal::PixelToUndistorted<OpenCVCameraModel>(
      &params[4], params[0], params[1], params[2], params[3], x, y, u, v);
}

void OpenCVFisheyeCameraModel::PixelToNormalized(const double* params, double x,
                                                 double y, double* u,
                                                 double* v) {
  internal::PixelToFisheyeUndistorted<OpenCVFisheyeCameraModel>(
      &params[4], params[0], params[1], params[2], params[3], x, y, u, v);
}

void FullOpenCVCameraModel::PixelToNormalized(const double* params, double x,
                                              double y, double* u, double* v) {
  internal::PixelToUndistorted<FullOpenCVCameraModel>(
      &params[4], params[0], params[1], params[2], params[3], x, y, u, v);
}

void FOVCameraModel::PixelToNormalized(const double* params, double x, double y,
                                       double* u, double* v) {
  // Uses the same undistortion helper as the others, but FOV's InvertDistortion is the closed form
  // below rather than the Newton solve.
  internal::PixelToUndistorted<FOVCameraModel>(
      &params[4], params[0], params[1], params[2], params[3], x, y, u, v);
}

void SimpleRadialFisheyeCameraModel::PixelToNormalized(const double* params,
                                                       double x, double y,
                                                       double* u, double* v) {
  internal::PixelToFisheyeUndistorted<SimpleRadialFisheyeCameraModel>(
      &params[3], params[0], params[0], params[1], params[2], x, y, u, v);
}

void RadialFisheyeCameraModel::PixelToNormalized(const double* params, double x,
                                                 double y, double* u,
                                                 double* v) {
  internal::PixelToFisheyeUndistorted<RadialFisheyeCameraModel>(
      &params[3], params[0], params[0], params[1], params[2], x, y, u, v);
}

void ThinPrismFisheyeCameraModel::PixelToNormalized(const double* params,
                                                    double x, double y,
                                                    double* u, double* v) {
  internal::PixelToFisheyeUndistorted<ThinPrismFisheyeCameraModel>(
      &params[4], params[0], params[1], params[2], params[3], x, y, u, v);
}

void Radial3CameraModel::PixelToNormalized(const double* params, double x,
                                           double y, double* u, double* v) {
  internal::PixelToUndistorted<Radial3CameraModel>(
      &params[3], params[0], params[0], params[1], params[2], x, y, u, v);
}

void MyCameraModel::PixelToNormalized(const double* params, double x, double y,
                                      double* u, double* v) {
  // MyCameraModel uses the two-focal layout, with extra parameters from index 4.
  internal::PixelToUndistorted<MyCameraModel>(&params[4], params[0], params[1],
                                              params[2], params[3], x, y, u, v);
}

////////////////////////////////////////////////////////////////////////////////
// InvertDistortion
////////////////////////////////////////////////////////////////////////////////

#define ZEPHAL_ITERATIVE_INVERT_DISTORTION(Model)                     \
  void Model::InvertDistortion(const double* extra_params, double* u, \
                               double* v) {                           \
    internal::IterativeInvertDistortion<Model>(extra_params, u, v);   \
  }
// Each listed model's InvertDistortion forwards to the Newton solve with its own Distortion.
// FOVCameraModel defines its inverse separately below.
ZEPHAL_ITERATIVE_INVERT_DISTORTION(SimpleRadialCameraModel)
ZEPHAL_ITERATIVE_INVERT_DISTORTION(SimpleRadialFisheyeCameraModel)
ZEPHAL_ITERATIVE_INVERT_DISTORTION(RadialCameraModel)
ZEPHAL_ITERATIVE_INVERT_DISTORTION(RadialFisheyeCameraModel)
ZEPHAL_ITERATIVE_INVERT_DISTORTION(OpenCVCameraModel)
ZEPHAL_ITERATIVE_INVERT_DISTORTION(OpenCVFisheyeCameraModel)
ZEPHAL_ITERATIVE_INVERT_DISTORTION(FullOpenCVCameraModel)
ZEPHAL_ITERATIVE_INVERT_DISTORTION(ThinPrismFisheyeCameraModel)
ZEPHAL_ITERATIVE_INVERT_DISTORTION(Radial3CameraModel)
ZEPHAL_ITERATIVE_INVERT_DISTORTION(MyCameraModel)
#undef ZEPHAL_ITERATIVE_INVERT_DISTORTION

// Closed-form inverse of the FOV factor, with the series of the closed form
// where it loses precision.
void FOVCameraModel::InvertDistortion(const double* extra_params, double* u,
                                      double* v) {
  // omega is the model's only extra parameter read here.
  const double omega = extra_params[0];
  const double omega2 = omega * omega;
  const double radius2 = *u * *u + *v * *v;
  double factor;
  // The series branches avoid 0/0: at omega = 0 the factor is exactly 1, and at radius 0 the
  // closed form's division by the radius is avoided. The 1e-4 thresholds on the squares mean
  // |omega| or the radius below 0.01.
  if (omega2 < 1e-4) {
    // Second-order expansion of tan(r·omega) / (2r·tan(omega/2)) in small omega.
    factor = 1 - omega2 / 12 + omega2 * radius2 / 3;
  } else if (radius2 < 1e-4) {
    // Keeps the exact omega dependence but expands tan(r·omega) in the radius, which removes the
    // radius from the denominator.
    factor = (omega2 * radius2 + 3) * omega / (6 * std::tan(omega / 2));
  } else {
    const double radius = std::sqrt(radius2);
    // Example: omega = 1 and radius 1 give tan(1) / (2·tan(0.5)) ≈ 1.5574 / 1.0926 ≈ 1.425, so (1,
    // 0) moves to about (1.425, 0).
    factor = std::tan(radius * omega) / (2 * radius * std::tan(omega / 2));
  }
  *u *= factor;
  *v *= factor;
}

////////////////////////////////////////////////////////////////////////////////
// Instantiations for doubles
////////////////////////////////////////////////////////////////////////////////

#define ZEPHAL_INSTANTIATE_CAMERA_MODEL(Model)                          \
  template struct BaseCameraModel<Model>;                               \
  template void Model::NormalizedToPixel<double>(const double*, double, \
                                                 double, double*, double*);
// Explicit instantiations for every model in the list, so the BaseCameraModel members and
// NormalizedToPixel<double> are emitted here for other files to link against.
ZEPHAL_FOR_EACH_CAMERA_MODEL(ZEPHAL_INSTANTIATE_CAMERA_MODEL)
#undef ZEPHAL_INSTANTIATE_CAMERA_MODEL

////////////////////////////////////////////////////////////////////////////////
// Dispatch by model id
////////////////////////////////////////////////////////////////////////////////

namespace {

const std::unordered_map<std::string, int>& CameraModelNameToId() {
  // Built once, on the first call; function-local static initialisation runs once, even across
  // threads. The map is allocated and never deleted, so it stays usable while the program exits.
  static const auto* const name_to_id = [] {
    auto* map = new std::unordered_map<std::string, int>();
#define ZEPHAL_INSERT_NAME(Model) \
  map->emplace(Model::kModelName, Model::kModelId);
    // If two models shared a name, emplace would keep the first one listed.
    ZEPHAL_FOR_EACH_CAMERA_MODEL(ZEPHAL_INSERT_NAME)
#undef ZEPHAL_INSERT_NAME
    return map;
  }();
  return *name_to_id;
}

const std::unordered_map<int, std::string>& CameraModelIdToName() {
  static const auto* const id_to_name = [] {
    auto* map = new std::unordered_map<int, std::string>();
#define ZEPHAL_INSERT_ID(Model) \
  map->emplace(Model::kModelId, Model::kModelName);
    ZEPHAL_FOR_EACH_CAMERA_MODEL(ZEPHAL_INSERT_ID)
#undef ZEPHAL_INSERT_ID
    return map;
  }();
  return *id_to_name;
}

}  // namespace

int CameraModelIdFromName(const std::string& model_name) {
  const auto& name_to_id = CameraModelNameToId();
  const auto it = name_to_id.find(model_name);
  return it == name_to_id.end() ? kInvalidCameraModelId : it->second;
}

std::string CameraModelNameFromId(const int model_id) {
  const auto& id_to_name = CameraModelIdToName();
  const auto it = id_to_name.find(model_id);
  // An unknown id gives the fixed text rather than failing, so ModelName works on an unconfigured
  // camera.
  return it == id_to_name.end() ? "INVALID_CAMERA_MODEL" : it->second;
}

void CameraModelDefaultParams(const int model_id, const double focal_length,
                              const size_t width, const size_t height,
                              std::vector<double>* params) {
  // The tag carries the selected model as its Model type, so every constant below belongs to that
  // model.
  CameraModelSwitch(model_id, [&](auto tag) {
    using Model = typename decltype(tag)::Model;
    // resize keeps the existing leading values and zero-fills any new ones. The loops then write
    // the focal, principal-point and extra entries.
    params->resize(Model::kNumParams);
    for (const size_t idx : Model::kFocalParamIndices) {
      (*params)[idx] = focal_length;
    }
    (*params)[Model::kPrincipalPointParamIndices[0]] =
        static_cast<double>(width) / 2;
    (*params)[Model::kPrincipalPointParamIndices[1]] =
        static_cast<double>(height) / 2;
    for (const size_t idx : Model::kExtraParamIndices) {
      (*params)[idx] = 0;
    }
  });
}

std::string CameraModelParamNames(const int model_id) {
  return CameraModelSwitch(model_id, [](auto tag) -> std::string {
    // Copies the model's name list into a new string.
    return decltype(tag)::Model::kParamNames;
  });
}

const std::vector<size_t>& CameraModelFocalParamIndices(const int model_id) {
  // Returns a reference to the model's static index vector, which stays valid for the whole
  // program.
  return CameraModelSwitch(model_id,
                           [](auto tag) -> const std::vector<size_t>& {
                             return decltype(tag)::Model::kFocalParamIndices;
                           });
}

const std::vector<size_t>& CameraModelPrincipalPointParamIndices(
    const int model_id) {
  return CameraModelSwitch(
      model_id, [](auto tag) -> const std::vector<size_t>& {
        return decltype(tag)::Model::kPrincipalPointParamIndices;
      });
}

const std::vector<size_t>& CameraModelExtraParamIndices(const int model_id) {
  return CameraModelSwitch(model_id,
                           [](auto tag) -> const std::vector<size_t>& {
                             return decltype(tag)::Model::kExtraParamIndices;
                           });
}

bool CameraModelVerifyParams(const int model_id,
                             const std::vector<double>& params) {
  return CameraModelSwitch(model_id, [&](auto tag) {
    // Only the count is checked, not the values.
    return params.size() ==
           static_cast<size_t>(decltype(tag)::Model::kNumParams);
  });
}

bool CameraModelHasImplausibleParams(const int model_id,
                                     const std::vector<double>& params,
                                     const size_t width, const size_t height,
                                     const double reference_length,
                                     const double min_focal_length_ratio,
                                     const double max_focal_length_ratio,
                                     const double max_extra_param) {
  return CameraModelSwitch(model_id, [&](auto tag) {
    return decltype(tag)::Model::HasImplausibleParams(
        params, width, height, reference_length, min_focal_length_ratio,
        max_focal_length_ratio, max_extra_param);
  });
}

void CameraModelNormalizedToPixel(const int model_id,
                                  const std::vector<double>& params,
                                  const double u, const double v, double* x,
                                  double* y) {
  CameraModelSwitch(model_id, [&](auto tag) {
    // The model reads its parameters by position through params.data(), so params must follow the
    // model's order and count.
    decltype(tag)::Model::NormalizedToPixel(params.data(), u, v, x, y);
  });
}

void CameraModelPixelToNormalized(const int model_id,
                                  const std::vector<double>& params,
                                  const double x, const double y, double* u,
                                  double* v) {
  CameraModelSwitch(model_id, [&](auto tag) {
    decltype(tag)::Model::PixelToNormalized(params.data(), x, y, u, v);
  });
}

double CameraModelPixelThresholdToNormalized(const int model_id,
                                             const std::vector<double>& params,
                                             const double threshold) {
  return CameraModelSwitch(model_id, [&](auto tag) {
    return decltype(tag)::Model::PixelThresholdToNormalized(params.data(),
                                                            threshold);
  });
}

}  // namespace zephal
