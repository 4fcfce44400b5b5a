/*
 * Unit tests for the camera-model dispatchers in base/camera_models.h, run across all 13 models
 * from one table of realistic parameters. The table drives the bookkeeping checks (ids, names,
 * parameter counts, index lists) and the numeric checks (round trips and fixed expected pixels).
 * Several tests walk the table by position and treat the position as the model id, so its row
 * order matters. Single-model tests then pin down edge cases: the image centre, fisheye angles
 * beyond 90 degrees, FOV with omega = 0, zero distortion and the threshold scaling.
 */
#include "base/camera_models.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <iterator>
#include <numeric>

namespace zephal {
namespace {

// Realistic parameters of every model: a 1000 x 800 image, focal lengths
// near 1000 and moderate distortion.
struct ModelCase {
  int model_id;
  std::vector<double> params;
};

// Rows are in model-id order, not the order of ZEPHAL_FOR_EACH_CAMERA_MODEL.
// TableCoversEveryIdOnce and ForwardMappingGivesTheWorkedOutPixel index this array by id, so a
// reordered row breaks them. kExpected below follows the same order.
const ModelCase kModelCases[] = {
    {SimplePinholeCameraModel::kModelId, {1000, 500, 400}},
    {PinholeCameraModel::kModelId, {1000, 1100, 500, 400}},
    {SimpleRadialCameraModel::kModelId, {1000, 500, 400, -0.1}},
    {RadialCameraModel::kModelId, {1000, 500, 400, -0.1, 0.01}},
    {OpenCVCameraModel::kModelId,
     {1000, 1100, 500, 400, -0.1, 0.01, 0.001, -0.002}},
    {OpenCVFisheyeCameraModel::kModelId,
     {1000, 1100, 500, 400, -0.05, 0.01, 0.001, -0.002}},
    {FullOpenCVCameraModel::kModelId,
     {1000, 1100, 500, 400, -0.1, 0.01, 0.001, -0.002, 0.001, 0.02, 0.001,
      0.0005}},
    {FOVCameraModel::kModelId, {1000, 1100, 500, 400, 0.5}},
    {SimpleRadialFisheyeCameraModel::kModelId, {1000, 500, 400, 0.05}},
    {RadialFisheyeCameraModel::kModelId, {1000, 500, 400, 0.05, -0.01}},
    {ThinPrismFisheyeCameraModel::kModelId,
     {1000, 1100, 500, 400, 0.05, -0.01, 0.001, -0.002, 0.001, 0.0005, 0.001,
      -0.001}},
    {Radial3CameraModel::kModelId, {1000, 500, 400, -0.1, 0.01, -0.001}},
    {MyCameraModel::kModelId, {1000, 1100, 500, 400, -0.1, 0.01, -0.001}},
};

TEST(CameraModels, TableCoversEveryIdOnce) {
  ASSERT_EQ(std::size(kModelCases), 13u);
  for (int model_id = 0; model_id < 13; ++model_id) {
    EXPECT_EQ(kModelCases[model_id].model_id, model_id);
    EXPECT_TRUE(
        CameraModelVerifyParams(model_id, kModelCases[model_id].params));
  }
}

// Joining the three index lists, sorting them and comparing with 0..n-1 rejects any gap or
// duplicate. For OPENCV, {0, 1} + {2, 3} + {4, 5, 6, 7} sorts to 0..7, matching its 8 parameters.
TEST(CameraModels, IndexListsCoverEveryParameterOnce) {
  for (int model_id = 0; model_id < 13; ++model_id) {
    std::vector<size_t> idxs = CameraModelFocalParamIndices(model_id);
    const auto& pp = CameraModelPrincipalPointParamIndices(model_id);
    const auto& extra = CameraModelExtraParamIndices(model_id);
    EXPECT_EQ(pp.size(), 2u);
    idxs.insert(idxs.end(), pp.begin(), pp.end());
    idxs.insert(idxs.end(), extra.begin(), extra.end());
    std::sort(idxs.begin(), idxs.end());
    std::vector<size_t> expected(kModelCases[model_id].params.size());
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(idxs, expected) << CameraModelNameFromId(model_id);
  }
}

TEST(CameraModels, NamesAndIds) {
  EXPECT_EQ(CameraModelIdFromName("RADIAL3"), 11);
  EXPECT_EQ(CameraModelIdFromName("RADIAL"), 3);
  EXPECT_EQ(CameraModelIdFromName("MYRADIAL"), 12);
  // The name lookup is exact: lower case, an empty string and a trailing space all give
  // kInvalidCameraModelId.
  for (const char* name : {"radial", "", "RADIAL "}) {
    EXPECT_EQ(CameraModelIdFromName(name), kInvalidCameraModelId) << name;
  }
  EXPECT_EQ(CameraModelNameFromId(12), "MYRADIAL");
  EXPECT_EQ(CameraModelNameFromId(13), "INVALID_CAMERA_MODEL");
  EXPECT_EQ(CameraModelNameFromId(-1), "INVALID_CAMERA_MODEL");
  for (int model_id = 0; model_id < 13; ++model_id) {
    EXPECT_EQ(CameraModelIdFromName(CameraModelNameFromId(model_id)), model_id);
  }
  EXPECT_EQ(CameraModelParamNames(FullOpenCVCameraModel::kModelId),
            "fx, fy, cx, cy, k1, k2, p1, p2, k3, k4, k5, k6");
}

TEST(CameraModels, DefaultParams) {
  // The vector starts at 12 entries of 7.0, so each expected result shows that every stale entry
  // was resized away or overwritten.
  std::vector<double> params(12, 7.0);
  CameraModelDefaultParams(SimplePinholeCameraModel::kModelId, 1000, 1001, 600,
                           &params);
  // The principal point is width / 2 and height / 2 without rounding: 1001 / 2 = 500.5 and 600 / 2
  // = 300.
  EXPECT_EQ(params, std::vector<double>({1000, 500.5, 300}));
  CameraModelDefaultParams(MyCameraModel::kModelId, 1200, 4000, 3000, &params);
  EXPECT_EQ(params, std::vector<double>({1200, 1200, 2000, 1500, 0, 0, 0}));
  CameraModelDefaultParams(RadialCameraModel::kModelId, 4800, 6000, 4000,
                           &params);
  EXPECT_EQ(params, std::vector<double>({4800, 3000, 2000, 0, 0}));
}

TEST(CameraModels, VerifyParamsComparesTheCount) {
  const int model_id = FullOpenCVCameraModel::kModelId;
  EXPECT_FALSE(CameraModelVerifyParams(model_id, std::vector<double>(8)));
  // Both a short and a long vector fail, so the check is for the exact count.
  EXPECT_FALSE(CameraModelVerifyParams(model_id, std::vector<double>(13)));
  EXPECT_TRUE(CameraModelVerifyParams(model_id, std::vector<double>(12)));
}

TEST(CameraModels, ImplausibleParams) {
  // PINHOLE: fx, fy, cx, cy; reference length 1000, ratios [0.5, 2].
  const auto implausible = [](const std::vector<double>& params) {
    return CameraModelHasImplausibleParams(PinholeCameraModel::kModelId, params,
                                           800, 600, 1000, 0.5, 2.0, 0.1);
  };
  // Principal-point bounds are inclusive: (800, 600) lies on the corner of the 800 x 600 image and
  // passes, while cx = -0.001 fails.
  EXPECT_FALSE(implausible({1000, 1000, 800, 600}));
  EXPECT_TRUE(implausible({1000, 1000, -0.001, 10}));
  // Focal ratios are inclusive too: 500 / 1000 = 0.5 and 2000 / 1000 = 2 pass, while 0.499 and
  // 2.001 fail.
  EXPECT_FALSE(implausible({500, 2000, 400, 300}));
  EXPECT_TRUE(implausible({499, 1000, 400, 300}));
  EXPECT_TRUE(implausible({1000, 2001, 400, 300}));

  // RADIAL: f, cx, cy, k1, k2.
  EXPECT_FALSE(RadialCameraModel::HasImplausibleExtraParams(
      {1000, 400, 300, 0.1, -0.1}, 0.1));
  // The magnitude is compared, so -0.11 fails against 0.1 while -0.1 passes. A model with no extra
  // parameters passes even with a limit of 0.
  EXPECT_TRUE(RadialCameraModel::HasImplausibleExtraParams(
      {1000, 400, 300, 0.1, -0.11}, 0.1));
  EXPECT_FALSE(
      SimplePinholeCameraModel::HasImplausibleExtraParams({1000, 400, 300}, 0));
}

TEST(CameraModels, UnknownIdThrowsFromEveryDispatcher) {
  const std::vector<double> params(12, 1.0);
  double x, y;
  std::vector<double> out;
  const std::vector<std::function<void(int)>> dispatchers = {
      [&](int id) { CameraModelDefaultParams(id, 1, 2, 3, &out); },
      [&](int id) { CameraModelParamNames(id); },
      [&](int id) { CameraModelFocalParamIndices(id); },
      [&](int id) { CameraModelPrincipalPointParamIndices(id); },
      [&](int id) { CameraModelExtraParamIndices(id); },
      [&](int id) { CameraModelVerifyParams(id, params); },
      [&](int id) {
        CameraModelHasImplausibleParams(id, params, 1, 1, 1, 0, 1, 1);
      },
      [&](int id) { CameraModelNormalizedToPixel(id, params, 0, 0, &x, &y); },
      [&](int id) { CameraModelPixelToNormalized(id, params, 0, 0, &x, &y); },
      [&](int id) { CameraModelPixelThresholdToNormalized(id, params, 1); },
  };
  // Both a value past the last id and a negative one are tried. Only std::domain_error is caught,
  // so any other exception type escapes and fails the test.
  for (const int bad_id : {13, -1}) {
    for (const auto& dispatch : dispatchers) {
      try {
        dispatch(bad_id);
        ADD_FAILURE() << "no exception for model id " << bad_id;
      } catch (const std::domain_error& error) {
        EXPECT_STREQ(error.what(), "Camera model does not exist");
      }
    }
  }
  // The throw happens before CameraModelDefaultParams touches its output, so the vector is never
  // resized.
  EXPECT_TRUE(out.empty());
}

TEST(CameraModels, RoundTripsThroughEveryModel) {
  for (const ModelCase& model_case : kModelCases) {
    // Stepping by 0.1 accumulates rounding, so the grid ends near, not exactly at, the nominal
    // bounds. Only that the inverse undoes the forward mapping to 1e-9 is checked here.
    for (double u = -0.5; u <= 0.5; u += 0.1) {
      for (double v = -0.4; v <= 0.4; v += 0.1) {
        double x, y, u2, v2;
        CameraModelNormalizedToPixel(model_case.model_id, model_case.params, u,
                                     v, &x, &y);
        CameraModelPixelToNormalized(model_case.model_id, model_case.params, x,
                                     y, &u2, &v2);
        EXPECT_NEAR(u2, u, 1e-9) << CameraModelNameFromId(model_case.model_id);
        EXPECT_NEAR(v2, v, 1e-9) << CameraModelNameFromId(model_case.model_id);
      }
    }
  }
}

// Round trips pass a formula that is wrong the same way in both directions,
// so each model maps one point to a pixel worked out from its formulas: the
// normalised point (0.3, -0.2) under the parameters of kModelCases. For
// example SIMPLE_RADIAL: r² = 0.13, R = -0.1 · 0.13 = -0.013, so
// x = 1000 · 0.3 · 0.987 + 500 = 796.1 and y = 1000 · -0.2 · 0.987 + 400 =
// 202.6; the fisheye models first replace (u, v) by θ/r · (u, v) with
// θ = atan(r), and FOV scales (u, v) by atan(2r·tan(ω/2)) / (r·ω).
TEST(CameraModels, ForwardMappingGivesTheWorkedOutPixel) {
  // RADIAL, traced the same way: R = -0.1 · 0.13 + 0.01 · 0.0169 = -0.012831, so x = 300 ·
  // 0.987169 + 500 = 796.1507. OPENCV adds tangential terms with 2uv = -0.12: du = -0.0038493 -
  // 0.00012 - 0.00062 = -0.0045893, giving x = 795.4107.
  const double kExpected[][2] = {
      {800.0, 200.0},                           // SIMPLE_PINHOLE
      {800.0, 180.0},                           // PINHOLE
      {796.1, 202.6},                           // SIMPLE_RADIAL
      {796.1507, 202.5662},                     // RADIAL
      {795.4107, 183.31782},                    // OPENCV
      {785.5641438943208, 190.54238670209293},  // OPENCV_FISHEYE
      {794.6380597825563, 183.88442282612533},  // FULL_OPENCV
      {803.0162665779151, 177.78807117619561},  // FOV
      {789.6524003937488, 206.8983997375007},   // SIMPLE_RADIAL_FISHEYE
      {789.6111123232497, 206.9259251178335},   // RADIAL_FISHEYE
      {789.0497396383001, 187.94237538110275},  // THIN_PRISM_FISHEYE
      {796.1500409, 202.5666394},               // RADIAL3
      {796.1500409, 182.82330334},              // MYRADIAL
  };
  ASSERT_EQ(std::size(kExpected), std::size(kModelCases));
  for (size_t i = 0; i < std::size(kModelCases); ++i) {
    const ModelCase& model_case = kModelCases[i];
    // This guards the assumption that row i of both tables is model id i.
    ASSERT_EQ(model_case.model_id, static_cast<int>(i));
    double x, y;
    CameraModelNormalizedToPixel(model_case.model_id, model_case.params, 0.3,
                                 -0.2, &x, &y);
    EXPECT_NEAR(x, kExpected[i][0], 1e-9)
        << CameraModelNameFromId(model_case.model_id);
    EXPECT_NEAR(y, kExpected[i][1], 1e-9)
        << CameraModelNameFromId(model_case.model_id);
  }
}

TEST(CameraModels, SimplePinholeWorkedExample) {
  const std::vector<double> params = {1000, 500, 400};
  double x, y, u, v;
  CameraModelNormalizedToPixel(SimplePinholeCameraModel::kModelId, params, 0.1,
                               -0.2, &x, &y);
  EXPECT_EQ(x, 600);
  EXPECT_EQ(y, 200);
  CameraModelPixelToNormalized(SimplePinholeCameraModel::kModelId, params, x, y,
                               &u, &v);
  // Exact equality holds here because (600 - 500) / 1000 and (200 - 400) / 1000 round to the same
  // doubles as 0.1 and -0.2.
  EXPECT_EQ(u, 0.1);
  EXPECT_EQ(v, -0.2);
}

TEST(CameraModels, RadialUndistortionConvergesToTheStartPoint) {
  const std::vector<double> params = {1000, 500, 400, -0.1, 0.01};
  double x, y, u, v;
  CameraModelNormalizedToPixel(RadialCameraModel::kModelId, params, 0.3, -0.2,
                               &x, &y);
  CameraModelPixelToNormalized(RadialCameraModel::kModelId, params, x, y, &u,
                               &v);
  // This check is looser (1e-5) than the grid round trip (1e-9). It only asserts that the
  // iteration lands near the start point.
  EXPECT_NEAR(u, 0.3, 1e-5);
  EXPECT_NEAR(v, -0.2, 1e-5);

  // Without distortion the first Newton step is zero.
  u = 0.3;
  v = -0.2;
  const double no_distortion[] = {0, 0};
  // With k1 = k2 = 0 the offsets vanish, so the point must come back bit-for-bit unchanged.
  RadialCameraModel::InvertDistortion(no_distortion, &u, &v);
  EXPECT_EQ(u, 0.3);
  EXPECT_EQ(v, -0.2);
}

TEST(CameraModels, FisheyeCentreAndBeyondNinetyDegrees) {
  const std::vector<double> params = {1000, 500, 400, 0.05, -0.01};
  double x, y;
  CameraModelNormalizedToPixel(RadialFisheyeCameraModel::kModelId, params, 0, 0,
                               &x, &y);
  // At radius 0 FisheyeFromNormal skips the angle mapping and every offset is zero, so the pixel
  // is exactly the principal point (cx, cy).
  EXPECT_EQ(x, 500);
  EXPECT_EQ(y, 400);

  // An angle of 2 rad lies beyond 90 degrees: the inverse leaves it as is.
  const std::vector<double> no_distortion = {1000, 500, 400, 0, 0};
  double u, v;
  // The pixel 2000 to the right of cx gives u = 2000 / 1000 = 2 in the fisheye plane, an angle of
  // 2 rad. The test expects the inverse to return it unchanged rather than as tan(2).
  CameraModelPixelToNormalized(RadialFisheyeCameraModel::kModelId,
                               no_distortion, 500 + 2000, 400, &u, &v);
  EXPECT_NEAR(u, 2, 1e-12);
  EXPECT_EQ(v, 0);
}

TEST(CameraModels, FOV) {
  // omega = 0 is the plain pinhole mapping in both directions.
  const std::vector<double> pinhole = {1000, 1100, 500, 400, 0};
  double x, y, u, v;
  CameraModelNormalizedToPixel(FOVCameraModel::kModelId, pinhole, 0.3, -0.2, &x,
                               &y);
  // omega² = 0 takes the series branch, where F = 1 + 0 - 0 = 1: x = 1000 · 0.3 + 500 = 800 and y
  // = 1100 · -0.2 + 400 = 180.
  EXPECT_EQ(x, 800);
  EXPECT_EQ(y, 180);
  CameraModelPixelToNormalized(FOVCameraModel::kModelId, pinhole, 800, 180, &u,
                               &v);
  EXPECT_DOUBLE_EQ(u, 0.3);
  EXPECT_DOUBLE_EQ(v, -0.2);

  // omega = 0.5 takes the closed-form branch, since omega² = 0.25 exceeds 1e-4 and r² = 0.13
  // exceeds 1e-4, and the closed-form inverse must match to 1e-12.
  const std::vector<double> wide = {1000, 1100, 500, 400, 0.5};
  CameraModelNormalizedToPixel(FOVCameraModel::kModelId, wide, 0.3, -0.2, &x,
                               &y);
  CameraModelPixelToNormalized(FOVCameraModel::kModelId, wide, x, y, &u, &v);
  EXPECT_NEAR(u, 0.3, 1e-12);
  EXPECT_NEAR(v, -0.2, 1e-12);
}

TEST(CameraModels, PixelThresholdToNormalized) {
  // The mean focal length is (1000 + 1200) / 2 = 1100, so 4 pixels become 4 / 1100. A single-focal
  // model divides by f itself, here 800.
  EXPECT_DOUBLE_EQ(CameraModelPixelThresholdToNormalized(
                       PinholeCameraModel::kModelId, {1000, 1200, 0, 0}, 4),
                   4.0 / 1100);
  EXPECT_DOUBLE_EQ(CameraModelPixelThresholdToNormalized(
                       RadialCameraModel::kModelId, {800, 0, 0, 0.1, 0.1}, 4),
                   4.0 / 800);
}

}  // namespace
}  // namespace zephal
