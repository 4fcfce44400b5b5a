// The 3D views of the result tabs and the picked camera.

#include <QComboBox>
#include <QFile>
#include <QImage>
#include <QPixmap>
#include <algorithm>
#include <string>
#include <vector>

#include "gui/bitmap_widget.h"
#include "gui/core/file_problems.h"
#include "gui/core/picked_camera_texts.h"
#include "gui/core/scene_read_texts.h"
#include "gui/nimbrel.h"
#include "gui/panel_fields.h"

namespace zephal {

// Picking is limited to images of the model chosen in the combo box; a pick is passed to
// CameraPicked, and files the pager reads after the first showing are logged.
void Nimbrel::SetUpSfmViewer() {
  PickCallbacks picks;
  picks.holds_image = [this](int image_id) {
    return ShownModelHoldsImage(image_id);
  };
  picks.picked = [this](int image_id, osg::Node* node) {
    CameraPicked(image_id, node);
  };
  zephal::SetUpSfmViewer(&sfmViewer_, sfmView_, std::move(picks));
  sfmViewer_.later_read_news = [this](const LaterReadNews& news) {
    LogLaterReadNews(news);
  };
}

// The dense view gets no pick callbacks, only logging of later reads.
void Nimbrel::SetUpMvsViewer() {
  zephal::SetUpMvsViewer(&mvsViewer_, mvsView_);
  mvsViewer_.later_read_news = [this](const LaterReadNews& news) {
    LogLaterReadNews(news);
  };
}

// A reload of 0 redraws the boxes on the scene already read; any other value reads the file again.
void Nimbrel::LoadSfmScene(SceneViewer* viewer, const QString& path,
                           int reload) {
  if (reload == 0) {
    ShowSfmBoxes(viewer, boxList_);
    return;
  }
  StartSceneRead(viewer, path);
}

void Nimbrel::LoadMvsScene(SceneViewer* viewer, const QString& path) {
  StartSceneRead(viewer, path);
}

// Any viewer other than the AT viewer maps to the dense read job; ReadBarOf below maps the same
// way.
SceneReadJob& Nimbrel::ReadJobOf(SceneViewer* viewer) {
  return viewer == &sfmViewer_ ? sfmRead_ : mvsRead_;
}

SceneReadBar* Nimbrel::ReadBarOf(SceneViewer* viewer) {
  return viewer == &sfmViewer_ ? sfmReadBar_ : mvsReadBar_;
}

void Nimbrel::StartSceneRead(SceneViewer* viewer, const QString& path) {
  const bool sfm = viewer == &sfmViewer_;
  if (sfm) {
    // The picked node belongs to the scene being replaced.
    ForgetPickedCamera();
    // The reconstruction number is kept as of this read's start, so the unread message names the
    // result actually being read.
    sparseReadRecon_ = sparseResultRecon_;
    sparseUnread_.clear();
  }
  // The options come from the Begin call for the view's kind and are passed to the job as it
  // starts.
  const osg::ref_ptr<const osgDB::Options> options =
      sfm ? BeginSfmSceneRead(viewer) : BeginMvsSceneRead(viewer);
  ReadJobOf(viewer).Start(path, options.get());
  ReadBarOf(viewer)->ShowReading(path);
}

void Nimbrel::SfmSceneRead(const QString& path, const SceneFileRead& read) {
  const bool shown = ShowSfmSceneRead(&sfmViewer_, read, boxList_);
  sfmReadBar_->ReadEnded();
  // The message names the scene file itself with its reason; what else
  // it names of the file (a picture inside it that was left out) goes to
  // the log.
  std::vector<RefusedFile> refused = read.refused;
  const std::string file = QFile::encodeName(path).toStdString();
  // The scene file refused for the same reason as the read is dropped from the log list; when the
  // scene was not shown, it appears in the message instead. A picture inside it that was refused
  // stays in the log.
  refused.erase(std::remove_if(refused.begin(), refused.end(),
                               [&](const RefusedFile& refused_file) {
                                 return refused_file.path == file &&
                                        refused_file.reason == read.reason;
                               }),
                refused.end());
  LogRefusedSceneFiles(refused);
  LogLeftOutSceneContent(path, read.left_out);
  QStringList unread;
  // The swap hands over the names collected so far and leaves sparseUnread_ empty for the next
  // read.
  unread.swap(sparseUnread_);
  if (!shown) {
    unread.prepend(ReadFailedText(path, QString::fromStdString(read.reason)));
  }
  // When nothing was unread and the scene was shown, TellUnreadAtResult returns without a message.
  TellUnreadAtResult(sparseReadRecon_, unread);
}

// The dense view raises no message; every refused file is only logged.
void Nimbrel::MvsSceneRead(const QString& path, const SceneFileRead& read) {
  ShowMvsSceneRead(&mvsViewer_, read, boxList_);
  mvsReadBar_->ReadEnded();
  LogRefusedSceneFiles(read.refused);
  LogLeftOutSceneContent(path, read.left_out);
}

void Nimbrel::CancelSceneRead(SceneViewer* viewer) {
  // The view may still make the first showing of what was read.
  if (!ReadBarOf(viewer)->showsReading()) return;
  const QString path = ReadBarOf(viewer)->path();
  // The other files of the AT result were read; those that could not be
  // are still named.
  const bool sfm = viewer == &sfmViewer_;
  // The unread names are taken before DropSceneRead, which would clear sparseUnread_ for the AT
  // view.
  QStringList unread;
  if (sfm) unread.swap(sparseUnread_);
  DropSceneRead(viewer);
  AddLogLine(SceneReadCancelledText(path));
  // The tab has not shown its file: a click on it reads again.
  if (sfm) {
    // Marking the view stale makes the next click on its tab read the file again.
    sparseViewStale_ = 1;
    TellUnreadAtResult(sparseReadRecon_, unread);
  } else {
    denseViewStale_ = 1;
  }
}

void Nimbrel::DropSceneRead(SceneViewer* viewer) {
  SceneReadJob& job = ReadJobOf(viewer);
  // Does nothing when neither a read nor the first showing is under way.
  if (!job.reading() && !DrawsFirstShowing(*viewer)) return;
  job.Cancel();
  ReadBarOf(viewer)->HideReading();
  // Boxes redrawn while it read go too.
  EmptySceneView(viewer);
  if (viewer == &sfmViewer_) sparseUnread_.clear();
}

void Nimbrel::TellUnreadAtResult(int recon_number, const QStringList& unread) {
  if (unread.isEmpty()) return;
  // One message: a heading naming the reconstruction, then one line for each file that could not
  // be shown.
  TellAndLog(
      QString::fromUtf8("重建%1的AT结果无法完整显示：\n").arg(recon_number) +
      unread.join(QLatin1Char('\n')));
}

void Nimbrel::LogRefusedSceneFiles(const std::vector<RefusedFile>& refused) {
  for (const RefusedFile& file : refused) {
    // Paths are stored in the local file encoding and decoded back for the log line.
    AddLogLine(ReadFailedText(QFile::decodeName(file.path.c_str()),
                              QString::fromStdString(file.reason)));
  }
}

void Nimbrel::LogLeftOutSceneContent(const QString& path,
                                     const std::vector<std::string>& left_out) {
  const QString line = SceneLeftOutText(path, left_out);
  // SceneLeftOutText can give an empty line when nothing was left out; then nothing is logged.
  if (!line.isEmpty()) AddLogLine(line);
}

void Nimbrel::LogLaterReadNews(const LaterReadNews& news) {
  LogRefusedSceneFiles(news.refused);
  for (const UnloadedFile& file : news.unloaded) {
    AddLogLine(PagedFileNotLoadedText(QFile::decodeName(file.path.c_str()),
                                      file.above_itself, file.deepest));
  }
  for (const LeftOutOfFile& file : news.left_out) {
    LogLeftOutSceneContent(QFile::decodeName(file.path.c_str()), file.left_out);
  }
}

void Nimbrel::ClearSceneView(SceneViewer* viewer) {
  // The read is dropped first, then the picked camera, whose node belongs to the scene being
  // emptied.
  DropSceneRead(viewer);
  if (viewer == &sfmViewer_) ForgetPickedCamera();
  EmptySceneView(viewer);
}

const ResultModel* Nimbrel::ShownModel() const {
  // The combo index selects from modelList_; -1 from an empty combo, or an index past the list,
  // gives nullptr.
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
  // The fields refresh on every pick; the outline changes only for a new image, with the old one
  // removed first.
  if (image_id == pickedImage_) return;
  if (pickedImage_ >= 0) SetCameraOutline(pickedNode_.get(), false);
  pickedImage_ = image_id;
  pickedNode_ = node;
  SetCameraOutline(node, true);
}

void Nimbrel::ForgetPickedCamera() {
  SetCameraOutline(pickedNode_.get(), false);
  pickedNode_ = nullptr;
  // -1 marks that no camera is picked.
  pickedImage_ = -1;
}

// Returns early without touching the fields when there is no model, image or camera, so they keep
// their earlier values.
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
  // For image 7 and its camera 1 with params {3600, 2000, 1500, 0.01, -0.002}, the test expects
  // focal length 3600 and principal point "2000 1500".
  const PickedCameraTexts texts = PickedCameraTextsOf(picked);

  // The AT settings name the camera models the user chose from.
  const auto* models = atSettingDialog_.findChild<QComboBox*>("comboBox_4");
  ShowFieldText(sfmPanelUi_.lineEdit_path, texts.path);
  // A negative model_choice or no settings combo leaves the model field empty, as for a camera of
  // unknown model.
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

  // The photo is loaded from the path field; if it cannot be loaded, the preview keeps its earlier
  // picture.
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
  // The same eight fields UpdateSfm fills, so ClearUI empties each one of them.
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
  // A white image the size of the label replaces the preview.
  QImage blank(preview->width(), preview->height(), QImage::Format_RGB32);
  blank.fill(Qt::white);
  preview->setPixmap(QPixmap::fromImage(blank));
}

}  // namespace zephal
