#ifndef ZEPHAL_BASE_CAMERA_MODELS_H_
#define ZEPHAL_BASE_CAMERA_MODELS_H_

// The 13 intrinsic camera models of the engine: ids, names, parameter
// layouts, and the two mappings between the normalised image plane and the
// pixel grid.
//
// A normalised point (u, v) is a viewing ray in camera coordinates divided by
// its depth, (X/Z, Y/Z). A pixel point (x, y) counts columns from the left and
// rows from the top. Projection (`NormalizedToPixel`) applies the model's
// distortion, then the focal lengths and the principal point; unprojection
// (`PixelToNormalized`) undoes them, by Newton iteration for most models.
//
// Each model is a struct of static members only. `NormalizedToPixel` and
// `Distortion` are templates over the number type so that Ceres can
// differentiate through them; this header only declares them. Their
// definitions live in "base/camera_models_impl.h", which only the source files
// that instantiate them include (the double instances are compiled once in
// camera_models.cc, the Jet instances in the cost-function sources).
//
// Every dispatcher taking a model id throws std::domain_error "Camera model
// does not exist" for an id that is not one of the 13. None of them checks
// the length of the parameter vector: callers guarantee that it passed
// `CameraModelVerifyParams`.

#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

namespace zephal {

// The model id of a camera without a model.
constexpr int kInvalidCameraModelId = -1;

// Shared behaviour of every model, written once over the model's index lists.
template <typename CameraModel>
struct BaseCameraModel {
  // True at the first failed test: principal point outside [0, width] x
  // [0, height], a focal length whose ratio to `reference_length` lies outside
  // [min_focal_length_ratio, max_focal_length_ratio], or an extra parameter
  // whose magnitude exceeds `max_extra_param`.
  static bool HasImplausibleParams(const std::vector<double>& params,
                                   size_t width, size_t height,
                                   double reference_length,
                                   double min_focal_length_ratio,
                                   double max_focal_length_ratio,
                                   double max_extra_param);
  static bool HasImplausiblePrincipalPoint(const std::vector<double>& params,
                                           size_t width, size_t height);
  static bool HasImplausibleFocalLength(const std::vector<double>& params,
                                        double reference_length,
                                        double min_focal_length_ratio,
                                        double max_focal_length_ratio);
  static bool HasImplausibleExtraParams(const std::vector<double>& params,
                                        double max_extra_param);

