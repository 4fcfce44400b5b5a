/*
 * Checks PickedCameraTextsOf against hand-worked values. It covers the intrinsic fields for
 * several models, including six-digit rounding and a parameter list of the wrong length. It also
 * checks the row-by-row rotation and centre of a known pose, the fields left for a model name the
 * table does not know, and CameraModelChoiceIndex's whole-name mapping.
 */
#include "gui/core/picked_camera_texts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/camera_models.h"

namespace zephal {
namespace {

// Every camera built here has camera id 1 and image id 7, so each case expects the id "1(7)"
// unless it sets camera_id again.
PickedCamera CameraOf(const std::string& model_name,
                      std::vector<double> params) {
  PickedCamera camera;
  camera.camera_id = 1;
  camera.model_id = CameraModelIdFromName(model_name);
  camera.params = std::move(params);
  camera.image_id = 7;
  camera.name = "/照片/DSC 0007.JPG";
  return camera;
}

TEST(PickedCameraTexts, IntrinsicFieldsFollowTheModelLayout) {
  struct Case {
    std::string model_name;
    std::vector<double> params;
    int model_choice;
    std::string focal_length, principal_point, distortion;
  };
  const Case cases[] = {
      {"SIMPLE_RADIAL", {1000, 320, 240, 0.01}, 2, "1000", "320 240", "0.01 "},
      {"PINHOLE", {1000, 1100, 320.5, 240}, 2, "1000 1100", "320.5 240", ""},
      {"RADIAL",
       {3600, 2000, 1500, 0.01, -0.002},
       0,
       "3600",
       "2000 1500",
       "0.01 -0.002 "},
      {"RADIAL3",
       {3600, 2000, 1500, 0.1, 0.2, 0.3},
       1,
       "3600",
       "2000 1500",
       "0.1 0.2 0.3 "},
      // Six significant digits, as "%1" prints a double.
      {"SIMPLE_PINHOLE",
       {1234567.0, 0.000012345678, 2},
       2,
       "1.23457e+06",
       "1.23457e-05 2",
       ""},
      // A list of the wrong length shows the model but no parameters.
      {"PINHOLE", {1000, 320, 240}, 2, "", "", ""},
  };
  // SCOPED_TRACE tags each failure with the model name; PINHOLE appears twice, so those two cases
  // are told apart only by the field that fails.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model_name);
    const PickedCameraTexts texts =
        PickedCameraTextsOf(CameraOf(c.model_name, c.params));
    EXPECT_EQ(texts.model_choice, c.model_choice);
    EXPECT_EQ(texts.focal_length.toStdString(), c.focal_length);
    EXPECT_EQ(texts.principal_point.toStdString(), c.principal_point);
    EXPECT_EQ(texts.distortion.toStdString(), c.distortion);
    EXPECT_EQ(texts.id.toStdString(), "1(7)");
    EXPECT_EQ(texts.path.toStdString(), "/照片/DSC 0007.JPG");
  }
}

TEST(PickedCameraTexts, RotationRowByRowAndTheProjectionCentre) {
  PickedCamera camera = CameraOf("PINHOLE", {1000, 1000, 320, 240});
  // Half a turn about z: R = diag(-1, -1, 1); the centre is -R^T t.
  camera.qvec = {0, 0, 0, 1};
  // With R = diag(-1, -1, 1) and t = (1, 2.5, 3), -R^T t is (1, 2.5, -3), which the centre text
  // expects.
  camera.tvec = {1, 2.5, 3};
  const PickedCameraTexts texts = PickedCameraTextsOf(camera);
  EXPECT_EQ(texts.rotation.toStdString(), "-1 0 0 0 -1 0 0 0 1 ");
  EXPECT_EQ(texts.centre.toStdString(), "1 2.5 -3 ");
}

TEST(PickedCameraTexts, UnknownModelShowsIdAndPoseOnly) {
  // An unknown name gives model id -1, checked by the assert before anything relies on it. The
  // default identity rotation with t = (0, 0, -4) gives the centre (0, 0, 4).
  PickedCamera camera = CameraOf("NO_SUCH_MODEL", {1, 2, 3, 4});
  ASSERT_EQ(camera.model_id, -1);
  camera.camera_id = 12;
  camera.tvec = {0, 0, -4};
  const PickedCameraTexts texts = PickedCameraTextsOf(camera);
  EXPECT_EQ(texts.id.toStdString(), "12(7)");
  EXPECT_EQ(texts.model_choice, -1);
  EXPECT_EQ(texts.focal_length.toStdString(), "");
  EXPECT_EQ(texts.principal_point.toStdString(), "");
  EXPECT_EQ(texts.distortion.toStdString(), "");
  EXPECT_EQ(texts.rotation.toStdString(), "1 0 0 0 1 0 0 0 1 ");
  EXPECT_EQ(texts.centre.toStdString(), "0 0 4 ");
}

TEST(CameraModelChoiceIndex, OnlyTheTwoRadialModelsHaveTheirOwnChoice) {
  EXPECT_EQ(CameraModelChoiceIndex("RADIAL"), 0);
  EXPECT_EQ(CameraModelChoiceIndex("RADIAL3"), 1);
  // Only whole names match: "MYRADIAL" contains "RADIAL" and the empty name matches nothing, yet
  // both fall to choice 2.
  for (const char* name : {"SIMPLE_RADIAL", "OPENCV", "MYRADIAL", ""}) {
    EXPECT_EQ(CameraModelChoiceIndex(name), 2) << name;
  }
}

}  // namespace
}  // namespace zephal
