// The 3D views of the result tabs and the picked camera.

#include <QComboBox>
#include <QFile>
#include <QImage>
#include <QPixmap>
#include <algorithm>

#include "gui/bitmap_widget.h"
#include "gui/core/file_problems.h"
#include "gui/core/picked_camera_texts.h"
#include "gui/nimbrel.h"
#include "gui/panel_fields.h"

namespace zephal {

void Nimbrel::SetUpSfmViewer() {
  PickCallbacks picks;
  picks.holds_image = [this](int image_id) {
    return ShownModelHoldsImage(image_id);
  };
  picks.picked = [this](int image_id, osg::Node* node) {
    CameraPicked(image_id, node);
  };
  zephal::SetUpSfmViewer(&sfmViewer_, sfmView_, std::move(picks));
}

void Nimbrel::SetUpMvsViewer() {
  zephal::SetUpMvsViewer(&mvsViewer_, mvsView_);
}

bool Nimbrel::LoadSfmScene(SceneViewer* viewer, const QString& path, int reload,
                           QString* reason) {
  // The picked node belongs to the scene being replaced.
  if (reload != 0 && viewer == &sfmViewer_) ForgetPickedCamera();
  std::vector<RefusedFile> refused;
  std::string why;
  const bool shown =
      ShowSfmScene(viewer, path, reload != 0, boxList_, &why, &refused);
  if (reason != nullptr) {
    *reason = QString::fromStdString(why);
    // The caller names the scene file itself with its reason.
    const std::string file = QFile::encodeName(path).toStdString();
    refused.erase(std::remove_if(refused.begin(), refused.end(),
                                 [&file](const RefusedFile& refused_file) {
                                   return refused_file.path == file;
                                 }),
                  refused.end());
  }
  LogRefusedSceneFiles(refused);
  return shown;
}

bool Nimbrel::LoadMvsScene(SceneViewer* viewer, const QString& path) {
  std::vector<RefusedFile> refused;
  const bool shown = ShowMvsScene(viewer, path, boxList_, &refused);
  LogRefusedSceneFiles(refused);
  return shown;
}

void Nimbrel::LogRefusedSceneFiles(const std::vector<RefusedFile>& refused) {
  for (const RefusedFile& file : refused) {
    AddLogLine(ReadFailedText(QFile::decodeName(file.path.c_str()),
                              QString::fromStdString(file.reason)));
  }
}

void Nimbrel::ClearSceneView(SceneViewer* viewer) {
  if (viewer == &sfmViewer_) ForgetPickedCamera();
  EmptySceneView(viewer);
}

const ResultModel* Nimbrel::ShownModel() const {
  const int index = sfmPanelUi_.comboBox->currentIndex();
  if (index < 0 || index >= static_cast<int>(modelList_.size())) {
    return nullptr;
  }
  return &modelList_[index];
}

bool Nimbrel::ShownModelHoldsImage(int image_id) const {
  const ResultModel* model = ShownModel();
  return model != nullptr && model->images.count(image_id) > 0;
}

void Nimbrel::CameraPicked(int image_id, osg::Node* node) {
  UpdateSfm(image_id);
  if (image_id == pickedImage_) return;
  if (pickedImage_ >= 0) SetCameraOutline(pickedNode_.get(), false);
  pickedImage_ = image_id;
  pickedNode_ = node;
  SetCameraOutline(node, true);
}

void Nimbrel::ForgetPickedCamera() {
  SetCameraOutline(pickedNode_.get(), false);
  pickedNode_ = nullptr;
  pickedImage_ = -1;
}

void Nimbrel::UpdateSfm(int nID) {
  const ResultModel* model = ShownModel();
  if (model == nullptr) return;
  const auto image = model->images.find(nID);
  if (image == model->images.end()) return;
  const auto camera = model->cameras.find(image->second.camera_id);
  if (camera == model->cameras.end()) return;

  PickedCamera picked;
  picked.camera_id = camera->second.camera_id;
  picked.model_id = camera->second.model_id;
  picked.params = camera->second.params;
  picked.image_id = nID;
  picked.name = image->second.name;
  picked.qvec = image->second.qvec;
  picked.tvec = image->second.tvec;
  const PickedCameraTexts texts = PickedCameraTextsOf(picked);

  // The AT settings name the camera models the user chose from.
  const auto* models = atSettingDialog_.findChild<QComboBox*>("comboBox_4");
  ShowFieldText(sfmPanelUi_.lineEdit_path, texts.path);
  ShowFieldText(sfmPanelUi_.lineEdit_model,
                texts.model_choice >= 0 && models != nullptr
                    ? models->itemText(texts.model_choice)
                    : QString());
  ShowFieldText(sfmPanelUi_.lineEdit_id, texts.id);
  ShowFieldText(sfmPanelUi_.lineEdit_focallength, texts.focal_length);
  ShowFieldText(sfmPanelUi_.lineEdit_principlepoints, texts.principal_point);
  ShowFieldText(sfmPanelUi_.lineEdit_distortion, texts.distortion);
  ShowFieldText(sfmPanelUi_.lineEdit_rotation, texts.rotation);
  ShowFieldText(sfmPanelUi_.lineEdit_translate, texts.centre);

  const QImage photo =
      CBitmapWidget::LoadPhoto(sfmPanelUi_.lineEdit_path->text());
  if (!photo.isNull()) {
    QLabel* preview = sfmPanelUi_.label_picture;
    preview->setPixmap(QPixmap::fromImage(photo).scaled(
        preview->width(), preview->height(), Qt::KeepAspectRatio,
        Qt::FastTransformation));
  }
}

std::array<QLineEdit*, 8> Nimbrel::PickedCameraFields() const {
  return {sfmPanelUi_.lineEdit_path,
          sfmPanelUi_.lineEdit_model,
          sfmPanelUi_.lineEdit_id,
          sfmPanelUi_.lineEdit_focallength,
          sfmPanelUi_.lineEdit_principlepoints,
          sfmPanelUi_.lineEdit_distortion,
          sfmPanelUi_.lineEdit_rotation,
          sfmPanelUi_.lineEdit_translate};
}

void Nimbrel::ClearUI() {
  for (QLineEdit* field : PickedCameraFields()) ShowFieldText(field, QString());
  QLabel* preview = sfmPanelUi_.label_picture;
  QImage blank(preview->width(), preview->height(), QImage::Format_RGB32);
  blank.fill(Qt::white);
  preview->setPixmap(QPixmap::fromImage(blank));
}

}  // namespace zephal