  // A pixel distance divided by the mean focal length.
  static double PixelThresholdToNormalized(const double* params,
                                           double threshold);
};

// The mappings every model has. `params` is the model's whole parameter
// vector.
#define ZEPHAL_CAMERA_MODEL_MAPPINGS                                      \
  template <typename T>                                                   \
  static void NormalizedToPixel(const T* params, T u, T v, T* x, T* y);   \
  static void PixelToNormalized(const double* params, double x, double y, \
                                double* u, double* v);

// The distortion of the models that have one. `extra_params` points at the
// first extra parameter. `Distortion` gives the offsets (du, dv) to add to
// (u, v), except for FOV, whose `Distortion` gives the distorted point
// itself. `InvertDistortion` maps a distorted point back in place.
#define ZEPHAL_CAMERA_MODEL_DISTORTION                                   \
  template <typename T>                                                  \
  static void Distortion(const T* extra_params, T u, T v, T* du, T* dv); \
  static void InvertDistortion(const double* extra_params, double* u,    \
                               double* v);

// f, cx, cy.
struct SimplePinholeCameraModel
    : public BaseCameraModel<SimplePinholeCameraModel> {
  static constexpr int kModelId = 0;
  static constexpr int kNumParams = 3;
  inline static const std::string kModelName = "SIMPLE_PINHOLE";
  inline static const std::string kParamNames = "f, cx, cy";
  inline static const std::vector<size_t> kFocalParamIndices = {0};
  inline static const std::vector<size_t> kPrincipalPointParamIndices = {1, 2};
  inline static const std::vector<size_t> kExtraParamIndices = {};
  ZEPHAL_CAMERA_MODEL_MAPPINGS
};

// fx, fy, cx, cy.
struct PinholeCameraModel : public BaseCameraModel<PinholeCameraModel> {
  static constexpr int kModelId = 1;
  static constexpr int kNumParams = 4;
  inline static const std::string kModelName = "PINHOLE";
  inline static const std::string kParamNames = "fx, fy, cx, cy";
  inline static const std::vector<size_t> kFocalParamIndices = {0, 1};
  inline static const std::vector<size_t> kPrincipalPointParamIndices = {2, 3};
  inline static const std::vector<size_t> kExtraParamIndices = {};
  ZEPHAL_CAMERA_MODEL_MAPPINGS
};

// One radial term: R = k·r².
struct SimpleRadialCameraModel
    : public BaseCameraModel<SimpleRadialCameraModel> {
  static constexpr int kModelId = 2;
  static constexpr int kNumParams = 4;
  inline static const std::string kModelName = "SIMPLE_RADIAL";
  inline static const std::string kParamNames = "f, cx, cy, k";
  inline static const std::vector<size_t> kFocalParamIndices = {0};
  inline static const std::vector<size_t> kPrincipalPointParamIndices = {1, 2};
  inline static const std::vector<size_t> kExtraParamIndices = {3};
  ZEPHAL_CAMERA_MODEL_MAPPINGS
  ZEPHAL_CAMERA_MODEL_DISTORTION
};

// Two radial terms: R = k1·r² + k2·r⁴.
struct RadialCameraModel : public BaseCameraModel<RadialCameraModel> {
  static constexpr int kModelId = 3;
  static constexpr int kNumParams = 5;
  inline static const std::string kModelName = "RADIAL";
  inline static const std::string kParamNames = "f, cx, cy, k1, k2";
  inline static const std::vector<size_t> kFocalParamIndices = {0};
  inline static const std::vector<size_t> kPrincipalPointParamIndices = {1, 2};
  inline static const std::vector<size_t> kExtraParamIndices = {3, 4};
  ZEPHAL_CAMERA_MODEL_MAPPINGS
  ZEPHAL_CAMERA_MODEL_DISTORTION
};

// Two radial and two tangential terms (Brown-Conrady as in OpenCV).
struct OpenCVCameraModel : public BaseCameraModel<OpenCVCameraModel> {
  static constexpr int kModelId = 4;
  static constexpr int kNumParams = 8;
  inline static const std::string kModelName = "OPENCV";
  inline static const std::string kParamNames =
      "fx, fy, cx, cy, k1, k2, p1, p2";
  inline static const std::vector<size_t> kFocalParamIndices = {0, 1};
  inline static const std::vector<size_t> kPrincipalPointParamIndices = {2, 3};
  inline static const std::vector<size_t> kExtraParamIndices = {4, 5, 6, 7};
  ZEPHAL_CAMERA_MODEL_MAPPINGS
  ZEPHAL_CAMERA_MODEL_DISTORTION
};

// The OPENCV distortion applied after the equidistant fisheye angle mapping.
struct OpenCVFisheyeCameraModel
    : public BaseCameraModel<OpenCVFisheyeCameraModel> {
  static constexpr int kModelId = 5;
  static constexpr int kNumParams = 8;
  inline static const std::string kModelName = "OPENCV_FISHEYE";
  inline static const std::string kParamNames =
      "fx, fy, cx, cy, k1, k2, p1, p2";
  inline static const std::vector<size_t> kFocalParamIndices = {0, 1};
  inline static const std::vector<size_t> kPrincipalPointParamIndices = {2, 3};
  inline static const std::vector<size_t> kExtraParamIndices = {4, 5, 6, 7};
  ZEPHAL_CAMERA_MODEL_MAPPINGS
  ZEPHAL_CAMERA_MODEL_DISTORTION
};

// Rational radial factor (three terms over three) and two tangential terms.
struct FullOpenCVCameraModel : public BaseCameraModel<FullOpenCVCameraModel> {
  static constexpr int kModelId = 6;
  static constexpr int kNumParams = 12;
  inline static const std::string kModelName = "FULL_OPENCV";
  inline static const std::string kParamNames =
      "fx, fy, cx, cy, k1, k2, p1, p2, k3, k4, k5, k6";
  inline static const std::vector<size_t> kFocalParamIndices = {0, 1};
  inline static const std::vector<size_t> kPrincipalPointParamIndices = {2, 3};
  inline static const std::vector<size_t> kExtraParamIndices = {4, 5, 6,  7,
                                                                8, 9, 10, 11};
  ZEPHAL_CAMERA_MODEL_MAPPINGS
  ZEPHAL_CAMERA_MODEL_DISTORTION
};

// Field-of-view model (Devernay and Faugeras) with the angle omega; its
// inverse has a closed form.
struct FOVCameraModel : public BaseCameraModel<FOVCameraModel> {
  static constexpr int kModelId = 7;
  static constexpr int kNumParams = 5;
  inline static const std::string kModelName = "FOV";
  inline static const std::string kParamNames = "fx, fy, cx, cy, omega";
  inline static const std::vector<size_t> kFocalParamIndices = {0, 1};
  inline static const std::vector<size_t> kPrincipalPointParamIndices = {2, 3};
  inline static const std::vector<size_t> kExtraParamIndices = {4};
  ZEPHAL_CAMERA_MODEL_MAPPINGS
  ZEPHAL_CAMERA_MODEL_DISTORTION
};

// The SIMPLE_RADIAL distortion after the fisheye angle mapping.
struct SimpleRadialFisheyeCameraModel
    : public BaseCameraModel<SimpleRadialFisheyeCameraModel> {
  static constexpr int kModelId = 8;
  static constexpr int kNumParams = 4;
  inline static const std::string kModelName = "SIMPLE_RADIAL_FISHEYE";
  inline static const std::string kParamNames = "f, cx, cy, k";
  inline static const std::vector<size_t> kFocalParamIndices = {0};
  inline static const std::vector<size_t> kPrincipalPointParamIndices = {1, 2};
  inline static const std::vector<size_t> kExtraParamIndices = {3};
  ZEPHAL_CAMERA_MODEL_MAPPINGS
  ZEPHAL_CAMERA_MODEL_DISTORTION
};

// The RADIAL distortion after the fisheye angle mapping.
struct RadialFisheyeCameraModel
    : public BaseCameraModel<RadialFisheyeCameraModel> {
  static constexpr int kModelId = 9;
  static constexpr int kNumParams = 5;
  inline static const std::string kModelName = "RADIAL_FISHEYE";
  inline static const std::string kParamNames = "f, cx, cy, k1, k2";
  inline static const std::vector<size_t> kFocalParamIndices = {0};
  inline static const std::vector<size_t> kPrincipalPointParamIndices = {1, 2};
  inline static const std::vector<size_t> kExtraParamIndices = {3, 4};
  ZEPHAL_CAMERA_MODEL_MAPPINGS
  ZEPHAL_CAMERA_MODEL_DISTORTION
};

// Four radial, two tangential and two thin-prism terms after the fisheye
// angle mapping.
struct ThinPrismFisheyeCameraModel
    : public BaseCameraModel<ThinPrismFisheyeCameraModel> {
  static constexpr int kModelId = 10;
  static constexpr int kNumParams = 12;
  inline static const std::string kModelName = "THIN_PRISM_FISHEYE";
  inline static const std::string kParamNames =
      "fx, fy, cx, cy, k1, k2, p1, p2, k3, k4, sx1, sy1";
  inline static const std::vector<size_t> kFocalParamIndices = {0, 1};
  inline static const std::vector<size_t> kPrincipalPointParamIndices = {2, 3};
  inline static const std::vector<size_t> kExtraParamIndices = {4, 5, 6,  7,
                                                                8, 9, 10, 11};
  ZEPHAL_CAMERA_MODEL_MAPPINGS
  ZEPHAL_CAMERA_MODEL_DISTORTION
};

// Three radial terms, one focal length (named "fx" in its text).
struct Radial3CameraModel : public BaseCameraModel<Radial3CameraModel> {
  static constexpr int kModelId = 11;
  static constexpr int kNumParams = 6;
  inline static const std::string kModelName = "RADIAL3";
  inline static const std::string kParamNames = "fx, cx, cy, k1, k2, k3";
  inline static const std::vector<size_t> kFocalParamIndices = {0};
  inline static const std::vector<size_t> kPrincipalPointParamIndices = {1, 2};
  inline static const std::vector<size_t> kExtraParamIndices = {3, 4, 5};
  ZEPHAL_CAMERA_MODEL_MAPPINGS
  ZEPHAL_CAMERA_MODEL_DISTORTION
};

// Three radial terms, two focal lengths.
struct MyCameraModel : public BaseCameraModel<MyCameraModel> {
  static constexpr int kModelId = 12;
  static constexpr int kNumParams = 7;
  inline static const std::string kModelName = "MYRADIAL";
  inline static const std::string kParamNames = "fx, fy, cx, cy, k1, k2, k3";
  inline static const std::vector<size_t> kFocalParamIndices = {0, 1};
  inline static const std::vector<size_t> kPrincipalPointParamIndices = {2, 3};
  inline static const std::vector<size_t> kExtraParamIndices = {4, 5, 6};
  ZEPHAL_CAMERA_MODEL_MAPPINGS
  ZEPHAL_CAMERA_MODEL_DISTORTION
};

#undef ZEPHAL_CAMERA_MODEL_MAPPINGS
#undef ZEPHAL_CAMERA_MODEL_DISTORTION

// Stamps out `X(ModelStruct)` for every model, in the engine's model-list
// order (not the id order).
#define ZEPHAL_FOR_EACH_CAMERA_MODEL(X) \
  X(SimplePinholeCameraModel)           \
  X(PinholeCameraModel)                 \
  X(SimpleRadialCameraModel)            \
  X(SimpleRadialFisheyeCameraModel)     \
  X(RadialCameraModel)                  \
  X(RadialFisheyeCameraModel)           \
  X(OpenCVCameraModel)                  \
  X(OpenCVFisheyeCameraModel)           \
  X(FullOpenCVCameraModel)              \
  X(FOVCameraModel)                     \
  X(ThinPrismFisheyeCameraModel)        \
  X(Radial3CameraModel)                 \
  X(MyCameraModel)

// Names a model struct as a type inside generic code.
template <typename CameraModel>
struct CameraModelTag {
  using Model = CameraModel;
};

// Calls `fn(CameraModelTag<Model>())` for the model with id `model_id` and
// returns its result; throws std::domain_error "Camera model does not exist"
// for any other id, before `fn` runs. Generic code reads the struct as
// `typename decltype(tag)::Model`.
template <typename Fn>
decltype(auto) CameraModelSwitch(int model_id, Fn&& fn) {
  switch (model_id) {
#define ZEPHAL_CAMERA_MODEL_CASE(Model) \
  case Model::kModelId:                 \
    return fn(CameraModelTag<Model>());
    ZEPHAL_FOR_EACH_CAMERA_MODEL(ZEPHAL_CAMERA_MODEL_CASE)
#undef ZEPHAL_CAMERA_MODEL_CASE
    default:
      throw std::domain_error("Camera model does not exist");
  }
}

// The model id of an exact, case-sensitive name, or kInvalidCameraModelId.
int CameraModelIdFromName(const std::string& model_name);

// The model name of an id, or "INVALID_CAMERA_MODEL".
std::string CameraModelNameFromId(int model_id);

// Resizes `params` to the model's length: every focal length `focal_length`,
// the principal point at the image centre (width / 2, height / 2) and every
// extra parameter 0.
void CameraModelDefaultParams(int model_id, double focal_length, size_t width,
                              size_t height, std::vector<double>* params);

// The model's parameter names, separated by ", ".
std::string CameraModelParamNames(int model_id);

// Positions of the focal lengths, the principal point (x, y) and the extra
// (distortion) parameters. Together they cover the vector exactly once.
const std::vector<size_t>& CameraModelFocalParamIndices(int model_id);
const std::vector<size_t>& CameraModelPrincipalPointParamIndices(int model_id);
const std::vector<size_t>& CameraModelExtraParamIndices(int model_id);

// Whether the vector has the model's number of parameters.
bool CameraModelVerifyParams(int model_id, const std::vector<double>& params);

// See BaseCameraModel::HasImplausibleParams.
bool CameraModelHasImplausibleParams(
    int model_id, const std::vector<double>& params, size_t width,
    size_t height, double reference_length, double min_focal_length_ratio,
    double max_focal_length_ratio, double max_extra_param);

// Normalised point (u, v) to pixel (x, y), with distortion.
void CameraModelNormalizedToPixel(int model_id,
                                  const std::vector<double>& params, double u,
                                  double v, double* x, double* y);

// Pixel (x, y) to normalised point (u, v), the distortion removed.
void CameraModelPixelToNormalized(int model_id,
                                  const std::vector<double>& params, double x,
                                  double y, double* u, double* v);

// A pixel threshold converted to the normalised plane (divided by the mean
// focal length).
double CameraModelPixelThresholdToNormalized(int model_id,
                                             const std::vector<double>& params,
                                             double threshold);

}  // namespace zephal

#endif  // ZEPHAL_BASE_CAMERA_MODELS_H_
