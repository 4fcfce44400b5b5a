#ifndef ZEPHAL_GUI_NIMBREL_TWO_WINDOWS_TEST_FIXTURE_H_
#define ZEPHAL_GUI_NIMBREL_TWO_WINDOWS_TEST_FIXTURE_H_

// Two windows on one project (the same user twice, or two users of a shared
// folder). Header only.

#include <QComboBox>
#include <QItemSelectionModel>
#include <QStandardItemModel>
#include <QTableView>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "gui/core/file_edit.h"
#include "gui/nimbrel_job_test_fixture.h"
#include "gui/scene_view_test_fixture.h"
#include "testing/synthetic_photos.h"
#include "util/bitmap.h"

namespace zephal {

// Window A is the fixture's own (window_); window B shares its dialogs and
// its job queues. The fixture's job helpers act on A; AsB makes them act on
// B for a while.
class NimbrelTwoWindowsTest : public NimbrelJobTest {
 protected:
  void SetUp() override {
    NimbrelJobTest::SetUp();
    MakeOther();
  }
  void TearDown() override {
    other_.reset();
    NimbrelJobTest::TearDown();
  }

  void MakeOther() {
    NimbrelSetup setup = TestNimbrelSetup(folder_, &dialogs_);
    setup.job_queues = names_;
    setup.lock_job_queues = lock_job_queues_;
    other_ = std::make_unique<Nimbrel>(setup);
  }

  // Both windows new, on the project "p" with photographs p0, p1 (1组) and
  // p2 (未分组) of one camera, and the reconstructions `recons`.
  void OpenInBoth(const std::vector<ProjectTreeEntry>& recons) {
    boost::filesystem::remove_all(Path("p"));
    MakeWindow(5000);
    MakeOther();
    dialogs_ = FakeUserDialogs();
    OpenProject(3, recons,
                {Row("p0", "1组"), Row("p1", "1组"), Row("p2", "未分组")});
    other_->OpenProjectFile(ProjectFile("工程.prj"));
  }

  static PhotoRow Row(const char* name, const char* group) {
    return PhotoRow{QString(name) + ".jpg",
                    "640",
                    "480",
                    "500.00",
                    "0.00",
                    QString::fromUtf8(group),
                    "Cam",
                    QString("/photos/") + name + ".jpg"};
  }

  // Acts as window B.
  void AsB(const std::function<void()>& act) {
    std::swap(window_, other_);
    act();
    std::swap(window_, other_);
  }
  Nimbrel* A() { return window_.get(); }
  Nimbrel* B() { return other_.get(); }

  // A photograph without EXIF data (ungrouped) in the photo folder.
  QString Photo(const std::string& name) {
    Bitmap photo;
    EXPECT_TRUE(photo.Allocate(64, 48, /*as_rgb=*/true));
    photo.Fill(PixelColour<uint8_t>());
    boost::filesystem::create_directories(Path("photos"));
    const std::string path = Path("photos/" + name + ".jpg");
    EXPECT_TRUE(testing::WriteJpegWithExif(photo, path, {}));
    return QString::fromStdString(path);
  }

  // The user's photo-set actions in window `w`.
  void Import(Nimbrel* w, const QStringList& photos) {
    dialogs_.files_answers.push_back(photos);
    w->AddPhotos();
  }
  void Select(Nimbrel* w, const QStringList& names) {
    QStringList paths;
    for (const QString& name : names) paths << "/photos/" + name + ".jpg";
    w->SelectPhotoRows(paths);
  }
  void TypeFocal(Nimbrel* w, const QString& name, const char* focal) {
    QStandardItemModel* photos = w->photoModel_;
    for (int r = 0; r < photos->rowCount(); ++r) {
      if (photos->item(r, kPhotoName)->text() == name + ".jpg") {
        photos->setData(photos->index(r, kPhotoUserFocal), focal);
        return;
      }
    }
    ADD_FAILURE() << "no photograph " << name.toStdString();
  }
  void JoinGroup(Nimbrel* w, const QString& name, const char* group) {
    Select(w, {name});
    w->ui_.comboBox_Add->setCurrentText(QString::fromUtf8(group));
    w->AddGroup();
  }
  void DeletePhotos(Nimbrel* w, const QStringList& names) {
    Select(w, names);
    w->DeletePhotos();
  }
  static void DeleteAllGroups(Nimbrel* w) { w->DeleteAllGroups(); }
  static void Dissolve(Nimbrel* w, const char* group) {
    w->ui_.comboBox_Del->setCurrentText(QString::fromUtf8(group));
    w->DeleteGroup();
  }
  static void Open(Nimbrel* w, const QString& project_file) {
    w->OpenProjectFile(project_file);
  }
  // The AT tab of `w`, and an edit of one of its box bounds.
  static void ShowAtTab(Nimbrel* w) {
    w->ui_.tabWidget_main->setCurrentIndex(3);
    w->tabMainClicked(3);
    EXPECT_TRUE(WaitForSceneReads(w));
  }
  static void EditBound(Nimbrel* w, int bound, double value) {
    w->BoxSpinBoxes()[bound]->setValue(value);
  }
  static const std::vector<BoundingBox>& Boxes(Nimbrel* w) {
    return w->boxList_;
  }
  void DeleteRecon(Nimbrel* w, int number) {
    w->contextItem_ = w->ReconItemOfNumber(number);
    w->DeleteRecon();
  }

