#ifndef ZEPHAL_GUI_NIMBREL_JOB_TEST_FIXTURE_H_
#define ZEPHAL_GUI_NIMBREL_JOB_TEST_FIXTURE_H_

// A main window with a project open, a program folder of its own and
// answered dialogs, for the tests of engine and dense runs. Friend of the
// window and of its job: drives the job poll by hand and reads the job
// state.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTabBar>
#include <QTreeWidget>
#include <boost/filesystem.hpp>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/status_protocol.h"
#include "gui/core/engine_input_file.h"
#include "gui/core/project_file.h"
#include "gui/fake_user_dialogs.h"
#include "gui/nimbrel.h"
#include "gui/nimbrel_setup_test_fixture.h"
#include "gui/scene_view_test_fixture.h"
#include "util/temp_folder_test_fixture.h"

namespace zephal {

class NimbrelJobTest : public TempFolderTest {
 protected:
  // Each window gets queue names of its own, so tests never touch the
  // fixed queues of engine runs elsewhere on the machine.
  virtual StatusQueueNames QueueNames() {
    static int windows = 0;
    const std::string stem = "zephal_gui_test_" + std::to_string(getpid()) +
                             "_" + std::to_string(++windows);
    StatusQueueNames names;
    names.status = stem + "_receive";
    names.stop = stem + "_send";
    return names;
  }

  void SetUp() override {
    TempFolderTest::SetUp();
    boost::filesystem::create_directories(Path("bin"));
    boost::filesystem::create_directories(Path("home"));
    names_ = QueueNames();
    MakeWindow(5000);
  }

  void TearDown() override {
    window_.reset();
    RemoveStatusQueues(names_);
    if (names_.status != kStatusQueueName) {
      unlink(StatusQueuesLock::LockFilePath(names_).c_str());
    }
    TempFolderTest::TearDown();
  }

  // Every entry of the project folder with its contents ("" for what is
  // not a regular file).
  std::map<std::string, std::string> FolderContents() {
    std::map<std::string, std::string> contents;
    for (boost::filesystem::directory_iterator it(Path("p")), end; it != end;
         ++it) {
      const bool file = boost::filesystem::is_regular_file(
          boost::filesystem::symlink_status(it->path()));
      contents[it->path().filename().string()] =
          file ? Contents(it->path().string()) : std::string();
    }
    return contents;
  }

  void MakeWindow(int stop_wait_ms) {
    window_.reset();
    NimbrelSetup setup = TestNimbrelSetup(folder_, &dialogs_);
    setup.job_queues = names_;
    setup.lock_job_queues = lock_job_queues_;
    setup.job_stop_wait_ms = stop_wait_ms;
    setup.job_poll_interval_ms = job_poll_interval_ms_;
    setup.edit_file = [this](const QString& path, const EditStepOf& step,
                             const SeenFile* seen,
                             const FileEditOptions& options) {
      return edit_file_ ? edit_file_(path, step, seen, options)
                        : EditFile(path, step, seen, options);
    };
    window_ = std::make_unique<Nimbrel>(setup);
  }

  // A project "p" with `photos` photographs in 工程.xml and the given
  // reconstructions (number and steps), opened in the window.
  void OpenProject(int photos, const std::vector<ProjectTreeEntry>& recons,
                   std::vector<PhotoRow> rows = {}) {
    boost::filesystem::create_directories(Path("p"));
    for (int i = static_cast<int>(rows.size()); i < photos; ++i) {
      PhotoRow row;
      row[kPhotoName] = QString("photo%1.jpg").arg(i);
      row[kPhotoWidth] = "640";
      row[kPhotoHeight] = "480";
      row[kPhotoPriorFocal] = "500";
      row[kPhotoUserFocal] = "0.00";
      row[kPhotoGroup] = QString::fromUtf8("未分组");
      row[kPhotoPath] =
          QString::fromStdString(Path("photo")) + QString("%1.jpg").arg(i);
      rows.push_back(row);
    }
    ASSERT_TRUE(WriteEngineInputFile(ProjectFile("工程.xml"), rows));
    std::vector<ProjectTreeEntry> tree(1);
    tree.insert(tree.end(), recons.begin(), recons.end());
    ASSERT_TRUE(WriteProjectFile(ProjectFile("工程.prj"), tree));
    window_->OpenProjectFile(ProjectFile("工程.prj"));
    ASSERT_EQ(window_->projectFilePath_, ProjectFile("工程.prj"));
  }

  // Opens the project "p" again, as the user would from the menu.
  void ReopenProject() { window_->OpenProjectFile(ProjectFile("工程.prj")); }

  QString ProjectFile(const std::string& name) {
    return QString::fromStdString(Path("p/" + name));
  }

