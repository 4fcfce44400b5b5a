#ifndef ZEPHAL_GUI_NIMBREL_RESULTS_TEST_FIXTURE_H_
#define ZEPHAL_GUI_NIMBREL_RESULTS_TEST_FIXTURE_H_

// A main window on a project with reconstructions and their AT results,
// for the tests of the result tabs and of what the window shows after an
// edit.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QListWidget>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTreeWidget>
#include <boost/filesystem.hpp>
#include <memory>
#include <string>
#include <vector>

#include "gui/core/engine_input_file.h"
#include "gui/core/file_edit.h"
#include "gui/core/project_file.h"
#include "gui/fake_user_dialogs.h"
#include "gui/nimbrel.h"
#include "gui/nimbrel_setup_test_fixture.h"
#include "gui/scene_view_test_fixture.h"
#include "util/temp_folder_test_fixture.h"

namespace zephal {

// A step item with its status and, for the AT step, the number of models;
// for the fourth step, the output format.
inline StepItem ResultStep(int level, int status, int value = 0) {
  StepItem step;
  step.values[kStatusValue] = status;
  if (level == 2) step.values[kReconCountValue] = value;
  if (level == 4) step.values[kOutputValue] = value;
  return step;
}

// Friend of the window: reaches the result state that the slots change.
// Its edits read nothing while `edits_read_nothing_` is set, as an edit
// that waited in vain for the file's lock does.
class NimbrelResultsTest : public TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    boost::filesystem::create_directories(folder_ / "home");
    boost::filesystem::create_directories(folder_ / "proj");
    MakeWindow();
  }

  // A new window in place of the one there is.
  void MakeWindow() {
    window_.reset();
    NimbrelSetup setup =
        TestNimbrelSetup(folder_, &dialogs_, /*diagnostic_mode=*/true);
    setup.edit_file = [this](const QString& path, const EditStepOf& step,
                             const SeenFile* seen,
                             const FileEditOptions& options) {
      if (edit_file_) return edit_file_(path, step, seen, options);
      if (!edits_read_nothing_) return EditFile(path, step, seen, options);
      FileEditReport report;
      report.result = FileEditResult::kNotSaved;
      report.save.error = "another program keeps it locked (flock)";
      report.was_there = true;
      return report;
    };
    setup.edit_wait_shown_after_ms = edit_wait_shown_after_ms_;
    setup.read_scene = read_scene_;
    setup.steady_clock = steady_clock_;
    window_ = std::make_unique<Nimbrel>(setup);
  }

  std::string Project(const std::string& name) { return "proj/" + name; }
  QString ProjectQPath(const std::string& name) {
    return QString::fromStdString(Path(Project(name)));
  }

  // Writes 工程.prj with the photo root and the reconstructions, an engine
  // input file for each and the files of the models their steps name
  // (an empty scene, empty lists), then opens the project.
  void OpenProject(const std::vector<ProjectTreeEntry>& recons) {
    std::vector<ProjectTreeEntry> tree(1);
    tree.insert(tree.end(), recons.begin(), recons.end());
    ASSERT_TRUE(WriteProjectFile(ProjectQPath("工程.prj"), tree));
    WritePhotos(-1, {"a.png", "b.png"});
    for (const ProjectTreeEntry& entry : recons) {
      WritePhotos(entry.number, {"a.png", "b.png", "c.png", "d.png"});
      const std::string r = std::to_string(entry.number);
      ASSERT_TRUE(WriteCameraSquares(Path(Project("sfm" + r + ".osgb")), {}));
      const int models =
          entry.steps.size() < 2 ? 0 : entry.steps[1].values[kReconCountValue];
      for (int k = 0; k < models; ++k) {
        const std::string model = r + "_" + std::to_string(k) + ".txt";
        Write(Project("Cameras" + model), "");
        Write(Project("Images" + model), "");
      }
    }
    window_->OpenProjectFile(ProjectQPath("工程.prj"));
    ASSERT_EQ(window_->projectFilePath_, ProjectQPath("工程.prj"));
  }

  // The engine input file of reconstruction `number` (negative: 工程.xml)
  // with the photographs `names` of the project folder in `group`.
  void WritePhotos(int number, const std::vector<std::string>& names,
                   const char* group = "未分组") {
    std::vector<PhotoRow> rows;
    for (const std::string& name : names) {
      PhotoRow row;
      row[kPhotoName] = QString::fromStdString(name);
      row[kPhotoPath] = ProjectQPath(name);
      row[kPhotoGroup] = QString::fromUtf8(group);
      rows.push_back(row);
    }
    ASSERT_TRUE(WriteEngineInputFile(
        EngineInputFilePath(QString::fromStdString(Path("proj")), number),
        rows));
  }

  // Selects the reconstruction of the tree's item `top_level_index`; the
  // views' reads that this starts are waited for.
  void Select(int top_level_index) {
    QTreeWidget* tree = window_->ui_.treeWidget;
    tree->setCurrentItem(tree->topLevelItem(top_level_index));
    EXPECT_TRUE(WaitForSceneReads(window_.get()));
  }
  // Shows tab `index` as a click on it does; the views' reads that this
  // starts are waited for.
  void ClickTab(int index) {
    window_->ui_.tabWidget_main->setCurrentIndex(index);
    window_->tabMainClicked(index);
    EXPECT_TRUE(WaitForSceneReads(window_.get()));
  }

  static QStringList Items(const QComboBox* box) {
    QStringList items;
    for (int i = 0; i < box->count(); ++i) items << box->itemText(i);
    return items;
  }

  Ui::NimbrelClass& Ui() { return window_->ui_; }
  std::vector<ResultModel>& Models() { return window_->modelList_; }
  std::vector<BoundingBox>& Boxes() { return window_->boxList_; }
  int SparseStale() { return window_->sparseViewStale_; }
  int DenseStale() { return window_->denseViewStale_; }
  int DenseFormat() { return window_->denseResultFormat_; }
  QStandardItemModel* PhotoTable() { return window_->photoModel_; }
  QStandardItemModel* MatchTable() { return window_->matchModel_; }
  void OpenFolderOutput() { window_->openfolderoutput(); }
  void CloseProject() { window_->CloseProject(); }
  void DisplayMatch() { window_->DisplayMatch(); }
  const std::vector<FeatureKeypoints>& MatchKeypoints() {
    return window_->matchKeypoints_;
  }
  const FundamentalStore& MatchStore() { return window_->matchStore_; }
  const std::vector<QString>& MatchPhotoPaths() {
    return window_->matchPhotoPaths_;
  }
  Ui::QWidget_2& MvsPanel() { return window_->mvsPanelUi_; }
  osg::StateSet* MvsCameraState() {
    return window_->mvsViewer_.viewer->getCamera()->getOrCreateStateSet();
  }
  QComboBox* ModelSelector() { return window_->sfmPanelUi_.comboBox; }
  QComboBox* ProductSelector() { return window_->mvsPanelUi_.comboBox; }
  bool DenseSceneShown() { return window_->mvsViewer_.scene.valid(); }
  std::string LastLogLine() {
    const int count = window_->ui_.listWidget->count();
    return count == 0
               ? std::string()
               : window_->ui_.listWidget->item(count - 1)->text().toStdString();
  }
  QDoubleSpinBox* Spin(int bound) { return window_->BoxSpinBoxes()[bound]; }

  FakeUserDialogs dialogs_;
  bool edits_read_nothing_ = false;
  // Where set, makes the window's edits (on the edit's thread) in place of
  // the above.
  EditFileFunction edit_file_;
  int edit_wait_shown_after_ms_ = 500;
  // The window's scene reads and clock, for a fixture that sets them
  // before SetUp; null: the window's own.
  SceneReadFunction read_scene_;
  TickClock steady_clock_;
  std::unique_ptr<Nimbrel> window_;
};

}  // namespace zephal

#endif  // ZEPHAL_GUI_NIMBREL_RESULTS_TEST_FIXTURE_H_
