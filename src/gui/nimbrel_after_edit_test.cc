// What the window shows after an edit and after another window changed its
// files: an edit that read nothing leaves every view as the file holds it,
// a bound typed in the AT result tab is saved as typed or refused with a
// word, and a reconstruction selected again shows the steps 工程.prj holds.

#include <gtest/gtest.h>

#include <QDoubleSpinBox>
#include <QListWidget>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTest>
#include <QTreeWidget>
#include <boost/filesystem.hpp>
#include <memory>
#include <string>
#include <vector>

#include "gui/core/bounding_boxes.h"
#include "gui/core/file_edit.h"
#include "gui/core/file_problems.h"
#include "gui/nimbrel_results_test_fixture.h"

namespace zephal {

namespace fs = boost::filesystem;

// Friend of the window, on the window of the result tabs' tests.
class NimbrelAfterEditTest : public NimbrelResultsTest {
 protected:
  // Reconstruction `number` with its features done and, with `models`, its
  // AT done with that many models.
  static ProjectTreeEntry Recon(int number, int models = -1) {
    ProjectTreeEntry entry;
    entry.number = number;
    entry.steps.push_back(ResultStep(1, kStepDone));
    if (models >= 0) entry.steps.push_back(ResultStep(2, kStepDone, models));
    return entry;
  }

  void WriteTree(const std::vector<ProjectTreeEntry>& recons) {
    std::vector<ProjectTreeEntry> tree(1);
    tree.insert(tree.end(), recons.begin(), recons.end());
    ASSERT_TRUE(WriteProjectFile(ProjectQPath("工程.prj"), tree));
  }

  // The project of `recons` (NimbrelResultsTest::OpenProject) with three
  // photographs of one group in 工程.xml, on show.
  void OpenWithThreePhotos(const std::vector<ProjectTreeEntry>& recons) {
    OpenProject(recons);
    WriteThreePhotos();
    window_->ShowPhotoSet(-1);
  }
  void WriteThreePhotos() {
    WritePhotos(-1, {"a.png", "b.png", "c.png"}, "1组");
  }
  void Open() {
    window_->OpenProjectFile(ProjectQPath("工程.prj"));
    ASSERT_EQ(window_->projectFilePath_, ProjectQPath("工程.prj"));
  }

  // Reconstruction `index` with its AT result tab shown.
  void ShowAtResult(int top_level_index) {
    Select(top_level_index);
    ClickTab(3);
  }

  // Types `text` over the spin box's text, then Enter.
  void Type(QDoubleSpinBox* spin_box, const QString& text, bool enter) {
    spin_box->selectAll();
    QTest::keyClicks(spin_box, text);
    if (enter) QTest::keyClick(spin_box, Qt::Key_Return);
  }

