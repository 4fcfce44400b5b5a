#ifndef ZEPHAL_BASE_COST_FUNCTIONS_JACOBIANS_H_
#define ZEPHAL_BASE_COST_FUNCTIONS_JACOBIANS_H_

// Jacobians of the reprojection residuals by the chain rule, for the cost
// functions of "base/cost_functions_impl.h". The residual is
//
//   r = NormalizedToPixel(params, Xc1/Xc3, Xc2/Xc3) - observed,
//   Xc = R(q)·X + t,
//
// so dr/dXc comes from the camera model and the derivatives of the rotation
// are written out. The pinhole and purely radial models have their
// derivatives written out too; the others are differentiated forward on their
// own (2 + P slots instead of the 10 + P of the whole chain). The residual
// values are the functors' on doubles, up to the rounding of a division inside
// a camera model (a Jet divides by multiplying with the inverse).
//
// Matrices are row-major, the layout Ceres gives its Jacobian blocks.

#include <ceres/jet.h>

#include <algorithm>
#include <array>

#include "base/camera_models_impl.h"

namespace zephal {
namespace cost_functions_internal {

// out (R x C) = a (R x K) · b (K x C).
template <int R, int K, int C>
inline void MultiplyMatrices(const double* a, const double* b, double* out) {
  for (int r = 0; r < R; ++r) {
    for (int c = 0; c < C; ++c) {
      double sum = a[r * K] * b[c];
      for (int k = 1; k < K; ++k) {
        sum += a[r * K + k] * b[k * C + c];
      }
      out[r * C + c] = sum;
    }
  }
}

// d(R(q)·p)/dp for the unit-quaternion formula of UnitQuaternionRotatePoint:
// I + 2·A(q), the rotation matrix when q is a unit quaternion.
inline void RotationFormulaMatrix(const double* q, double* R) {
  const double w = q[0];
  const double x = q[1];
  const double y = q[2];
  const double z = q[3];
  R[0] = 1 - 2 * (y * y + z * z);
  R[1] = 2 * (x * y - w * z);
  R[2] = 2 * (w * y + x * z);
  R[3] = 2 * (w * z + x * y);
  R[4] = 1 - 2 * (x * x + z * z);
  R[5] = 2 * (y * z - w * x);
  R[6] = 2 * (x * z - w * y);
  R[7] = 2 * (w * x + y * z);
  R[8] = 1 - 2 * (x * x + y * y);
}

// dr/dp = dr/dXc · d(R(q)·p)/dp for a point p that the formula of q rotates
// into the camera point, written to `jacobian` unless it is null.
inline void ChainThroughRotation(const double* d_camera_point, const double* q,
                                 double* jacobian) {
  if (jacobian == nullptr) {
    return;
  }
  double rotation[9];
  RotationFormulaMatrix(q, rotation);
  MultiplyMatrices<2, 3, 3>(d_camera_point, rotation, jacobian);
}

// dr/dt = dr/dXc for a translation added to the camera point, written to
// `jacobian` unless it is null.
inline void ChainThroughTranslation(const double* d_camera_point,
                                    double* jacobian) {
  if (jacobian != nullptr) {
    std::copy(d_camera_point, d_camera_point + 6, jacobian);
  }
}

// d(R(q)·p)/dq (3 x 4) of the same formula, q = (w, x, y, z).
inline void RotationFormulaQuaternionJacobian(const double* q, const double* p,
                                              double* J) {
  const double w = q[0];
  const double x = q[1];
  const double y = q[2];
  const double z = q[3];
  const double p0 = p[0];
  const double p1 = p[1];
  const double p2 = p[2];
  J[0] = 2 * (y * p2 - z * p1);
  J[1] = 2 * (y * p1 + z * p2);
  J[2] = 2 * (x * p1 + w * p2 - 2 * y * p0);
  J[3] = 2 * (x * p2 - w * p1 - 2 * z * p0);
  J[4] = 2 * (z * p0 - x * p2);
  J[5] = 2 * (y * p0 - w * p2 - 2 * x * p1);
  J[6] = 2 * (x * p0 + z * p2);
  J[7] = 2 * (w * p0 + y * p2 - 2 * z * p1);
  J[8] = 2 * (x * p1 - y * p0);
  J[9] = 2 * (z * p0 + w * p1 - 2 * x * p2);
  J[10] = 2 * (z * p1 - w * p0 - 2 * y * p2);
  J[11] = 2 * (x * p0 + y * p1);
}

// Derivatives of the Hamilton product z = a ⊗ b (ceres::QuaternionProduct)
// with respect to a and to b (4 x 4 each).
inline void QuaternionProductJacobians(const double* a, const double* b,
                                       double* d_a, double* d_b) {
  const double d_a_values[16] = {b[0], -b[1], -b[2], -b[3],  //
                                 b[1], b[0],  b[3],  -b[2],  //
                                 b[2], -b[3], b[0],  b[1],   //
                                 b[3], b[2],  -b[1], b[0]};
  const double d_b_values[16] = {a[0], -a[1], -a[2], -a[3],  //
                                 a[1], a[0],  -a[3], a[2],   //
                                 a[2], a[3],  a[0],  -a[1],  //
                                 a[3], -a[2], a[1],  a[0]};
  std::copy(d_a_values, d_a_values + 16, d_a);
  std::copy(d_b_values, d_b_values + 16, d_b);
}

// d pixel/d(u, v) (2 x 2) and, unless `d_params` is null, d pixel/d params
// of x = fx·(u + u·R) + cx, y = fy·(v + v·R) + cy with the radial factor
// R = k1·r² + ... + kN·r^2N, for the models whose parameters are the focal
// length (one shared or two), the principal point and k1 to kN.
template <int kNumFocals, int kNumTerms>
inline void RadialPixelJacobians(const double* params, const double u,
                                 const double v, double* d_uv,
                                 double* d_params) {
  const double fx = params[0];
  const double fy = params[kNumFocals - 1];
  const double* k = params + kNumFocals + 2;
  const double u2 = u * u;
  const double v2 = v * v;
  const double r2 = u2 + v2;
  // R, dR/d(r²) and the powers r^2(i+1) that multiply each k.
  double radial = 0;
  double d_radial = 0;
  std::array<double, kNumTerms> r2_powers;
  double power = 1;
  for (int i = 0; i < kNumTerms; ++i) {
    d_radial += (i + 1) * k[i] * power;
    power *= r2;
    r2_powers[i] = power;
    radial += k[i] * power;
  }
  const double cross = 2 * u * v * d_radial;
  d_uv[0] = fx * (1 + radial + 2 * u2 * d_radial);
  d_uv[1] = fx * cross;
  d_uv[2] = fy * cross;
  d_uv[3] = fy * (1 + radial + 2 * v2 * d_radial);
  if (d_params == nullptr) {
    return;
  }
  constexpr int kNumParams = kNumFocals + 2 + kNumTerms;
  std::fill(d_params, d_params + 2 * kNumParams, 0.0);
  double* d_x = d_params;
  double* d_y = d_params + kNumParams;
  d_x[0] = u + u * radial;
  d_y[kNumFocals - 1] = v + v * radial;
  d_x[kNumFocals] = 1;
  d_y[kNumFocals + 1] = 1;
  for (int i = 0; i < kNumTerms; ++i) {
    d_x[kNumFocals + 2 + i] = fx * u * r2_powers[i];
    d_y[kNumFocals + 2 + i] = fy * v * r2_powers[i];
  }
}

// The models with written-out pixel derivatives: kNumFocals focal lengths
// and kNumTerms radial terms (RadialPixelJacobians).
template <typename CameraModel>
struct RadialPixelLayout {
  static constexpr bool kWrittenOut = false;
};
#define ZEPHAL_RADIAL_PIXEL_LAYOUT(Model, num_focals, num_terms) \
  template <>                                                    \
  struct RadialPixelLayout<Model> {                              \
    static constexpr bool kWrittenOut = true;                    \
    static constexpr int kNumFocals = num_focals;                \
    static constexpr int kNumTerms = num_terms;                  \
  };
ZEPHAL_RADIAL_PIXEL_LAYOUT(SimplePinholeCameraModel, 1, 0)
ZEPHAL_RADIAL_PIXEL_LAYOUT(PinholeCameraModel, 2, 0)
ZEPHAL_RADIAL_PIXEL_LAYOUT(SimpleRadialCameraModel, 1, 1)
ZEPHAL_RADIAL_PIXEL_LAYOUT(RadialCameraModel, 1, 2)
ZEPHAL_RADIAL_PIXEL_LAYOUT(Radial3CameraModel, 1, 3)
ZEPHAL_RADIAL_PIXEL_LAYOUT(MyCameraModel, 2, 3)
#undef ZEPHAL_RADIAL_PIXEL_LAYOUT

// The model's pixel of the normalised point (u, v) with its derivatives
// d pixel/d(u, v) (2 x 2) and, unless `d_params` is null, d pixel/d params
// (2 x kNumParams).
template <typename CameraModel, int kNumSlots>
inline void NormalizedToPixelWithSlots(const double* params, const double u,
                                       const double v, double* pixel,
                                       double* d_uv, double* d_params) {
  using Jet = ceres::Jet<double, kNumSlots>;
  constexpr int kNumParams = CameraModel::kNumParams;
  Jet params_jet[kNumParams];
  for (int i = 0; i < kNumParams; ++i) {
    params_jet[i] = kNumSlots > 2 ? Jet(params[i], 2 + i) : Jet(params[i]);
  }
  Jet x;
  Jet y;
  CameraModel::NormalizedToPixel(params_jet, Jet(u, 0), Jet(v, 1), &x, &y);
  pixel[0] = x.a;
  pixel[1] = y.a;
  d_uv[0] = x.v[0];
  d_uv[1] = x.v[1];
  d_uv[2] = y.v[0];
  d_uv[3] = y.v[1];
  if (d_params != nullptr) {
    for (int i = 0; i < kNumParams; ++i) {
      d_params[i] = x.v[2 + i];
      d_params[kNumParams + i] = y.v[2 + i];
    }
  }
}

// Residuals of the camera-frame point `xc` with d r/d Xc (2 x 3) and, unless
// `d_params` is null, d r/d params (2 x kNumParams).
template <typename CameraModel>
inline void CameraPointResidualsAndJacobians(const double* xc,
                                             const double* params,
                                             const double observed_x,
                                             const double observed_y,
                                             double* residuals, double* d_xc,
                                             double* d_params) {
  const double u = xc[0] / xc[2];
  const double v = xc[1] / xc[2];
  double pixel[2];
  double d_uv[4];
  using Layout = RadialPixelLayout<CameraModel>;
  if constexpr (Layout::kWrittenOut) {
    static_assert(Layout::kNumFocals + 2 + Layout::kNumTerms ==
                  CameraModel::kNumParams);
    CameraModel::NormalizedToPixel(params, u, v, &pixel[0], &pixel[1]);
    RadialPixelJacobians<Layout::kNumFocals, Layout::kNumTerms>(params, u, v,
                                                                d_uv, d_params);
  } else if (d_params != nullptr) {
    NormalizedToPixelWithSlots<CameraModel, 2 + CameraModel::kNumParams>(
        params, u, v, pixel, d_uv, d_params);
  } else {
    NormalizedToPixelWithSlots<CameraModel, 2>(params, u, v, pixel, d_uv,
                                               nullptr);
  }
  residuals[0] = pixel[0] - observed_x;
  residuals[1] = pixel[1] - observed_y;
  // d(u, v)/d Xc = [1/z, 0, -u/z; 0, 1/z, -v/z].
  const double inv_z = 1 / xc[2];
  for (int r = 0; r < 2; ++r) {
    const double d_u = d_uv[2 * r];
    const double d_v = d_uv[2 * r + 1];
    d_xc[3 * r] = d_u * inv_z;
    d_xc[3 * r + 1] = d_v * inv_z;
    d_xc[3 * r + 2] = -(d_u * u + d_v * v) * inv_z;
  }
}

}  // namespace cost_functions_internal
}  // namespace zephal

#endif  // ZEPHAL_BASE_COST_FUNCTIONS_JACOBIANS_H_