  // The program `name` of the program folder, following `steps` (see
  // fake_engine_main.cc) on this window's queues.
  void InstallFakeProgram(const std::string& name,
                          const std::vector<std::string>& steps) {
    boost::filesystem::copy_file(
        ZEPHAL_FAKE_ENGINE, Path("bin/" + name),
        boost::filesystem::copy_option::overwrite_if_exists);
    std::string scenario = "queues " + names_.status + " " + names_.stop + "\n";
    for (const std::string& step : steps) scenario += step + "\n";
    Write("bin/" + name + ".scenario", scenario);
  }

  // What the program started last received, argv[0] first.
  std::vector<std::string> ProgramArguments(const std::string& name) {
    std::vector<std::string> arguments;
    std::istringstream lines(Contents(Path("bin/" + name + ".args")));
    std::string line;
    while (std::getline(lines, line)) arguments.push_back(line);
    return arguments;
  }

  // Accepts the settings dialog after `choose` set its combo boxes.
  void AcceptDialog(std::function<void(QDialog*)> choose = nullptr) {
    dialogs_.on_run = [choose](QDialog* dialog) {
      if (choose) choose(dialog);
      dialog->findChild<QDialogButtonBox*>("buttonBox")
          ->button(QDialogButtonBox::Ok)
          ->click();
      return dialog->result();
    };
  }

  // Sets a combo box of the dialog as a user would.
  static void Choose(QDialog* dialog, const char* name, int index) {
    dialog->findChild<QComboBox*>(name)->setCurrentIndex(index);
  }

