// The window while an edit of a file waits for another editor: it answers
// (its timers fire), a long wait shows a dialog whose cancel ends the edit
// with words and nothing written, a close cancels the edit and closes the
// window once it has ended, and no second edit starts inside the wait, nor
// does a running job's record that would edit a file.
// The edits are the tests' own, made on the edit's thread, which wait until
// the test lets them go on.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "gui/core/file_edit.h"
#include "gui/core/file_edit_wait.h"
#include "gui/nimbrel_job_test_fixture.h"
#include "gui/nimbrel_results_test_fixture.h"

namespace zephal {

// An edit that waits, on the edit's thread, until the test lets it go on
// (then EditFile makes it) or the window cancels it; a minute at most, a
// bound against a hang, after which it saves nothing.
class HeldEdit {
 public:
  EditFileFunction Function() {
    return [this](const QString& path, const EditStepOf& step,
                  const SeenFile* seen, const FileEditOptions& options) {
      {
        std::unique_lock<std::mutex> lock(mutex_);
        ++begun_;
        changed_.notify_all();
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (!let_go_ && !(options.cancelled && options.cancelled()) &&
               std::chrono::steady_clock::now() < deadline) {
          changed_.wait_for(lock, std::chrono::milliseconds(5));
        }
        saw_cancel_ = options.cancelled && options.cancelled();
        if (!let_go_ || saw_cancel_) {
          FileEditReport report;
          report.result = FileEditResult::kNotSaved;
          report.was_there = true;
          report.cancelled = saw_cancel_;
          report.save.error =
              saw_cancel_ ? EditCancelledText() : QString("held for good");
          return report;
        }
      }
      return EditFile(path, step, seen, options);
    };
  }

  // Waits until `count` edits have begun, a minute at most.
  bool WaitBegun(int count) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::minutes(1),
                             [&] { return begun_ >= count; });
  }
  void LetGo() {
    std::lock_guard<std::mutex> lock(mutex_);
    let_go_ = true;
    changed_.notify_all();
  }
  int begun() {
    std::lock_guard<std::mutex> lock(mutex_);
    return begun_;
  }
  bool saw_cancel() {
    std::lock_guard<std::mutex> lock(mutex_);
    return saw_cancel_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int begun_ = 0;
  bool let_go_ = false;
  bool saw_cancel_ = false;
};

// Friend of the window, on the window of the result tabs' tests.
class NimbrelEditWaitTest : public NimbrelResultsTest {
 protected:
  void SetUp() override {
    NimbrelResultsTest::SetUp();
    OpenOneRecon();
    edit_file_ = held_.Function();
  }

  // The project of reconstruction 1, on show, opened with the window's
  // own edits.
  void OpenOneRecon() {
    edit_file_ = nullptr;
    ProjectTreeEntry recon;
    recon.number = 1;
    recon.steps.push_back(ResultStep(1, kStepDone));
    OpenProject({recon});
    before_ = Contents(Path(Project("工程.prj")));
  }

  // Removes reconstruction 1 from 工程.prj.
  FileEditResult RemoveRecon() {
    return window_->EditProjectFile(
        [](std::vector<ProjectTreeEntry>* tree, QString*) {
          tree->resize(1);
          return true;
        },
        QString(), /*by_user=*/true);
  }

  // Runs `act` inside the window's wait, once the held edit has begun.
  void InsideTheWait(std::function<void()> act) {
    QTimer::singleShot(0, window_.get(), [this, act] {
      ASSERT_TRUE(held_.WaitBegun(1));
      act();
    });
  }

  // Runs `act` on the dialog of the waiting edit once it is on show, asked
  // every few milliseconds for a minute at most.
  void OnWaitDialog(std::function<void(QProgressDialog*)> act) {
    auto* looker = new QTimer(window_.get());
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::minutes(1);
    QObject::connect(looker, &QTimer::timeout, [this, looker, act, deadline] {
      auto* dialog =
          window_->findChild<QProgressDialog*>(QStringLiteral("fileEditWait"));
      const bool shown = dialog != nullptr && dialog->isVisible();
      if (!shown && std::chrono::steady_clock::now() < deadline) return;
      looker->stop();
      if (!shown) {
        held_.LetGo();
        return;
      }
      act(dialog);
    });
    looker->start(5);
  }

  bool Waiting() { return window_->editWait_.waiting(); }
  FileEditResult EditInside() { return RemoveRecon(); }

  HeldEdit held_;
  std::string before_;
};

