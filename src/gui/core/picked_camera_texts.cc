/*
 * Turns a camera picked in the 3D view into the panel's display strings. The path and the
 * "camera(image)" id are always filled. The model choice is filled only for a model id the
 * camera-model table knows. The intrinsic texts are filled only when the parameter list also
 * passes CameraModelVerifyParams. The rotation and centre come from the pose alone, so every
 * camera gets them, whether or not its model is known.
 */
#include "gui/core/picked_camera_texts.h"

#include <Eigen/Core>

#include "base/camera_models.h"
#include "base/projection.h"
#include "estimators/pose.h"

namespace zephal {
namespace {

// Precision -1 leaves Qt's default of six significant digits in 'g' form, so 1234567 reads
// "1.23457e+06" and 320.5 reads "320.5".
QString NumberText(double value) {
  return QString("%1").arg(value, 0, 'g', -1);
}

// "%1 " for each value.
template <typename Values>
QString ListText(const Values& values) {
  QString text;
  for (double value : values) text += NumberText(value) + ' ';
  return text;
}

bool IsKnownModel(int model_id) {
  return CameraModelNameFromId(model_id) != "INVALID_CAMERA_MODEL" &&
         model_id != kInvalidCameraModelId;
}

// Called only after CameraModelVerifyParams accepts the list, so every index the model gives lies
// inside params. A model with one focal index shows one number and any other shows two: PINHOLE
// {1000, 1100, 320.5, 240} gives "1000 1100".
void FillIntrinsicTexts(const PickedCamera& camera, PickedCameraTexts* texts) {
  const std::vector<double>& params = camera.params;
  const std::vector<size_t>& focal =
      CameraModelFocalParamIndices(camera.model_id);
  texts->focal_length =
      focal.size() == 1 ? NumberText(params[focal[0]])
                        : QString("%1 %2").arg(NumberText(params[focal[0]]),
                                               NumberText(params[focal[1]]));
  const std::vector<size_t>& principal =
      CameraModelPrincipalPointParamIndices(camera.model_id);
  texts->principal_point = QString("%1 %2").arg(
      NumberText(params[principal[0]]), NumberText(params[principal[1]]));
  // Each extra parameter is followed by a blank, so SIMPLE_RADIAL's 0.01 reads "0.01 ", and a
  // model without extras leaves the text empty.
  for (size_t index : CameraModelExtraParamIndices(camera.model_id)) {
    texts->distortion += NumberText(params[index]) + ' ';
  }
}

}  // namespace

int CameraModelChoiceIndex(const std::string& model_name) {
  if (model_name == "RADIAL") return 0;
  if (model_name == "RADIAL3") return 1;
  return 2;
}

PickedCameraTexts PickedCameraTextsOf(const PickedCamera& camera) {
  PickedCameraTexts texts;
  texts.path = QString::fromStdString(camera.name);
  texts.id = QString("%1(%2)").arg(camera.camera_id).arg(camera.image_id);
  if (IsKnownModel(camera.model_id)) {
    texts.model_choice =
        CameraModelChoiceIndex(CameraModelNameFromId(camera.model_id));
    if (CameraModelVerifyParams(camera.model_id, camera.params)) {
      FillIntrinsicTexts(camera, &texts);
    }
  }
  const Eigen::Vector4d qvec(camera.qvec[0], camera.qvec[1], camera.qvec[2],
                             camera.qvec[3]);
  const Eigen::Vector3d tvec(camera.tvec[0], camera.tvec[1], camera.tvec[2]);
  const Eigen::Matrix3x4d projection = ProjectionMatrixFromPose(qvec, tvec);
  const Eigen::Matrix3d rotation = projection.leftCols<3>();
  std::vector<double> rotation_rows;
  for (int row = 0; row < 3; ++row) {
    for (int col = 0; col < 3; ++col)
      rotation_rows.push_back(rotation(row, col));
  }
  texts.rotation = ListText(rotation_rows);
  const Eigen::Vector3d centre = CameraCenterFromProjection(projection);
  texts.centre = ListText(std::vector<double>{centre(0), centre(1), centre(2)});
  return texts;
}

}  // namespace zephal
