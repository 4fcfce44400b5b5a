#ifndef ZEPHAL_BASE_CAMERA_MODELS_IMPL_H_
#define ZEPHAL_BASE_CAMERA_MODELS_IMPL_H_

// Definitions of the templated projection and distortion of the camera
// models, generic over the number type (double, or a Ceres Jet when a cost
// function differentiates through them).
//
// Include this only from a source file that instantiates the templates
// (camera_models.cc for doubles, the cost-function sources for Jets); every
// other user includes "base/camera_models.h".
//
// On Jets every branch test compares the value part only, so the branch taken
// is the one the double evaluation takes.

#include <cmath>

#include "base/camera_models.h"

namespace zephal {
namespace camera_models_internal {

// Radii and products below this count as zero (2^-52).
constexpr double kEpsilon = 2.220446049250313e-16;

// Focal lengths and principal point, then the projection of a point of the
// (distorted) normalised plane.
template <typename T>
inline void PinholeToPixel(const T& fx, const T& fy, const T& cx, const T& cy,
                           const T& u, const T& v, T* x, T* y) {
  *x = fx * u + cx;
  *y = fy * v + cy;
}

inline void PixelToPinhole(double fx, double fy, double cx, double cy, double x,
                           double y, double* u, double* v) {
  *u = (x - cx) / fx;
  *v = (y - cy) / fy;
}

// Equidistant fisheye mapping: the radius r = tan(theta) of the normalised
// plane becomes the ray angle theta.
template <typename T>
inline void FisheyeFromNormal(T* u, T* v) {
  using std::atan2;
  using std::sqrt;
  const T radius = sqrt(*u * *u + *v * *v);
  if (radius > T(kEpsilon)) {
    const T theta = atan2(radius, T(1));
    *u = theta * *u / radius;
    *v = theta * *v / radius;
  }
}

// Distortion offsets added to (u, v), then the pinhole step.
template <typename CameraModel, typename T>
inline void DistortedToPixel(const T* extra_params, const T& fx, const T& fy,
                             const T& cx, const T& cy, const T& u, const T& v,
                             T* x, T* y) {
  T du;
  T dv;
  CameraModel::Distortion(extra_params, u, v, &du, &dv);
  PinholeToPixel(fx, fy, cx, cy, T(u + du), T(v + dv), x, y);
}

template <typename CameraModel, typename T>
inline void FisheyeDistortedToPixel(const T* extra_params, const T& fx,
                                    const T& fy, const T& cx, const T& cy, T u,
                                    T v, T* x, T* y) {
  FisheyeFromNormal(&u, &v);
  DistortedToPixel<CameraModel>(extra_params, fx, fy, cx, cy, u, v, x, y);
}

// Radial and tangential (Brown-Conrady) offsets for the radial factor
// `radial` of r². Constants stay plain doubles: on Jets a scalar product is
// half the work of a product of two Jets.
template <typename T>
inline void RadialTangentialOffsets(const T& radial, const T& p1, const T& p2,
                                    const T& u, const T& v, T* du, T* dv) {
  const T u2 = u * u;
  const T v2 = v * v;
  const T uv = u * v;
  const T r2 = u2 + v2;
  const T two_uv = 2.0 * uv;
  *du = radial * u + p1 * two_uv + p2 * (r2 + 2.0 * u2);
  *dv = radial * v + p2 * two_uv + p1 * (r2 + 2.0 * v2);
}

// Radial polynomial k[0]·r² + k[1]·r⁴ + ... with `num_terms` terms, by
// Horner's rule.
template <int kNumTerms, typename T>
inline T RadialPolynomial(const T* k, const T& r2) {
  T radial = k[kNumTerms - 1];
  for (int i = kNumTerms - 2; i >= 0; --i) {
    radial = radial * r2 + k[i];
  }
  return radial * r2;
}

template <int kNumTerms, typename T>
inline void RadialOffsets(const T* k, const T& u, const T& v, T* du, T* dv) {
  const T radial = RadialPolynomial<kNumTerms>(k, T(u * u + v * v));
  *du = radial * u;
  *dv = radial * v;
}

}  // namespace camera_models_internal

////////////////////////////////////////////////////////////////////////////////
// NormalizedToPixel
////////////////////////////////////////////////////////////////////////////////

template <typename T>
void SimplePinholeCameraModel::NormalizedToPixel(const T* params, T u, T v,
                                                 T* x, T* y) {
  camera_models_internal::PinholeToPixel(params[0], params[0], params[1],
                                         params[2], u, v, x, y);
}

template <typename T>
void PinholeCameraModel::NormalizedToPixel(const T* params, T u, T v, T* x,
                                           T* y) {
  camera_models_internal::PinholeToPixel(params[0], params[1], params[2],
                                         params[3], u, v, x, y);
}

template <typename T>
void SimpleRadialCameraModel::NormalizedToPixel(const T* params, T u, T v, T* x,
                                                T* y) {
  camera_models_internal::DistortedToPixel<SimpleRadialCameraModel>(
      &params[3], params[0], params[0], params[1], params[2], u, v, x, y);
}

template <typename T>
void RadialCameraModel::NormalizedToPixel(const T* params, T u, T v, T* x,
                                          T* y) {
  camera_models_internal::DistortedToPixel<RadialCameraModel>(
      &params[3], params[0], params[0], params[1], params[2], u, v, x, y);
}

template <typename T>
void OpenCVCameraModel::NormalizedToPixel(const T* params, T u, T v, T* x,
                                          T* y) {
  camera_models_internal::DistortedToPixel<OpenCVCameraModel>(
      &params[4], params[0], params[1], params[2], params[3], u, v, x, y);
}

template <typename T>
void OpenCVFisheyeCameraModel::NormalizedToPixel(const T* params, T u, T v,
                                                 T* x, T* y) {
  camera_models_internal::FisheyeDistortedToPixel<OpenCVFisheyeCameraModel>(
      &params[4], params[0], params[1], params[2], params[3], u, v, x, y);
}

template <typename T>
void FullOpenCVCameraModel::NormalizedToPixel(const T* params, T u, T v, T* x,
                                              T* y) {
  camera_models_internal::DistortedToPixel<FullOpenCVCameraModel>(
      &params[4], params[0], params[1], params[2], params[3], u, v, x, y);
}

template <typename T>
void FOVCameraModel::NormalizedToPixel(const T* params, T u, T v, T* x, T* y) {
  // The FOV distortion yields the distorted point, not offsets.
  T ud;
  T vd;
  Distortion(&params[4], u, v, &ud, &vd);
  camera_models_internal::PinholeToPixel(params[0], params[1], params[2],
                                         params[3], ud, vd, x, y);
}

template <typename T>
void SimpleRadialFisheyeCameraModel::NormalizedToPixel(const T* params, T u,
                                                       T v, T* x, T* y) {
  camera_models_internal::FisheyeDistortedToPixel<
      SimpleRadialFisheyeCameraModel>(&params[3], params[0], params[0],
                                      params[1], params[2], u, v, x, y);
}

template <typename T>
void RadialFisheyeCameraModel::NormalizedToPixel(const T* params, T u, T v,
                                                 T* x, T* y) {
  camera_models_internal::FisheyeDistortedToPixel<RadialFisheyeCameraModel>(
      &params[3], params[0], params[0], params[1], params[2], u, v, x, y);
}

template <typename T>
void ThinPrismFisheyeCameraModel::NormalizedToPixel(const T* params, T u, T v,
                                                    T* x, T* y) {
  camera_models_internal::FisheyeDistortedToPixel<ThinPrismFisheyeCameraModel>(
      &params[4], params[0], params[1], params[2], params[3], u, v, x, y);
}

template <typename T>
void Radial3CameraModel::NormalizedToPixel(const T* params, T u, T v, T* x,
                                           T* y) {
  camera_models_internal::DistortedToPixel<Radial3CameraModel>(
      &params[3], params[0], params[0], params[1], params[2], u, v, x, y);
}

template <typename T>
void MyCameraModel::NormalizedToPixel(const T* params, T u, T v, T* x, T* y) {
  camera_models_internal::DistortedToPixel<MyCameraModel>(
      &params[4], params[0], params[1], params[2], params[3], u, v, x, y);
}

////////////////////////////////////////////////////////////////////////////////
// Distortion
////////////////////////////////////////////////////////////////////////////////

template <typename T>
void SimpleRadialCameraModel::Distortion(const T* extra_params, T u, T v, T* du,
                                         T* dv) {
  camera_models_internal::RadialOffsets<1>(extra_params, u, v, du, dv);
}

template <typename T>
void RadialCameraModel::Distortion(const T* extra_params, T u, T v, T* du,
                                   T* dv) {
  camera_models_internal::RadialOffsets<2>(extra_params, u, v, du, dv);
}

// k1, k2, p1, p2.
template <typename T>
void OpenCVCameraModel::Distortion(const T* extra_params, T u, T v, T* du,
                                   T* dv) {
  const T radial = camera_models_internal::RadialPolynomial<2>(
      extra_params, T(u * u + v * v));
  camera_models_internal::RadialTangentialOffsets(
      radial, extra_params[2], extra_params[3], u, v, du, dv);
}

template <typename T>
void OpenCVFisheyeCameraModel::Distortion(const T* extra_params, T u, T v,
                                          T* du, T* dv) {
  OpenCVCameraModel::Distortion(extra_params, u, v, du, dv);
}

// k1, k2, p1, p2, k3, k4, k5, k6. The rational factor scales the point
// itself, so the point is subtracted to give offsets.
template <typename T>
void FullOpenCVCameraModel::Distortion(const T* extra_params, T u, T v, T* du,
                                       T* dv) {
  const T& k1 = extra_params[0];
  const T& k2 = extra_params[1];
  const T& k3 = extra_params[4];
  const T& k4 = extra_params[5];
  const T& k5 = extra_params[6];
  const T& k6 = extra_params[7];
  const T r2 = u * u + v * v;
  const T r4 = r2 * r2;
  const T r6 = r4 * r2;
  const T radial = (T(1) + k1 * r2 + k2 * r4 + k3 * r6) /
                   (T(1) + k4 * r2 + k5 * r4 + k6 * r6);
  camera_models_internal::RadialTangentialOffsets(
      radial, extra_params[2], extra_params[3], u, v, du, dv);
  *du -= u;
  *dv -= v;
}

// The distorted point F·(u, v); the two short forms are the series of the
// closed form where it loses precision (small omega, small radius).
template <typename T>
void FOVCameraModel::Distortion(const T* extra_params, T u, T v, T* du, T* dv) {
  using std::atan;
  using std::sqrt;
  using std::tan;
  const T& omega = extra_params[0];
  const T omega2 = omega * omega;
  const T radius2 = u * u + v * v;
  T factor;
  if (omega2 < T(1e-4)) {
    factor = T(1) + omega2 / T(12) - omega2 * radius2 / T(3);
  } else if (radius2 < T(1e-4)) {
    const T tan_half_omega = tan(omega / T(2));
    factor = T(-2) * tan_half_omega *
             (T(4) * radius2 * tan_half_omega * tan_half_omega - T(3)) /
             (T(3) * omega);
  } else {
    const T radius = sqrt(radius2);
    const T tan_half_omega = tan(omega / T(2));
    factor = atan(T(2) * radius * tan_half_omega) / (radius * omega);
  }
  *du = factor * u;
  *dv = factor * v;
}

template <typename T>
void SimpleRadialFisheyeCameraModel::Distortion(const T* extra_params, T u, T v,
                                                T* du, T* dv) {
  SimpleRadialCameraModel::Distortion(extra_params, u, v, du, dv);
}

template <typename T>
void RadialFisheyeCameraModel::Distortion(const T* extra_params, T u, T v,
                                          T* du, T* dv) {
  RadialCameraModel::Distortion(extra_params, u, v, du, dv);
}

// k1, k2, p1, p2, k3, k4, sx1, sy1.
template <typename T>
void ThinPrismFisheyeCameraModel::Distortion(const T* extra_params, T u, T v,
                                             T* du, T* dv) {
  const T r2 = u * u + v * v;
  const T radial_k[4] = {extra_params[0], extra_params[1], extra_params[4],
                         extra_params[5]};
  const T radial = camera_models_internal::RadialPolynomial<4>(radial_k, r2);
  camera_models_internal::RadialTangentialOffsets(
      radial, extra_params[2], extra_params[3], u, v, du, dv);
  *du += extra_params[6] * r2;
  *dv += extra_params[7] * r2;
}

template <typename T>
void Radial3CameraModel::Distortion(const T* extra_params, T u, T v, T* du,
                                    T* dv) {
  camera_models_internal::RadialOffsets<3>(extra_params, u, v, du, dv);
}

template <typename T>
void MyCameraModel::Distortion(const T* extra_params, T u, T v, T* du, T* dv) {
  camera_models_internal::RadialOffsets<3>(extra_params, u, v, du, dv);
}

}  // namespace zephal

#endif  // ZEPHAL_BASE_CAMERA_MODELS_IMPL_H_