  void DeleteAllGroups() { window_->DeleteAllGroups(); }
  void ProductSfm() { window_->ProductSFM(); }
  void ProductMvs() { window_->ProductMVS(); }
  bool DenseButtonEnabled() {
    return window_->ui_.pushButton_product2->isEnabled();
  }
  int TopLevelItems() { return window_->ui_.treeWidget->topLevelItemCount(); }
  bool PhotoRootCurrent() {
    const QTreeWidget* tree = window_->ui_.treeWidget;
    return tree->currentItem() == tree->topLevelItem(0);
  }
  int PhotoRows() { return window_->photoModel_->rowCount(); }
  QStringList AddBoxTexts() { return window_->AddBoxTexts(); }
  int StepsShownOf(int top_level_index) {
    return window_->ui_.treeWidget->topLevelItem(top_level_index)->childCount();
  }
  bool LogHas(const QString& line) {
    QListWidget* log = window_->ui_.listWidget;
    for (int i = 0; i < log->count(); ++i) {
      if (log->item(i)->text() == line) return true;
    }
    return false;
  }
};

namespace {

const char kBox[] =
    "1.000000 2.000000 -1.000000 1.000000 -2.000000 2.000000\r\n";

TEST_F(NimbrelAfterEditTest, AnEditThatReadNothingLeavesEveryViewAsTheFileIs) {
  OpenWithThreePhotos({Recon(1, 1)});
  Write(Project("AABB1.txt"), kBox);
  ASSERT_EQ(PhotoRows(), 3);
  const QStringList groups = AddBoxTexts();

  edits_read_nothing_ = true;
  DeleteAllGroups();
  EXPECT_EQ(PhotoRows(), 3);
  EXPECT_EQ(AddBoxTexts(), groups);
  // A new reconstruction still finds its photographs: the settings are
  // asked (and refused here).
  dialogs_.messages.clear();
  ProductSfm();
  EXPECT_EQ(dialogs_.ran.size(), 1u);
  EXPECT_TRUE(dialogs_.messages.empty());

  ShowAtResult(1);
  ASSERT_EQ(Boxes().size(), 1u);
  Spin(0)->setValue(1.5);
  EXPECT_EQ(Boxes(), (std::vector<BoundingBox>{{1, 2, -1, 1, -2, 2}}));
  EXPECT_DOUBLE_EQ(Spin(0)->value(), 1.0);
  EXPECT_DOUBLE_EQ(Spin(3)->value(), 1.0);
  EXPECT_EQ(Contents(Path(Project("AABB1.txt"))), kBox);
  // Each of them was told.
  EXPECT_EQ(dialogs_.messages.size(), 1u)
      << (dialogs_.messages.empty() ? "" : dialogs_.messages.back());

  // With the lock free, the next bound is saved.
  edits_read_nothing_ = false;
  Spin(3)->setValue(0.5);
  EXPECT_EQ(Contents(Path(Project("AABB1.txt"))),
            "1.000000 2.000000 -1.000000 0.500000 -2.000000 2.000000\r\n");
}

TEST_F(NimbrelAfterEditTest, ABoundIsSavedAsTypedOnceItsEditIsFinished) {
  OpenProject({Recon(1, 1)});
  struct Case {
    int bound;
    const char* typed;
    const char* file;
  };
  const Case kCases[] = {
      {0, "-5.25",
       "-5.250000 2.000000 -1.000000 1.000000 -2.000000 2.000000\r\n"},
      {1, "12.5",
       "1.000000 12.500000 -1.000000 1.000000 -2.000000 2.000000\r\n"},
      {5, "50.125",
       "1.000000 2.000000 -1.000000 1.000000 -2.000000 50.125000\r\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.typed);
    Write(Project("AABB1.txt"), kBox);
    Select(0);
    ShowAtResult(1);
    QDoubleSpinBox* spin_box = Spin(c.bound);
    ASSERT_TRUE(spin_box->isEnabled());
    // Nothing is saved, nor the spin box set again, while the user types.
    Type(spin_box, QString::fromUtf8(c.typed), /*enter=*/false);
    EXPECT_EQ(Contents(Path(Project("AABB1.txt"))), kBox);
    EXPECT_EQ(spin_box->text(), QString::fromUtf8(c.typed));
    QTest::keyClick(spin_box, Qt::Key_Return);
    EXPECT_EQ(Contents(Path(Project("AABB1.txt"))), c.file);
    EXPECT_EQ(spin_box->value(), QString::fromUtf8(c.typed).toDouble());
  }
  EXPECT_TRUE(dialogs_.messages.empty())
      << (dialogs_.messages.empty() ? "" : dialogs_.messages[0]);
}

TEST_F(NimbrelAfterEditTest, ABoundWithoutABoxToSaveItInIsRefusedAndNotShown) {
  struct Case {
    const char* what;
    const char* file;  // null: none
    const char* reason;
  };
  const Case kCases[] = {
      {"no box file", nullptr, "文件不存在"},
      {"a damaged box file", "1 2 3\r\n", "第 1 行"},
  };
  std::vector<ProjectTreeEntry> recons;
  for (size_t k = 0; k < std::size(kCases); ++k) {
    recons.push_back(Recon(static_cast<int>(k) + 1, 1));
  }
  OpenProject(recons);
  for (size_t k = 0; k < std::size(kCases); ++k) {
    const Case& c = kCases[k];
    SCOPED_TRACE(c.what);
    const std::string file = "AABB" + std::to_string(k + 1) + ".txt";
    if (c.file != nullptr) Write(Project(file), c.file);
    ShowAtResult(static_cast<int>(k) + 1);
    dialogs_.messages.clear();
    // Each try is refused with a box naming the file, and the spin box
    // shows what it showed before.
    for (double value : {3.5, 3.75}) {
      Spin(1)->setValue(value);
      EXPECT_EQ(Spin(1)->value(), 0.0);
    }
    ASSERT_EQ(dialogs_.messages.size(), 2u);
    EXPECT_NE(dialogs_.messages[1].find(Path(Project(file))), std::string::npos)
        << dialogs_.messages[1];
    EXPECT_NE(dialogs_.messages[1].find(c.reason), std::string::npos)
        << dialogs_.messages[1];
    if (c.file == nullptr) {
      EXPECT_FALSE(fs::exists(Path(Project(file))));
    } else {
      EXPECT_EQ(Contents(Path(Project(file))), c.file);
    }
    // Once the file is repaired, the next bound is saved without selecting
    // the reconstruction again.
    Write(Project(file), kBox);
    Spin(1)->setValue(3.5);
    EXPECT_EQ(Contents(Path(Project(file))),
              "1.000000 3.500000 -1.000000 1.000000 -2.000000 2.000000\r\n");
    EXPECT_EQ(Spin(1)->value(), 3.5);
    EXPECT_EQ(Spin(0)->value(), 1.0);
  }
}

TEST_F(NimbrelAfterEditTest, ANewReconstructionNamesAPhotoSetItCannotRead) {
  WriteTree({});
  Write(Project("工程.xml"), "<Project");
  Open();
  dialogs_.messages.clear();
  ProductSfm();
  ASSERT_EQ(dialogs_.messages.size(), 1u);
  EXPECT_NE(dialogs_.messages[0].find(Path(Project("工程.xml"))),
            std::string::npos)
      << dialogs_.messages[0];
  EXPECT_NE(dialogs_.messages[0].find(kRunNotStartedSentence),
            std::string::npos)
      << dialogs_.messages[0];
  EXPECT_TRUE(dialogs_.ran.empty());
  // Once it reads, its photographs are counted: the settings are asked.
  WriteThreePhotos();
  ProductSfm();
  EXPECT_EQ(dialogs_.ran.size(), 1u);
}

TEST_F(NimbrelAfterEditTest,
       AReconstructionSelectedAgainShowsWhatTheFileHolds) {
  OpenProject({Recon(1), Recon(2, 1)});
  Select(1);
  EXPECT_EQ(StepsShownOf(1), 1);
  EXPECT_FALSE(DenseButtonEnabled());
  // Another window's run of reconstruction 1 has ended.
  WriteTree({Recon(1, 1), Recon(2, 1)});
  Select(2);
  Select(1);
  EXPECT_EQ(StepsShownOf(1), 2);
  EXPECT_TRUE(DenseButtonEnabled());
  EXPECT_TRUE(LogHas(FileChangedSinceReadText(ProjectQPath("工程.prj"))));
  // One that another window deleted goes from the tree as it is selected.
  WriteTree({Recon(1, 1)});
  Select(2);
  EXPECT_EQ(TopLevelItems(), 2);
  EXPECT_TRUE(PhotoRootCurrent());
}

TEST_F(NimbrelAfterEditTest, AnEditNamesWhatAStoppedSaveLeftBesideItsFile) {
  OpenProject({Recon(1, 1)});
  Write(Project("AABB1.txt"), kBox);
  // What a save killed between its exchange and its put back left beside
  // the file: another program's save of it, found nowhere else.
  const std::string left = Path(Project(".AABB1.txt.saving-abcdefghijkl"));
  Write(Project(".AABB1.txt.saving-abcdefghijkl"), "their save\r\n");
  Select(0);
  ShowAtResult(1);
  Type(Spin(0), "-5.25", /*enter=*/true);
  EXPECT_EQ(Contents(Path(Project("AABB1.txt"))),
            "-5.250000 2.000000 -1.000000 1.000000 -2.000000 2.000000\r\n");
  LeftBeside named;
  named.path = QString::fromStdString(left);
  EXPECT_TRUE(LogHas(LeftBesideText(ProjectQPath("AABB1.txt"), {named})));
  EXPECT_EQ(Contents(left), "their save\r\n");
}

TEST_F(NimbrelAfterEditTest, AnActionSaysThatAnotherWindowChangedTheProject) {
  OpenProject({Recon(1, 1), Recon(2, 1)});
  Select(1);
  // Another window deleted reconstruction 2, then this one runs 1 again.
  WriteTree({Recon(1, 1)});
  ProductMvs();
  EXPECT_TRUE(LogHas(FileChangedSinceReadText(ProjectQPath("工程.prj"))));
  EXPECT_EQ(TopLevelItems(), 2);
}

TEST_F(NimbrelAfterEditTest, ADenseRunFollowsTheStepsTheFileHolds) {
  OpenProject({Recon(1, 1)});
  Select(1);
  ASSERT_TRUE(DenseButtonEnabled());
  // Another window ran the AT of reconstruction 1 again, which failed.
  ProjectTreeEntry failed = Recon(1);
  failed.steps.push_back(ResultStep(2, kStepFailed, 0));
  WriteTree({failed});
  // The dense program is there (it is not started).
  fs::create_directories(folder_ / "bin");
  Write("bin/Dovrel", "#!/bin/sh\nexit 0\n");
  fs::permissions(Path("bin/Dovrel"), fs::perms::owner_all);
  ProductMvs();
  ASSERT_EQ(dialogs_.messages.size(), 1u);
  EXPECT_NE(dialogs_.messages[0].find("重建1已没有完成的AT结果"),
            std::string::npos)
      << dialogs_.messages[0];
  EXPECT_TRUE(dialogs_.ran.empty());
  EXPECT_FALSE(DenseButtonEnabled());
}

}  // namespace
}  // namespace zephal
