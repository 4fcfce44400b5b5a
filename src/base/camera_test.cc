/*
 * Tests `Camera` through its default state, model configuration by id and by name, and
 * focal-length accessors that depend on each model's parameter layout. They also cover rescaling,
 * pixel and normalized mappings, and converting parameters to and from comma-separated text. The
 * expected values are worked out by hand from the focal length, width and height given to each
 * model.
 */
#include "base/camera.h"

#include <gtest/gtest.h>

namespace zephal {
namespace {

TEST(Camera, DefaultHasNoModel) {
  Camera camera;
  // A default camera reports the unset camera id.
  EXPECT_EQ(camera.CameraId(), 4294967295u);
  EXPECT_EQ(camera.ModelId(), -1);
  EXPECT_EQ(camera.Width(), 0u);
  EXPECT_EQ(camera.Height(), 0u);
  EXPECT_TRUE(camera.Params().empty());
  EXPECT_FALSE(camera.HasPriorFocalLength());
  EXPECT_EQ(camera.InitialFocalLength(), 0);
  EXPECT_TRUE(camera.RegisteredImageIds().empty());
  EXPECT_EQ(camera.ModelName(), "INVALID_CAMERA_MODEL");
  EXPECT_THROW(camera.VerifyParams(), std::domain_error);
  EXPECT_THROW(camera.PixelToNormalized(Eigen::Vector2d::Zero()),
               std::domain_error);
}

TEST(Camera, ConfigureModel) {
  Camera camera;
  camera.SetCameraId(5);
  camera.SetPriorFocalLength(true);
  camera.RegisteredImageIds().insert(3);
  camera.ConfigureModel(RadialCameraModel::kModelId, 4800, 6000, 4000);
  // Configuring a model places the principal point at the image centre, 6000/2 = 3000 and 4000/2 =
  // 2000, and zeroes the extra parameters, while the id, prior flag and registered images stay
  // untouched.
  EXPECT_EQ(camera.Params(), std::vector<double>({4800, 3000, 2000, 0, 0}));
  EXPECT_EQ(camera.InitialFocalLength(), 4800);
  EXPECT_EQ(camera.Width(), 6000u);
  EXPECT_EQ(camera.Height(), 4000u);
  EXPECT_EQ(camera.ModelName(), "RADIAL");
  EXPECT_EQ(camera.CameraId(), 5u);
  EXPECT_TRUE(camera.HasPriorFocalLength());
  EXPECT_EQ(camera.RegisteredImageIds().size(), 1u);

  camera.ConfigureModelByName("MYRADIAL", 1200, 4000, 3000);
  EXPECT_EQ(camera.Params(),
            std::vector<double>({1200, 1200, 2000, 1500, 0, 0, 0}));
  EXPECT_EQ(camera.ModelId(), MyCameraModel::kModelId);
}

TEST(Camera, ConfigureWithUnknownModelKeepsTheParameters) {
  Camera camera;
  camera.ConfigureModel(RadialCameraModel::kModelId, 4800, 6000, 4000);
  EXPECT_THROW(camera.ConfigureModelByName("radial", 100, 10, 20),
               std::domain_error);
  EXPECT_EQ(camera.ModelId(), kInvalidCameraModelId);
  EXPECT_EQ(camera.Width(), 10u);
  EXPECT_EQ(camera.InitialFocalLength(), 100);
  EXPECT_EQ(camera.Params(), std::vector<double>({4800, 3000, 2000, 0, 0}));
}

TEST(Camera, FocalLengthsAndCalibrationMatrix) {
  Camera my_radial;
  my_radial.ConfigureModel(MyCameraModel::kModelId, 1000, 4000, 3000);
  my_radial.SetFocalLengthY(1100);
  // The mean of the two focal lengths is (1000 + 1100) / 2 = 1050.
  EXPECT_EQ(my_radial.MeanFocalLength(), 1050);
  EXPECT_EQ(my_radial.FocalLengthX(), 1000);
  EXPECT_EQ(my_radial.FocalLengthY(), 1100);
  my_radial.SetFocalLength(900);
  // On a two-focal model, setting the focal length sets both axes.
  EXPECT_EQ(my_radial.FocalLengthY(), 900);

  Camera radial3;
  radial3.ConfigureModel(Radial3CameraModel::kModelId, 1500, 1920, 1080);
  Eigen::Matrix3d K;
  // The principal point (960, 540) is half of 1920×1080.
  K << 1500, 0, 960, 0, 1500, 540, 0, 0, 1;
  EXPECT_EQ(radial3.CalibrationMatrix(), K);
  EXPECT_EQ(radial3.FocalLength(), 1500);
  radial3.SetPrincipalPointX(10);
  radial3.SetPrincipalPointY(20);
  EXPECT_EQ(radial3.Params()[1], 10);
  EXPECT_EQ(radial3.Params()[2], 20);
}

TEST(CameraDeathTest, FocalLengthLayoutChecks) {
  Camera my_radial;
  my_radial.ConfigureModel(MyCameraModel::kModelId, 1000, 4000, 3000);
  // `FocalLength` needs a model with one focal index, and the X/Y accessors need a model with two.
  EXPECT_DEATH(my_radial.FocalLength(), "idxs.size\\(\\) == 1");
  Camera radial3;
  radial3.ConfigureModel(Radial3CameraModel::kModelId, 1500, 1920, 1080);
  EXPECT_DEATH(radial3.FocalLengthX(), "idxs.size\\(\\) == 2");
  EXPECT_DEATH(radial3.SetFocalLengthY(1), "idxs.size\\(\\) == 2");
  EXPECT_DEATH(radial3.Rescale(0), "scale > 0.0");
}

TEST(Camera, Rescale) {
  Camera camera;
  camera.ConfigureModel(SimpleRadialCameraModel::kModelId, 3600, 4000, 3000);
  camera.Params()[3] = 0.01;
  camera.Rescale(0.25);
  EXPECT_EQ(camera.Width(), 1000u);
  EXPECT_EQ(camera.Height(), 750u);
  // A factor of 0.25 scales the focal length and principal point (3600→900, 2000→500, 1500→375),
  // leaves the distortion 0.01 as it is and keeps the initial focal length.
  EXPECT_EQ(camera.Params(), std::vector<double>({900, 500, 375, 0.01}));
  EXPECT_EQ(camera.InitialFocalLength(), 3600);

  Camera odd;
  odd.ConfigureModel(PinholeCameraModel::kModelId, 1000, 1001, 667);
  odd.Rescale(0.5);
  // Odd sizes round, 1001·0.5 = 500.5 → 501 and 667·0.5 = 333.5 → 334, and the parameters then
  // scale by the realised ratios 501/1001 and 334/667.
  EXPECT_EQ(odd.Width(), 501u);
  EXPECT_EQ(odd.Height(), 334u);
  EXPECT_DOUBLE_EQ(odd.PrincipalPointX(), 500.5 * 501 / 1001);
  EXPECT_DOUBLE_EQ(odd.PrincipalPointY(), 333.5 * 334 / 667);
  EXPECT_DOUBLE_EQ(odd.FocalLengthX(), 1000.0 * 501 / 1001);
  EXPECT_DOUBLE_EQ(odd.FocalLengthY(), 1000.0 * 334 / 667);
}

TEST(Camera, RescaleWithoutSizeStaysFinite) {
  Camera camera;
  camera.ConfigureModel(SimplePinholeCameraModel::kModelId, 100, 0, 0);
  camera.Rescale(2);
  // With a zero size, the focal length still doubles while the zero principal point stays finite.
  EXPECT_EQ(camera.Params(), std::vector<double>({200, 0, 0}));
}

TEST(Camera, MappingsUseTheModel) {
  Camera camera;
  camera.ConfigureModel(RadialCameraModel::kModelId, 1000, 1000, 800);
  camera.Params()[3] = -0.1;
  const Eigen::Vector2d normalized(0.3, -0.2);
  const Eigen::Vector2d pixel = camera.NormalizedToPixel(normalized);
  // The radius is 0.3² + 0.2² = 0.13, so with k = −0.1 the x coordinate is 500 + 1000·0.3·(1 −
  // 0.013).
  EXPECT_NEAR(pixel.x(), 500 + 1000 * 0.3 * (1 - 0.1 * 0.13), 1e-9);
  EXPECT_TRUE(camera.PixelToNormalized(pixel).isApprox(normalized, 1e-9));
  // A threshold of 4 pixels divided by the focal length of 1000 gives 0.004.
  EXPECT_EQ(camera.PixelThresholdToNormalized(4), 0.004);
  EXPECT_FALSE(camera.HasImplausibleParams(0.1, 10, 1));
  camera.SetFocalLength(-1000);
  EXPECT_FALSE(camera.HasImplausibleParams(0.1, 10, 1));
}

TEST(Camera, ParamsAsText) {
  EXPECT_EQ(DoubleToString(1.5), "1.500000");
  EXPECT_EQ(DoubleToString(-0.25), "-0.250000");
  EXPECT_EQ(VectorToCSV({}), "");
  EXPECT_EQ(VectorToCSV({1, 2.5}), "1.000000, 2.500000");

  const std::vector<double> expected = {1, 2.5, 3};
  EXPECT_EQ(CSVToVector("1,2.5,3"), expected);
  // Commas, semicolons and whitespace all separate values, and empty fields are skipped.
  EXPECT_EQ(CSVToVector(" 1 ;\t2.5 , ,3\r\n"), expected);
  EXPECT_EQ(CSVToVector("1;;2.5,,3"), expected);
  for (const char* bad :
       {"1, x, 3", "1, 2e", "1, 2+", "1, 2 3", "nan, 1", "1, inf", "1e999"}) {
    // Any non-numeric, incomplete, space-split, NaN, infinite or overflowing field makes the whole
    // result empty.
    EXPECT_TRUE(CSVToVector(bad).empty()) << bad;
  }

  Camera camera;
  camera.ConfigureModel(PinholeCameraModel::kModelId, 1000, 100, 100);
  EXPECT_FALSE(camera.SetParamsFromCSV("1.000000, 2.500000"));
  EXPECT_EQ(camera.Params(), std::vector<double>({1, 2.5}));
  EXPECT_FALSE(camera.SetParamsFromCSV("1, x"));
  EXPECT_TRUE(camera.Params().empty());
  EXPECT_TRUE(camera.SetParamsFromCSV("1000, 1000, 50, 50"));
  EXPECT_EQ(camera.ParamsToCSV(),
            "1000.000000, 1000.000000, 50.000000, 50.000000");
}

}  // namespace
}  // namespace zephal
