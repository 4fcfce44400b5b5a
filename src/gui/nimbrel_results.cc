// Result tabs: the model selectors, the bounding-box editing, the dense
// display switches and the diagnostic match view.

#include <QDir>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QFont>
#include <QScopedValueRollback>
#include <QStandardItemModel>
#include <QTreeWidgetItem>
#include <algorithm>
#include <osg/PolygonMode>
#include <osg/StateSet>

#include "gui/core/bounding_boxes.h"
#include "gui/core/engine_input_file.h"
#include "gui/core/file_problems.h"
#include "gui/core/match_files.h"
#include "gui/core/result_model.h"
#include "gui/core/result_tabs.h"
#include "gui/core/shown_after_edit.h"
#include "gui/nimbrel.h"
#include "gui/scene_viewer.h"
#include "gui/user_dialogs.h"

namespace zephal {
namespace {

constexpr int kSfmTab = 3;
constexpr int kMvsTab = 4;
constexpr int kPhotoTab = 2;
// The range the bounding-box spin boxes start with.
constexpr double kSpinBoxLowest = -9999.99;
constexpr double kSpinBoxHighest = 9999.99;
// The engine makes at most four models; a project file that claims more
// than this is damaged.
constexpr int kMaxResultModels = kMaxBoundingBoxes;
// The texture units that the texture switch of the dense view covers.
constexpr unsigned int kTextureUnits = 4;

}  // namespace

std::array<QDoubleSpinBox*, kBoxBoundCount> Nimbrel::BoxSpinBoxes() const {
  return {sfmPanelUi_.doubleSpinBox,   sfmPanelUi_.doubleSpinBox_2,
          sfmPanelUi_.doubleSpinBox_3, sfmPanelUi_.doubleSpinBox_4,
          sfmPanelUi_.doubleSpinBox_5, sfmPanelUi_.doubleSpinBox_6};
}

void Nimbrel::SetUpPictureWidgets() {
  ui_.widget_3->SetPhotoTable(ui_.tableView);
  MatchViewData data;
  data.pairs = &matchPairs_;
  data.keypoints = &matchKeypoints_;
  data.matrices = &matchStore_;
  data.photo_paths = &matchPhotoPaths_;
  ui_.widget_4->SetMatchView(ui_.tableView_2, ui_.comboBox, data);
}

void Nimbrel::HandleTreeSelectionChanged(int nFlag) {
  if (nFlag == 0) ShowSelectedReconNow();
  const QList<QTreeWidgetItem*> selected = ui_.treeWidget->selectedItems();
  if (selected.isEmpty()) return;
  QTreeWidgetItem* item = selected.first();
  if (item->parent() != nullptr) item = item->parent();
  const int idx = ui_.treeWidget->indexOfTopLevelItem(item);
  if (idx == currentRecon_ && nFlag == 0) return;
  currentRecon_ = idx;
  // What the views still read for the selection before is no longer
  // wanted.
  DropSceneRead(&sfmViewer_);
  DropSceneRead(&mvsViewer_);

  QFont font = ui_.pushButton_product->font();
  font.setWeight(idx == 0 ? 75 : 0);
  font.setItalic(false);
  ui_.pushButton_product->setFont(font);
  UpdateProductButtons();

  ResultAvailability available;
  if (idx == 0) {
    // A new reconstruction has not run yet: the last run's progress, status
    // and time are not its own.
    if (job_ == nullptr) EmptyRunPage();
    ShowPhotoSet(-1);
    for (QWidget* widget : std::initializer_list<QWidget*>{
             ui_.pushButton_AddDir, ui_.pushButton_AddFile, ui_.checkBox,
             ui_.pushButton_Delete, ui_.pushButton_Group,
             ui_.pushButton_UnGroup, ui_.pushButton_DeleteAllGroups,
             ui_.comboBox_Add, ui_.comboBox_Del}) {
      widget->setEnabled(true);
    }
    LockPhotoTableColumns();
    sparseViewStale_ = 0;
    denseViewStale_ = 0;
  } else {
    const int r = ReconNumberOfItem(item);
    // Another reconstruction's run is not this one's.
    if (job_ == nullptr) ShowRunPageOf(r);
    ShowPhotoSet(r);
    boxList_.clear();
    bool no_box_file = false;
    QString box_error;
    // No file yet is no fault: the boxes come with the AT run.
    if (!ReadBoxFileNow(r, &boxList_, &no_box_file, &box_error) &&
        !box_error.isEmpty()) {
      dialogs_->Information(this, box_error);
    }
    available = ResultAvailabilityOfSteps(StepItemsOf(item));
    if (available.sparse) {
      sparseResultRecon_ = r;
      resultModelCount_ = available.model_count;
      sparseViewStale_ = 1;
    } else {
      sparseViewStale_ = 0;
    }
    if (available.dense) {
      denseViewStale_ = 1;
      denseResultRecon_ = r;
      resultModelCount_ = available.model_count;
      denseResultFormat_ = available.dense_format;
    } else {
      denseViewStale_ = 0;
    }
    for (QWidget* widget : std::initializer_list<QWidget*>{
             ui_.pushButton_AddDir, ui_.pushButton_AddFile, ui_.checkBox,
             ui_.pushButton_Delete}) {
      widget->setEnabled(false);
    }
    for (QWidget* widget : std::initializer_list<QWidget*>{
             ui_.pushButton_Group, ui_.pushButton_UnGroup,
             ui_.pushButton_DeleteAllGroups, ui_.comboBox_Add,
             ui_.comboBox_Del}) {
      widget->setEnabled(true);
    }
    LockPhotoTableColumns();
    const int tab = ui_.tabWidget_main->currentIndex();
    if (tab == kSfmTab || tab == kMvsTab) tabMainClicked(tab);
  }

  if (!available.sparse) {
    ClearSceneView(&sfmViewer_);
    EmptyAtPanel();
  }
  sfmPanelUi_.comboBox->setEnabled(available.sparse);
  for (QDoubleSpinBox* box : BoxSpinBoxes()) box->setEnabled(available.sparse);
  if (!available.dense) ClearSceneView(&mvsViewer_);
  ClearUI();
}

void Nimbrel::EmptyAtPanel() {
  modelList_.clear();
  // An empty selector selects nothing (sfmcomboBoxSelected ignores -1).
  sfmPanelUi_.comboBox->clear();
  boxLoading_ = 1;
  for (QDoubleSpinBox* spin_box : BoxSpinBoxes()) {
    spin_box->setRange(kSpinBoxLowest, kSpinBoxHighest);
    spin_box->setValue(0);
  }
  boxLoading_ = 0;
}

void Nimbrel::EmptyResultPanels() {
  EmptyAtPanel();
  boxList_.clear();
  mvsPanelUi_.comboBox->clear();
  sparseResultRecon_ = -1;
  denseResultRecon_ = -1;
  resultModelCount_ = 0;
  denseResultFormat_ = -1;
  sparseViewStale_ = 0;
  denseViewStale_ = 0;
}

void Nimbrel::EmptyRunPage() {
  ui_.progressBar->setValue(0);
  ui_.label_info->clear();
  ui_.label_time->clear();
}

void Nimbrel::KeepRunPageOfJob() {
  const QTreeWidgetItem* item = JobReconItem();
  if (item == nullptr) return;
  RunPage& page = runPages_[ReconNumberOfItem(item)];
  page.progress = ui_.progressBar->value();
  page.status = ui_.label_info->text();
  page.time = ui_.label_time->text();
}

void Nimbrel::ShowRunPageOf(int recon_number) {
  const auto page = runPages_.find(recon_number);
  if (page == runPages_.end()) {
    EmptyRunPage();
    return;
  }
  ui_.progressBar->setValue(page->second.progress);
  ui_.label_info->setText(page->second.status);
  ui_.label_time->setText(page->second.time);
}

void Nimbrel::ShowPhotoSet(int recon_number) {
  matchModel_->removeRows(0, matchModel_->rowCount());
  // A photo set that cannot be read shows as none rather than leaving the
  // previous selection's photographs under this one. A reconstruction's
  // is named, as its damaged box file is; the project's is at its open.
  QString error;
  if (!ReadEngineInputFile(recon_number, &error)) {
    photoModel_->removeRows(0, photoModel_->rowCount());
    if (recon_number >= 0 && !error.isEmpty()) {
      TellAndLog(error + QString::fromUtf8("。") +
                 QString::fromUtf8(kPhotoSetNotReadSentence));
    }
  }
  RebuildGroups();
}

void Nimbrel::tabMainClicked(int index) {
  if (index == kSfmTab || index == kMvsTab) {
    ui_.tabWidget_down->setVisible(false);
  } else if (index == 0 || index == 1) {
    ui_.tabWidget_down->setVisible(true);
    ui_.tabWidget_down->setCurrentIndex(0);
  } else if (index == kPhotoTab) {
    ui_.tabWidget_down->setVisible(true);
    ui_.tabWidget_down->setCurrentIndex(1);
    if (photoModel_->rowCount() > 0) ui_.tableView->selectRow(0);
    return;
  }

  if (index == kSfmTab && sparseViewStale_ != 0) {
    sparseViewStale_ = 0;
    if (currentRecon_ > 0) LoadSparseResults();
  }
  if (index == kMvsTab && denseViewStale_ != 0) {
    QComboBox* products = mvsPanelUi_.comboBox;
    products->clear();
    // The first item loads its product (mvscomboBoxSelected).
    for (int i = 0; i < std::min(resultModelCount_, kMaxResultModels); ++i) {
      products->addItem(QStringLiteral("%1").arg(i + 1));
    }
  }
}

void Nimbrel::LoadSparseResults() {
  const QString folder = ProjectFolder();
  // The steps say the run made its models: a file of them that cannot be
  // read is named, not shown as an empty view. The scene is read off the
  // window's thread; the files of the models that cannot be read are
  // named with it, in one message, once its read ended (SfmSceneRead).
  LoadSfmScene(&sfmViewer_, SfmSceneFilePath(folder, sparseResultRecon_), 1);
  QStringList unread;
  QString reason;
  modelList_.clear();
  QComboBox* models = sfmPanelUi_.comboBox;
  models->clear();
  for (int i = 0; i < std::min(resultModelCount_, kMaxResultModels); ++i) {
    modelList_.emplace_back();
    const QString cameras = CamerasFilePath(folder, sparseResultRecon_, i);
    if (!ReadCamerasFile(cameras, &modelList_.back(), &reason)) {
      unread << ReadFailedText(cameras, reason);
    }
    const QString images = ImagesFilePath(folder, sparseResultRecon_, i);
    if (!ReadImagesFile(images, &modelList_.back(), &reason)) {
      unread << ReadFailedText(images, reason);
    }
    // The first item loads its box (sfmcomboBoxSelected).
    models->addItem(QStringLiteral("%1").arg(i + 1));
  }
  sparseUnread_ = unread;
}

void Nimbrel::sfmcomboBoxSelected(int index) {
  if (index >= 0) ShowBoxOfModel(index);
}

void Nimbrel::ShowBoxOfModel(int index) {
  // A model without a box shows the spin boxes as a window without results
  // does: there is no bound to edit, and an edit is refused by the file.
  const BoundingBox box =
      index >= 0 && index < static_cast<int>(boxList_.size())
          ? boxList_[static_cast<size_t>(index)]
          : BoundingBox{};
  const auto spin_boxes = BoxSpinBoxes();
  const QScopedValueRollback<int> loading(boxLoading_, 1);
  // Limits left by edits of another model would clip this box's values.
  for (QDoubleSpinBox* spin_box : spin_boxes) {
    spin_box->setRange(kSpinBoxLowest, kSpinBoxHighest);
  }
  for (int b = 0; b < kBoxBoundCount; ++b) {
    spin_boxes[b]->setValue(box[static_cast<size_t>(b)]);
  }
  // Then the limits that keep each minimum below its maximum, where the box
  // allows them without moving a value.
  for (int b = 0; b < kBoxBoundCount; b += 2) {
    QDoubleSpinBox* lowest = spin_boxes[b];
    QDoubleSpinBox* highest = spin_boxes[b + 1];
    if (lowest->value() + kBoxBoundGap > highest->value()) continue;
    highest->setMinimum(PartnerLimitOf(b, lowest->value()).value);
    lowest->setMaximum(PartnerLimitOf(b + 1, highest->value()).value);
  }
}

bool Nimbrel::ReadBoxFileNow(int recon_number, std::vector<BoundingBox>* boxes,
                             bool* missing, QString* error) {
  const QString path = BoxFilePath(ProjectFolder(), recon_number);
  boxes->clear();
  QByteArray bytes;
  if (!ReadShownFile(path, &bytes, missing, error)) {
    if (*missing) error->clear();
    return false;
  }
  if (!ParseBoxFileOf(path, bytes, boxes, error)) {
    seenFiles_[path] = SeenFile::Unreadable();
    return false;
  }
  return true;
}

void Nimbrel::UpdateBoxBound(int bound, double value) {
  if (currentRecon_ <= 0) return;
  // While a box is copied into the spin boxes, their values (rounded to the
  // shown decimals, clipped to their range) are not the user's: the box
  // keeps its own.
  if (boxLoading_ != 0) return;
  const int index = sfmPanelUi_.comboBox->currentIndex();
  if (index < 0) return;
  // A deleted reconstruction's box file may outlive it (another user's
  // file in a shared folder): no bound goes into it.
  if (ShownReconGone(sparseResultRecon_, QString())) return;
  // The bound goes into the box of the file as it is now, which is what the
  // dense run reads: the other boxes and bounds are the file's. A file that
  // is missing or cannot be read refuses the bound with its name, and once
  // it reads again the next bound is saved.
  const QString box_file = BoxFilePath(ProjectFolder(), sparseResultRecon_);
  const int model_count = static_cast<int>(modelList_.size());
  FileChange<std::vector<BoundingBox>> edit;
  edit.parse = ParseOfExistingFile<std::vector<BoundingBox>>(ParseBoxFile);
  edit.apply = [&](std::vector<BoundingBox>* boxes, QString* why) {
    return SetBoxBound(index, bound, value, boxes, why);
  };
  // A box the file holds beyond the models on show stays.
  edit.text = [model_count](const std::vector<BoundingBox>& boxes) {
    return BoxFileText(boxes,
                       std::max(model_count, static_cast<int>(boxes.size())));
  };
  ChangedStates<std::vector<BoundingBox>> states;
  const FileEditReport report = EditShownFile(
      box_file, StepOfChange(edit, &states), QString(), /*by_user=*/true);
  // A bound that was not saved is not shown as entered.
  FileView<std::vector<BoundingBox>> boxes;
  boxes.show = [this](const std::vector<BoundingBox>& shown) {
    ShowBoxes(shown);
  };
  boxes.show_file_now = [this] {
    std::vector<BoundingBox> now;
    bool missing = false;
    QString ignored;
    if (ReadBoxFileNow(sparseResultRecon_, &now, &missing, &ignored) ||
        missing) {
      ShowBoxes(now);
    } else {
      ShowBoxes(boxList_);
    }
  };
  boxes.show_as_before = [this] { ShowBoxes(boxList_); };
  ShowAfterEdit(report, states, boxes);
  LoadSfmScene(&sfmViewer_, QString(), 0);
}

void Nimbrel::ShowBoxes(const std::vector<BoundingBox>& boxes) {
  boxList_ = boxes;
  ShowBoxOfModel(sfmPanelUi_.comboBox->currentIndex());
}

void Nimbrel::mvscomboBoxSelected(int index) {
  if (index < 0) return;
  denseViewStale_ = 0;
  LoadMvsScene(&mvsViewer_,
               DenseProductFilePath(ProjectFolder(), denseResultRecon_, index,
                                    denseResultFormat_));
}

void Nimbrel::openfolderoutput() {
  if (projectFilePath_.isEmpty()) return;
  // Handed a path that is no folder, the desktop's file manager opens
  // another one, or says nothing.
  const QString problem = DenseOutputFolderProblem(ProjectFolder());
  if (!problem.isEmpty()) {
    dialogs_->Information(this, problem);
    return;
  }
  dialogs_->OpenWithDesktop(DenseOutputFolder(ProjectFolder()));
}

void Nimbrel::texturecheckbox(int) {
  osg::StateSet* state = mvsViewer_.viewer->getCamera()->getOrCreateStateSet();
  const osg::StateAttribute::GLModeValue mode =
      mvsPanelUi_.checkBox->isChecked()
          ? osg::StateAttribute::ON | osg::StateAttribute::INHERIT
          : osg::StateAttribute::OFF | osg::StateAttribute::OVERRIDE;
  for (unsigned int unit = 0; unit < kTextureUnits; ++unit) {
    state->setTextureMode(unit, GL_TEXTURE_2D, mode);
  }
  RenderSceneFrame(&mvsViewer_);
}

void Nimbrel::margincheckbox(int) {
  osg::StateSet* state = mvsViewer_.viewer->getCamera()->getOrCreateStateSet();
  auto* polygon_mode = dynamic_cast<osg::PolygonMode*>(
      state->getAttribute(osg::StateAttribute::POLYGONMODE));
  if (polygon_mode == nullptr) {
    polygon_mode = new osg::PolygonMode;
    state->setAttribute(polygon_mode, osg::StateAttribute::OFF);
  }
  polygon_mode->setMode(osg::PolygonMode::FRONT_AND_BACK,
                        mvsPanelUi_.checkBox_2->isChecked()
                            ? osg::PolygonMode::LINE
                            : osg::PolygonMode::FILL);
  RenderSceneFrame(&mvsViewer_);
}

void Nimbrel::DisplayMatch() {
  // Nothing is shown before a reconstruction with AT results was selected.
  if (sparseResultRecon_ < 0) return;
  const QString folder = QFileInfo(ProjectFolder()).absoluteFilePath();
  const int r = sparseResultRecon_;
  // The keypoints first: the match list is checked against them.
  ReadKeypointFile(KeypointPath(folder, r), &matchKeypoints_);
  if (ReadMatchedResultFile(MatchedResultPath(folder, r), matchKeypoints_,
                            &matchPairs_)) {
    matchModel_->setRowCount(static_cast<int>(matchPairs_.size()));
    for (size_t i = 0; i < matchPairs_.size(); ++i) {
      const MatchPair& pair = matchPairs_[i];
      const int row = static_cast<int>(i);
      matchModel_->setItem(
          row, 0, new QStandardItem(QString::number(pair.first_image)));
      matchModel_->setItem(
          row, 1, new QStandardItem(QString::number(pair.second_image)));
      matchModel_->setItem(
          row, 2, new QStandardItem(QString::number(pair.matches.size())));
    }
  }
  ReadFundamentalFile(FundamentalPath(folder, r),
                      static_cast<int>(matchKeypoints_.size()), &matchStore_);

  // The pair numbers are image indices: the run's extract result maps them
  // to its photographs, which its own engine input file lists.
  std::vector<int> photo_indices;
  const bool have_indices =
      ReadExtractResultFile(ExtractResultPath(folder, r), &photo_indices);
  std::vector<PhotoRow> rows;
  std::vector<QString> photo_paths;
  if (zephal::ReadEngineInputFile(EngineInputFilePath(folder, r), &rows)) {
    for (const PhotoRow& row : rows) photo_paths.push_back(row[kPhotoPath]);
  } else {
    for (int row = 0; row < photoModel_->rowCount(); ++row) {
      photo_paths.push_back(
          photoModel_->index(row, kPhotoPath).data().toString());
    }
  }
  matchPhotoPaths_ =
      PhotoPathsOfImages(have_indices ? &photo_indices : nullptr, photo_paths);

  if (matchModel_->rowCount() > 0) {
    // Selecting anew refills the match box even when row 0 was selected.
    ui_.tableView_2->clearSelection();
    ui_.tableView_2->selectRow(0);
  }
  ui_.widget_4->update();
}

void Nimbrel::tableViewSelected2(const QItemSelection& q1,
                                 const QItemSelection&) {
  QComboBox* matches = ui_.comboBox;
  matches->clear();
  const QModelIndexList indexes = q1.indexes();
  if (indexes.isEmpty()) return;
  const int r = indexes.first().row();
  if (r < 0) return;
  QStringList items;
  if (r < static_cast<int>(matchPairs_.size())) {
    for (const std::pair<int, int>& match :
         matchPairs_[static_cast<size_t>(r)].matches) {
      items << QStringLiteral("%1 %2").arg(match.first).arg(match.second);
    }
  }
  // The empty last item stands for all matches.
  items << QString();
  matches->addItems(items);
  ui_.widget_4->update();
}

}  // namespace zephal
