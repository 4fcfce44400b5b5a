#ifndef ZEPHAL_GUI_CORE_PICKED_CAMERA_TEXTS_H_
#define ZEPHAL_GUI_CORE_PICKED_CAMERA_TEXTS_H_

// The texts of the AT side panel for a camera picked in the 3D view: the
// photograph's path, the camera model as the AT settings name it, the ids,
// the intrinsic parameters, the rotation and the projection centre.

#include <QString>
#include <array>
#include <string>
#include <vector>

namespace zephal {

// The camera-model choice of the AT settings (0 radial distortion with two
// coefficients, 1 with three, 2 separate focal lengths) shown for a camera
// model name: "RADIAL" and "RADIAL3" have their own choices, every other
// model shows the third.
int CameraModelChoiceIndex(const std::string& model_name);

// What the picked camera's fields show. For a model id outside the
// camera-model table the model choice is -1 (an empty field) and focal
// length, principal point and distortion stay empty.
struct PickedCameraTexts {
  QString path;
  int model_choice = -1;
  QString id;
  QString focal_length;
  QString principal_point;
  QString distortion;
  QString rotation;
  QString centre;
};

struct PickedCamera {
  int camera_id = -1;
  // -1 for a model outside the camera-model table.
  int model_id = -1;
  // In the model's layout.
  std::vector<double> params;
  int image_id = -1;
  // UTF-8.
  std::string name;
  // World to camera: unit quaternion (w, x, y, z) and translation.
  std::array<double, 4> qvec = {1, 0, 0, 0};
  std::array<double, 3> tvec = {0, 0, 0};
};

// Every number in the shortest of six significant digits ("%1" of a double),
// the rotation row by row and the centre -R^T t, each value followed by one
// blank; the distortion lists the model's extra parameters likewise. The id
// reads "camera(image)". A parameter list of another length than the model's
// leaves the focal length, principal point and distortion empty.
PickedCameraTexts PickedCameraTextsOf(const PickedCamera& camera);

}  // namespace zephal

#endif  // ZEPHAL_GUI_CORE_PICKED_CAMERA_TEXTS_H_