  // "<name> <group> <user focal>" of each row of the file, or of the photo
  // table of `w`.
  static std::vector<std::string> Texts(const std::vector<PhotoRow>& rows) {
    std::vector<std::string> texts;
    for (const PhotoRow& row : rows) {
      texts.push_back((row[kPhotoName] + " " + row[kPhotoGroup] + " " +
                       row[kPhotoUserFocal])
                          .toStdString());
    }
    return texts;
  }
  std::vector<std::string> StoredPhotos() {
    std::vector<PhotoRow> rows;
    EXPECT_TRUE(ReadEngineInputFile(ProjectFile("工程.xml"), &rows));
    return Texts(rows);
  }
  static std::vector<std::string> ShownPhotos(Nimbrel* w) {
    return Texts(w->PhotoTableRows());
  }

  // The reconstruction numbers of 工程.prj, or of the tree of `w`.
  std::vector<int> StoredRecons() {
    std::vector<ProjectTreeEntry> entries;
    QString error;
    EXPECT_TRUE(ReadProjectFile(ProjectFile("工程.prj"), &entries, &error));
    std::vector<int> numbers;
    for (size_t k = 1; k < entries.size(); ++k) {
      numbers.push_back(entries[k].number);
    }
    return numbers;
  }
  static std::vector<int> ShownRecons(Nimbrel* w) {
    std::vector<int> numbers;
    for (int k = 1; k < w->ui_.treeWidget->topLevelItemCount(); ++k) {
      numbers.push_back(
          w->ReconNumberOfItem(w->ui_.treeWidget->topLevelItem(k)));
    }
    return numbers;
  }

  static std::string LastLogLineOf(Nimbrel* w) {
    QListWidget* log = w->ui_.listWidget;
    return log->count() == 0
               ? std::string()
               : log->item(log->count() - 1)->text().toStdString();
  }
  std::string ChangedElsewhere(const std::string& name) {
    return FileChangedElsewhereText(ProjectFile(name)).toStdString();
  }

  // Runs an AT run of the selected item of window_ to its successful end
  // on the fake engine: a new reconstruction's whole run, or a bundle
  // adjustment again, as the settings offer it for one whose features are
  // done.
  void RunAtToSuccess() {
    const bool new_recon = window_->SelectedReconItem() ==
                           window_->ui_.treeWidget->topLevelItem(0);
    std::vector<std::string> scenario = {"record 15 2 1 3", "wait_stop honour"};
    if (new_recon) scenario.insert(scenario.begin(), "record 14 1 0");
    InstallFakeProgram("Tavrin", scenario);
    AcceptDialog();
    ProductSFM();
    ASSERT_TRUE(JobRunning());
    WaitForRecords(scenario.size() - 1);
    Poll();
    ASSERT_FALSE(JobRunning());
  }
  // The save of what the open decided of runs that ended unseen, as the
  // open of `w` makes it from the steps it read (`stored`).
  static void SaveResolvedRuns(Nimbrel* w,
                               const std::vector<ProjectTreeEntry>& stored,
                               const std::vector<ProjectTreeEntry>& resolved) {
    w->SaveResolvedRuns(stored, resolved);
  }
  void SelectTopLevel(Nimbrel* w, int index) {
    w->ui_.treeWidget->setCurrentItem(w->ui_.treeWidget->topLevelItem(index));
  }

  std::unique_ptr<Nimbrel> other_;
};

}  // namespace zephal

#endif  // ZEPHAL_GUI_NIMBREL_TWO_WINDOWS_TEST_FIXTURE_H_