  // Waits until `count` records wait on the status queue (the program has
  // sent them), at most a minute.
  void WaitForRecords(size_t count) {
    std::unique_ptr<StatusQueues> queues = StatusQueues::Open(names_);
    ASSERT_NE(queues, nullptr);
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (queues->NumWaitingStatus() < count) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline);
      std::this_thread::yield();
    }
  }

  // Waits until the running program has ended, without polling the job.
  void WaitForProgramEnd() {
    if (EngineJob* job = Job(); job != nullptr && job->process_ != nullptr) {
      job->process_->Wait(-1);
    }
  }

  pid_t ProgramId() {
    EngineJob* job = Job();
    return job != nullptr && job->process_ != nullptr ? job->process_->Id()
                                                      : -1;
  }

  // Takes the running program away from the job, so that the window can
  // go as a killed one does, leaving the program running.
  std::unique_ptr<ChildProcess> TakeProgram() {
    EngineJob* job = Job();
    return job != nullptr ? std::move(job->process_) : nullptr;
  }

  bool QueuesExist() { return StatusQueues::Open(names_) != nullptr; }

  // The window's running job; null while none runs.
  EngineJob* Job() { return window_->job_.get(); }
  void Poll() {
    if (EngineJob* job = Job()) job->Poll();
  }
  void ProductSFM() { window_->ProductSFM(); }
  void ProductMVS() { window_->ProductMVS(); }
  void CancelProduct() { window_->CancelProduct(); }
  // 删除重建 from the context menu of `item`.
  void DeleteReconOf(QTreeWidgetItem* item) {
    window_->contextItem_ = item;
    window_->DeleteRecon();
  }
  bool JobRunning() { return Job() != nullptr; }
  bool TimerActive() { return Job() != nullptr && Job()->timer_.isActive(); }
  int CurrentRecon() { return window_->currentRecon_; }

  QTreeWidget* Tree() { return window_->ui_.treeWidget; }
  QListWidget* LogPane() { return window_->ui_.listWidget; }
  void AddLogLine(const std::string& line) {
    window_->AddLogLine(QString::fromStdString(line));
  }
  std::string Info() { return window_->ui_.label_info->text().toStdString(); }
  int Progress() { return window_->ui_.progressBar->value(); }
  // An edit of 工程.prj that changes nothing of it.
  FileEditResult EditProjectFileUnchanged() {
    return window_->EditProjectFile(
        [](std::vector<ProjectTreeEntry>*, QString*) { return true; });
  }
  std::string ElapsedText() {
    return window_->ui_.label_time->text().toStdString();
  }
  std::string LastLogLine() {
    QListWidget* log = window_->ui_.listWidget;
    return log->count() == 0
               ? std::string()
               : log->item(log->count() - 1)->text().toStdString();
  }

  // The lines of the log pane after the last one equal to `line`.
  std::vector<std::string> LogLinesAfter(const std::string& line) {
    QListWidget* log = window_->ui_.listWidget;
    std::vector<std::string> lines;
    for (int i = 0; i < log->count(); ++i) {
      const std::string text = log->item(i)->text().toStdString();
      if (text == line) {
        lines.clear();
      } else {
        lines.push_back(text);
      }
    }
    return lines;
  }

  // The texts and statuses of the step items of top-level item `index`.
  std::vector<std::string> StepTexts(int index) {
    std::vector<std::string> texts;
    QTreeWidgetItem* item = Tree()->topLevelItem(index);
    for (int i = 0; item != nullptr && i < item->childCount(); ++i) {
      texts.push_back(item->child(i)->text(0).toStdString());
    }
    return texts;
  }

  // The step items of reconstruction `number` as the project file holds
  // them.
  std::vector<std::string> SavedStepTexts(int number) {
    std::vector<ProjectTreeEntry> entries;
    QString error;
    if (!ReadProjectFile(ProjectFile("工程.prj"), &entries, &error)) return {};
    for (const ProjectTreeEntry& entry : entries) {
      if (entry.number != number || number == 0) continue;
      std::vector<std::string> texts;
      for (size_t i = 0; i < entry.steps.size(); ++i) {
        texts.push_back(
            MakeStepItem(static_cast<int>(i) + 1, entry.steps[i].values)
                .text.toStdString());
      }
      return texts;
    }
    return {};
  }

  // The models the AT result tab shows for top-level item `index`; the
  // first tab is shown again after.
  size_t ShownModels(int index) {
    Tree()->setCurrentItem(Tree()->topLevelItem(index));
    window_->ui_.tabWidget_main->setCurrentIndex(3);
    window_->tabMainClicked(3);
    // The models' files that cannot be read are told with the scene's.
    EXPECT_TRUE(WaitForSceneReads(window_.get()));
    const size_t models = window_->modelList_.size();
    window_->ui_.tabWidget_main->setCurrentIndex(0);
    window_->tabMainClicked(0);
    return models;
  }

  // Which of the controls a job locks are enabled, by name.
  std::map<std::string, bool> LockableControls() {
    const Ui::NimbrelClass& ui = window_->ui_;
    return {{"pushButton_product", ui.pushButton_product->isEnabled()},
            {"pushButton_cancel", ui.pushButton_cancel->isEnabled()},
            {"tabWidget_main tabs", ui.tabWidget_main->tabBar()->isEnabled()},
            {"tabWidget_left tabs", ui.tabWidget_left->tabBar()->isEnabled()},
            {"tabWidget_down", ui.tabWidget_down->isEnabled()},
            {"treeWidget", ui.treeWidget->isEnabled()},
            {"mainToolBar", ui.mainToolBar->isEnabled()},
            {"actionNewMenu", ui.actionNewMenu->isEnabled()},
            {"actionOpenMenu", ui.actionOpenMenu->isEnabled()},
            {"actionCloseMenu", ui.actionCloseMenu->isEnabled()}};
  }

  // The controls as an idle window with a project shows them.
  static std::map<std::string, bool> Unlocked() {
    return {{"pushButton_product", true},  {"pushButton_cancel", false},
            {"tabWidget_main tabs", true}, {"tabWidget_left tabs", true},
            {"tabWidget_down", true},      {"treeWidget", true},
            {"mainToolBar", true},         {"actionNewMenu", true},
            {"actionOpenMenu", true},      {"actionCloseMenu", true}};
  }

  static std::map<std::string, bool> Locked() {
    std::map<std::string, bool> locked;
    for (const auto& control : Unlocked()) locked[control.first] = false;
    locked["pushButton_cancel"] = true;
    return locked;
  }

  StatusQueueNames names_;
  bool lock_job_queues_ = true;
  // How often the window's timer polls a job; it fires only while an event
  // loop runs (the tests poll by hand otherwise).
  int job_poll_interval_ms_ = 1000;
  // Where set, makes the window's edits (on the edit's thread); null:
  // EditFile.
  EditFileFunction edit_file_;
  FakeUserDialogs dialogs_;
  std::unique_ptr<Nimbrel> window_;
};

// A reconstruction of the project tree with its steps.
inline ProjectTreeEntry Recon(int number,
                              const std::vector<StepValues>& steps) {
  ProjectTreeEntry entry;
  entry.number = number;
  for (size_t i = 0; i < steps.size(); ++i) {
    entry.steps.push_back(MakeStepItem(static_cast<int>(i) + 1, steps[i]));
  }
  return entry;
}

// Step values: status first, then the level's own values.
inline const StepValues kFeaturesDone = {kStepDone, 1, 7, 0, 0, 0, 0};
inline const StepValues kAdjustmentFailed = {kStepFailed, 0, 0, 0, 0, 0, 0};
inline const StepValues kAdjustmentDone2 = {kStepDone, 0, 0, 2, 0, 0, 0};
inline const StepValues kDenseDone = {kStepDone, 0, 0, 0, 0, 0, 0};

}  // namespace zephal

#endif  // ZEPHAL_GUI_NIMBREL_JOB_TEST_FIXTURE_H_