namespace {

TEST_F(NimbrelEditWaitTest, TheWindowAnswersWhileAnEditWaits) {
  bool fired_while_waiting = false;
  InsideTheWait([&] {
    fired_while_waiting = Waiting();
    held_.LetGo();
  });
  EXPECT_EQ(RemoveRecon(), FileEditResult::kSaved);
  EXPECT_TRUE(fired_while_waiting);
  EXPECT_EQ(Ui().treeWidget->topLevelItemCount(), 1);
  EXPECT_NE(Contents(Path(Project("工程.prj"))), before_);
}

TEST_F(NimbrelEditWaitTest, ALongWaitShowsAndItsCancelEndsTheEdit) {
  edit_wait_shown_after_ms_ = 0;
  MakeWindow();
  OpenOneRecon();
  edit_file_ = held_.Function();
  QString shown_text;
  OnWaitDialog([&](QProgressDialog* dialog) {
    shown_text = dialog->labelText();
    dialog->findChild<QPushButton*>()->click();
  });
  dialogs_.messages.clear();
  EXPECT_EQ(RemoveRecon(), FileEditResult::kNotSaved);
  EXPECT_TRUE(held_.saw_cancel());
  EXPECT_EQ(shown_text, FileEditWaitingText(ProjectQPath("工程.prj")));
  EXPECT_EQ(window_->findChild<QProgressDialog*>(), nullptr);
  ASSERT_EQ(dialogs_.messages.size(), 1u);
  EXPECT_NE(dialogs_.messages[0].find(EditCancelledText().toStdString()),
            std::string::npos)
      << dialogs_.messages[0];
  EXPECT_EQ(Contents(Path(Project("工程.prj"))), before_);
  EXPECT_EQ(Ui().treeWidget->topLevelItemCount(), 2);
}

TEST_F(NimbrelEditWaitTest, ACloseDuringTheWaitCancelsTheEditThenCloses) {
  window_->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
  bool shown_inside = false;
  InsideTheWait([&] {
    window_->close();
    shown_inside = window_->isVisible();
  });
  EXPECT_EQ(RemoveRecon(), FileEditResult::kNotSaved);
  EXPECT_TRUE(shown_inside);
  EXPECT_TRUE(held_.saw_cancel());
  EXPECT_EQ(Contents(Path(Project("工程.prj"))), before_);
  // The close comes back once the edit has ended.
  QTRY_VERIFY_WITH_TIMEOUT(!window_->isVisible(), 60000);
  window_.reset();
}

TEST_F(NimbrelEditWaitTest, NoSecondEditStartsInsideAWaitingOne) {
  FileEditResult inside = FileEditResult::kSaved;
  int begun_inside = 0;
  InsideTheWait([&] {
    inside = EditInside();
    begun_inside = held_.begun();
    held_.LetGo();
  });
  EXPECT_EQ(RemoveRecon(), FileEditResult::kSaved);
  EXPECT_EQ(inside, FileEditResult::kNotSaved);
  EXPECT_EQ(begun_inside, 1);
  EXPECT_EQ(held_.begun(), 1);
  ASSERT_FALSE(dialogs_.messages.empty());
  EXPECT_NE(dialogs_.messages.back().find(
                EditRefusedWhileAnotherWaits(ProjectQPath("工程.prj"))
                    .save.error.toStdString()),
            std::string::npos)
      << dialogs_.messages.back();
}

// On the window of the job tests.
class NimbrelJobEditWaitTest : public NimbrelJobTest {
 protected:
  HeldEdit held_;
};

TEST_F(NimbrelJobEditWaitTest, TheJobsRecordsWaitForTheEditThatWaits) {
  OpenProject(3, {});
  InstallFakeProgram("Tavrin", {"record 0 3 40", "record 14 1 0",
                                "record 15 2 4 30 40", "wait_stop honour"});
  AcceptDialog();
  ProductSFM();
  WaitForRecords(3);
  const int progress_before = Progress();
  const std::vector<std::string> steps_before = StepTexts(1);
  edit_file_ = held_.Function();
  int progress_inside = -1;
  std::vector<std::string> steps_inside;
  QTimer::singleShot(0, window_.get(), [&] {
    ASSERT_TRUE(held_.WaitBegun(1));
    // The records would save the steps in 工程.prj: inside this edit.
    Poll();
    progress_inside = Progress();
    steps_inside = StepTexts(1);
    held_.LetGo();
  });
  EXPECT_EQ(EditProjectFileUnchanged(), FileEditResult::kSaved);
  EXPECT_EQ(progress_inside, progress_before);
  EXPECT_EQ(steps_inside, steps_before);
  EXPECT_EQ(held_.begun(), 1);
  EXPECT_TRUE(dialogs_.messages.empty());
  // Once the edit has ended, the next poll handles them in order, the
  // final one last: its save waits in an event loop of its own.
  Poll();
  EXPECT_FALSE(JobRunning());
  EXPECT_NE(Progress(), progress_before);
  EXPECT_NE(StepTexts(1), steps_before);
  EXPECT_EQ(StepTexts(1), SavedStepTexts(1));
  EXPECT_TRUE(dialogs_.messages.empty());
}

}  // namespace
}  // namespace zephal
