// Photographs in the main window: the import through the file and folder
// dialogs, the photo table, the groups and their combo boxes, the typed
// focal length, deleting photographs and the project tree's context menu.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <boost/filesystem.hpp>
#include <functional>

#include "gui/core/engine_input_file.h"
#include "gui/fake_user_dialogs.h"
#include "gui/hang_bound_test_helpers.h"
#include "gui/nimbrel.h"
#include "gui/nimbrel_setup_test_fixture.h"
#include "testing/synthetic_photos.h"
#include "util/bitmap.h"
#include "util/bmp_test_files.h"
#include "util/damaged_picture_test_helpers.h"
#include "util/temp_folder_test_fixture.h"
#include "util/write_failure_test_helpers.h"

namespace zephal {

namespace fs = boost::filesystem;

// Friend of the window: reaches the photo table and the group boxes.
class NimbrelPhotosTest : public TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    fs::create_directories(folder_ / "home");
    fs::create_directories(folder_ / "project");
    fs::create_directories(folder_ / "photos");
    window_ = MakeWindow(/*diagnostic_mode=*/false, &dialogs_);
  }

  std::unique_ptr<Nimbrel> MakeWindow(bool diagnostic_mode,
                                      UserDialogs* dialogs) {
    auto window = std::make_unique<Nimbrel>(
        TestNimbrelSetup(folder_, dialogs, diagnostic_mode));
    // An open project: the engine input file goes to its folder.
    window->projectFilePath_ = QString::fromStdString(Path("project/工程.prj"));
    return window;
  }

  // The friend's reach, for the tests.
  static Ui::NimbrelClass& UiOf(Nimbrel* window) { return window->ui_; }
  static QStandardItemModel* PhotosOf(Nimbrel* window) {
    return window->photoModel_;
  }
  static QTreeWidgetItem*& ContextItemOf(Nimbrel* window) {
    return window->contextItem_;
  }
  static void AddPhotosOf(Nimbrel* window) { window->AddPhotos(); }
  static void SetLastPhotoFolder(Nimbrel* window, const std::string& folder) {
    window->lastPhotoFolder_ = QString::fromStdString(folder);
  }
  Ui::NimbrelClass& Ui() { return window_->ui_; }
  std::vector<PhotoRow> Rows() { return window_->PhotoTableRows(); }
  void AddPhotos() { window_->AddPhotos(); }
  void AddPhotosDir() { window_->AddPhotosDir(); }
  void AddGroup() { window_->AddGroup(); }
  void DeleteGroup() { window_->DeleteGroup(); }
  void DeleteAllGroups() { window_->DeleteAllGroups(); }
  void DeletePhotos() { window_->DeletePhotos(); }

  QStandardItemModel* Photos() { return window_->photoModel_; }
  QStandardItemModel* Matches() { return window_->matchModel_; }
  QComboBox* AddBox() { return window_->ui_.comboBox_Add; }
  QComboBox* DeleteBox() { return window_->ui_.comboBox_Del; }

  // A photograph in the photo folder; returns its path.
  QString Photo(const std::string& name, const testing::SyntheticExifTags& tags,
                int width = 400, int height = 300) {
    Bitmap photo;
    EXPECT_TRUE(photo.Allocate(width, height, /*as_rgb=*/true));
    photo.Fill(PixelColour<uint8_t>());
    const std::string path = Path("photos/" + name);
    fs::create_directories(fs::path(path).parent_path());
    EXPECT_TRUE(testing::WriteJpegWithExif(photo, path, tags));
    return QString::fromStdString(path);
  }

  static testing::SyntheticExifTags Camera(const char* model,
                                           uint16_t focal_length_35mm) {
    testing::SyntheticExifTags tags;
    tags.model = model;
    tags.focal_length_35mm = focal_length_35mm;
    return tags;
  }

  // Puts rows into the table and the photo table's file as a loaded
  // project has them.
  void SetRows(const std::vector<PhotoRow>& rows) {
    for (const PhotoRow& row : rows) window_->AppendPhotoRow(row);
    window_->LockPhotoTableColumns();
    window_->RebuildGroups();
    ASSERT_TRUE(
        zephal::WriteEngineInputFile(window_->PhotoTableFilePath(), rows));
  }

  std::vector<std::string> Column(PhotoColumn column) {
    std::vector<std::string> texts;
    for (const PhotoRow& row : window_->PhotoTableRows()) {
      texts.push_back(row[column].toStdString());
    }
    return texts;
  }

  std::vector<PhotoRow> InputFileRows(const char* name = "工程.xml") {
    std::vector<PhotoRow> rows;
    EXPECT_TRUE(ReadEngineInputFile(
        QString::fromStdString(Path(std::string("project/") + name)), &rows));
    return rows;
  }

  static std::vector<std::string> Items(const QComboBox* box) {
    std::vector<std::string> items;
    for (int i = 0; i < box->count(); ++i) {
      items.push_back(box->itemText(i).toStdString());
    }
    return items;
  }

  // Selects whole rows in the given order.
  void Select(const std::vector<int>& rows) {
    QItemSelectionModel* selection = window_->ui_.tableView->selectionModel();
    selection->clearSelection();
    for (const int row : rows) {
      selection->select(Photos()->index(row, 0), QItemSelectionModel::Select |
                                                     QItemSelectionModel::Rows);
    }
  }

  void ChooseAddItem(const char* text) {
    AddBox()->setCurrentText(QString::fromUtf8(text));
  }

  std::vector<std::string> SelectedPaths() {
    std::vector<std::string> paths;
    for (const QString& path : window_->SelectedPhotoPaths()) {
      paths.push_back(path.toStdString());
    }
    return paths;
  }

  // Shows reconstruction 2 of the project tree, whose photo set is
  // 工程2.xml.
  void SelectReconstruction2() {
    QTreeWidget* tree = window_->ui_.treeWidget;
    new QTreeWidgetItem(tree, {QString::fromUtf8("新建重建")});
    new QTreeWidgetItem(tree, {QString::fromUtf8("重建2")});
    window_->currentRecon_ = 1;
  }

  FakeUserDialogs dialogs_;
  std::unique_ptr<Nimbrel> window_;
};

namespace {

PhotoRow Row(const char* name, int width, const char* focal,
             const char* group) {
  return PhotoRow{
      name,   QString::number(width),   "3000", focal,
      "0.00", QString::fromUtf8(group), "Cam",  QString("/p/") + name};
}

TEST_F(NimbrelPhotosTest, AddPhotosImportsSortsLocksAndWritesTheInputFile) {
  const QString c = Photo("c.jpg", Camera("Cam X", 28));
  const QString a = Photo("a.jpg", Camera("Cam X", 28));
  const QString b = Photo("B.jpg", {});
  const QString not_a_photo =
      QString::fromStdString(Write("photos/e.jpg", "text"));
  dialogs_.files_answers.push_back({c, a, b, not_a_photo, c});
  AddPhotos();

  ASSERT_EQ(dialogs_.questions.size(), 1u);
  EXPECT_EQ(dialogs_.questions[0].caption, "Browse Photos");
  EXPECT_EQ(dialogs_.questions[0].folder, Path("home") + "/Lumeth工程");
  EXPECT_EQ(dialogs_.questions[0].filter,
            "图片 (*.bmp *.jpg *.jpeg *.tiff *.tif *.png)");
  // Sorted by file name, capitals first.
  EXPECT_EQ(Column(kPhotoName),
            (std::vector<std::string>{"B.jpg", "a.jpg", "c.jpg"}));
  EXPECT_EQ(Column(kPhotoPath),
            (std::vector<std::string>{b.toStdString(), a.toStdString(),
                                      c.toStdString()}));
  EXPECT_EQ(Column(kPhotoWidth),
            (std::vector<std::string>{"400", "400", "400"}));
  EXPECT_EQ(Column(kPhotoPriorFocal),
            (std::vector<std::string>{"0.00", "320.00", "320.00"}));
  EXPECT_EQ(Column(kPhotoUserFocal),
            (std::vector<std::string>{"0.00", "0.00", "0.00"}));
  EXPECT_EQ(Column(kPhotoGroup),
            (std::vector<std::string>{"未分组", "1组", "1组"}));
  EXPECT_EQ(Column(kPhotoCamera),
            (std::vector<std::string>{"", "Cam X", "Cam X"}));
  for (int r = 0; r < Photos()->rowCount(); ++r) {
    for (int column = 0; column < kPhotoColumnCount; ++column) {
      EXPECT_EQ(Photos()->item(r, column)->isEditable(),
                column == kPhotoUserFocal)
          << r << " " << column;
    }
  }
  EXPECT_EQ(Ui().tableView->horizontalHeader()->sortIndicatorSection(),
            kPhotoName);
  EXPECT_EQ(InputFileRows(), Rows());
  EXPECT_EQ(Items(AddBox()), (std::vector<std::string>{"1组", "新建分组"}));
  EXPECT_EQ(Items(DeleteBox()), (std::vector<std::string>{"1组"}));

  // The next dialog opens in the photographs' folder; cancelling it changes
  // nothing.
  fs::remove(Path("project/工程.xml"));
  AddPhotos();
  ASSERT_EQ(dialogs_.questions.size(), 2u);
  EXPECT_EQ(dialogs_.questions[1].folder, Path("photos"));
  EXPECT_EQ(Photos()->rowCount(), 3);
  EXPECT_FALSE(fs::exists(Path("project/工程.xml")));
}

TEST_F(NimbrelPhotosTest, AddPhotosDirWalksSubfoldersWhenTicked) {
  // Groups 1 and 3 exist: a new one is 4, listed in number order.
  SetRows({Row("x.jpg", 6000, "5000.00", "1组"),
           Row("y.jpg", 5000, "5000.00", "3组")});
  Photo("a.jpg", Camera("Cam X", 28));
  Photo("sub/d.jpg", Camera("Cam Y", 35));
  Photo("sub/deeper/e.jpg", Camera("Cam Y", 35));
  const QString folder = QString::fromStdString(Path("photos"));
  dialogs_.folder_answers = {folder, QString(), folder};
  AddPhotosDir();
  EXPECT_EQ(Column(kPhotoName),
            (std::vector<std::string>{"a.jpg", "x.jpg", "y.jpg"}));
  EXPECT_EQ(Column(kPhotoGroup),
            (std::vector<std::string>{"4组", "1组", "3组"}));
  EXPECT_EQ(Items(AddBox()),
            (std::vector<std::string>{"1组", "3组", "4组", "新建分组"}));
  EXPECT_EQ(Items(DeleteBox()),
            (std::vector<std::string>{"1组", "3组", "4组"}));

  AddPhotosDir();  // cancelled
  EXPECT_EQ(Photos()->rowCount(), 3);

  Ui().checkBox->setChecked(true);
  AddPhotosDir();
  EXPECT_EQ(dialogs_.questions.back().folder, folder.toStdString());
  EXPECT_EQ(dialogs_.questions.back().caption, "Browse Photos");
  EXPECT_EQ(
      Column(kPhotoName),
      (std::vector<std::string>{"a.jpg", "d.jpg", "e.jpg", "x.jpg", "y.jpg"}));
  EXPECT_EQ(Column(kPhotoGroup),
            (std::vector<std::string>{"4组", "5组", "5组", "1组", "3组"}));
  EXPECT_EQ(Column(kPhotoPriorFocal),
            (std::vector<std::string>{"320.00", "400.00", "400.00", "5000.00",
                                      "5000.00"}));
  EXPECT_EQ(InputFileRows(), Rows());
}

// A user who gave five photographs and finds two in the table is told which
// three were left out and why; what is no photograph by its name is not
// counted among them.
TEST_F(NimbrelPhotosTest, PhotographsLeftOutOfAnImportAreNamedWithTheirReason) {
  Photo("a.jpg", Camera("Cam X", 28));
  // An editor's BMP (a later info header).
  Write("photos/b.bmp", EditorBmpFile(124, 32, /*top_down=*/true,
                                      /*bit_fields=*/true));
  const std::string whole = Contents(Photo("whole.jpg", {}).toStdString());
  fs::remove(Path("photos/whole.jpg"));
  const std::string cut = Write("photos/cut.jpg", whole.substr(0, 100));
  const std::string damaged =
      Write("photos/photo02.jpg", PnmWithOverflowingWidth('4'));
  fs::create_directories(Path("photos/sub.jpg"));
  Write("photos/notes.txt", "not a photograph");
  dialogs_.folder_answers = {QString::fromStdString(Path("photos"))};
  AddPhotosDir();

  EXPECT_EQ(Column(kPhotoName), (std::vector<std::string>{"a.jpg", "b.bmp"}));
  EXPECT_EQ(Column(kPhotoWidth), (std::vector<std::string>{"400", "5"}));
  EXPECT_EQ(InputFileRows(), Rows());
  const std::vector<std::pair<std::string, std::string>> left_out = {
      {Path("photos/sub.jpg"), "it is a folder, not a file"},
      {cut, "its JPEG header is damaged (it ends before its first scan)"},
      {damaged, "its PNM header is damaged (its width is too large)"},
  };
  // A line each in the log pane, all in one box.
  std::vector<std::string> lines;
  for (int k = 0; k < Ui().listWidget->count(); ++k) {
    lines.push_back(Ui().listWidget->item(k)->text().toStdString());
  }
  std::string box = "3张照片无法读取，没有加入图片列表：";
  std::vector<std::string> expected_lines;
  for (const auto& [path, reason] : left_out) {
    expected_lines.push_back("照片“" + path + "”无法读取，没有加入图片列表：" +
                             reason);
    box += "\n“" + path + "”：" + reason;
  }
  EXPECT_EQ(lines, expected_lines);
  EXPECT_EQ(dialogs_.messages, std::vector<std::string>{box});

  // The file dialog's import names what it leaves out the same way; a
  // photograph already in the table is no news.
  dialogs_.messages.clear();
  dialogs_.files_answers.push_back(
      {QString::fromStdString(damaged),
       QString::fromStdString(Path("photos/a.jpg"))});
  AddPhotos();
  EXPECT_EQ(Photos()->rowCount(), 2);
  EXPECT_EQ(dialogs_.messages,
            std::vector<std::string>{"1张照片无法读取，没有加入图片列表：\n“" +
                                     damaged + "”：" + left_out[2].second});
  EXPECT_EQ(Ui().listWidget->count(), 4);
}

TEST_F(NimbrelPhotosTest, AddGroupFollowsTheSelectionOrder) {
  SetRows({Row("r0", 6000, "5000.00", "未分组"),
           Row("r1", 4000, "3200.00", "未分组"),
           Row("r2", 6000, "5000.00", "未分组"),
           Row("r3", 6000, "5000.01", "未分组")});
  // The odd photograph first: it alone opens group 1.
  Select({1, 0, 2, 3});
  AddGroup();
  EXPECT_EQ(Column(kPhotoGroup),
            (std::vector<std::string>{"未分组", "1组", "未分组", "未分组"}));
  EXPECT_EQ(Items(AddBox()), (std::vector<std::string>{"1组", "新建分组"}));
  EXPECT_EQ(AddBox()->currentIndex(), 0);
  // Group 1 (4000 wide) takes none of them.
  Select({0, 2, 3});
  AddGroup();
  EXPECT_EQ(Column(kPhotoGroup)[0], "未分组");
  // A larger one first: all three open group 2.
  ChooseAddItem("新建分组");
  Select({2, 0, 3});
  AddGroup();
  EXPECT_EQ(Column(kPhotoGroup),
            (std::vector<std::string>{"2组", "1组", "2组", "2组"}));
  EXPECT_EQ(Items(DeleteBox()), (std::vector<std::string>{"1组", "2组"}));
  EXPECT_EQ(InputFileRows(), Rows());
}

TEST_F(NimbrelPhotosTest, UngroupingKeepsTheOtherGroupNumbers) {
  SetRows({Row("r0", 6000, "5000.00", "1组"), Row("r1", 4000, "3200.00", "3组"),
           Row("r2", 6000, "5000.00", "1组"),
           Row("r3", 4000, "3200.00", "未分组")});
  DeleteBox()->setCurrentText(QString::fromUtf8("1组"));
  DeleteGroup();
  EXPECT_EQ(Column(kPhotoGroup),
            (std::vector<std::string>{"未分组", "3组", "未分组", "未分组"}));
  EXPECT_EQ(Items(AddBox()), (std::vector<std::string>{"3组", "新建分组"}));
  EXPECT_EQ(Items(DeleteBox()), (std::vector<std::string>{"3组"}));
  EXPECT_EQ(InputFileRows(), Rows());

  // A new group follows the highest one.
  ChooseAddItem("新建分组");
  Select({3});
  AddGroup();
  EXPECT_EQ(Column(kPhotoGroup)[3], "4组");

  DeleteAllGroups();
  EXPECT_EQ(Items(AddBox()), (std::vector<std::string>{"新建分组"}));
  EXPECT_TRUE(Items(DeleteBox()).empty());
  EXPECT_EQ(InputFileRows(), Rows());
  DeleteGroup();  // nothing left to ungroup
  EXPECT_EQ(InputFileRows(), Rows());
}

TEST_F(NimbrelPhotosTest, DeletePhotosRemovesExactlyTheSelectedRows) {
  SetRows({Row("p0", 6000, "5000.00", "1组"), Row("p1", 6000, "5000.00", "1组"),
           Row("p2", 6000, "5000.00", "2组"), Row("p3", 6000, "5000.00", "1组"),
           Row("p4", 6000, "5000.00", "未分组"),
           Row("p5", 6000, "5000.00", "3组"),
           Row("p6", 6000, "5000.00", "1组")});
  Select({5, 2});
  DeletePhotos();
  EXPECT_EQ(Column(kPhotoName),
            (std::vector<std::string>{"p0", "p1", "p3", "p4", "p6"}));
  EXPECT_EQ(Items(DeleteBox()), (std::vector<std::string>{"1组"}));
  EXPECT_EQ(InputFileRows(), Rows());
  // Selected top down.
  Select({1, 3});
  DeletePhotos();
  EXPECT_EQ(Column(kPhotoName), (std::vector<std::string>{"p0", "p3", "p6"}));
  EXPECT_EQ(InputFileRows(), Rows());
}

TEST_F(NimbrelPhotosTest, TypedFocalLengthGoesToTheGroupAndTheInputFile) {
  SetRows(
      {Row("r0", 6000, "5000.00", "1组"), Row("r1", 6000, "5000.00", "未分组"),
       Row("r2", 6000, "5000.00", "1组"), Row("r3", 4000, "3200.00", "2组")});
  Photos()->setData(Photos()->index(2, kPhotoUserFocal), "2400");
  EXPECT_EQ(Column(kPhotoUserFocal),
            (std::vector<std::string>{"2400", "0.00", "2400", "0.00"}));
  EXPECT_EQ(InputFileRows(), Rows());
  // An ungrouped photograph keeps its own value, and the file has it.
  Photos()->setData(Photos()->index(1, kPhotoUserFocal), "1800");
  EXPECT_EQ(Column(kPhotoUserFocal),
            (std::vector<std::string>{"2400", "1800", "2400", "0.00"}));
  EXPECT_EQ(InputFileRows(), Rows());
  // Changes of other columns do not write the file.
  fs::remove(Path("project/工程.xml"));
  Photos()->setData(Photos()->index(1, kPhotoName), "renamed");
  EXPECT_FALSE(fs::exists(Path("project/工程.xml")));
}

// Opens the cell's editor, types `text` and presses Return.
void TypeIntoCell(QTableView* view, const QModelIndex& cell, const char* text) {
  view->edit(cell);
  auto* editor = qobject_cast<QLineEdit*>(view->indexWidget(cell));
  ASSERT_NE(editor, nullptr) << text;
  editor->setText(QString::fromUtf8(text));
  QTest::keyClick(editor, Qt::Key_Return);
  // The delegate commits the editor's text through a queued call.
  QCoreApplication::processEvents();
}

TEST_F(NimbrelPhotosTest, TypedFocalLengthTheEngineCannotUseIsRefused) {
  SetRows({Row("r0", 6000, "5000.00", "1组"), Row("r1", 6000, "5000.00", "1组"),
           Row("r2", 6000, "5000.00", "未分组")});
  Photos()->setData(Photos()->index(0, kPhotoUserFocal), "2400");
  const std::vector<PhotoRow> before = InputFileRows();
  window_->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get(), kHangBoundMs));
  QTableView* view = Ui().tableView;
  // Typed into the cell's editor as a user does, and set by a program.
  for (const char* text : {"-600", "inf", "2400px", ""}) {
    TypeIntoCell(view, Photos()->index(2, kPhotoUserFocal), text);
    EXPECT_FALSE(Photos()->setData(Photos()->index(1, kPhotoUserFocal),
                                   QString::fromUtf8(text)));
    ASSERT_EQ(dialogs_.messages.size(), 2u) << text;
    EXPECT_NE(dialogs_.messages[0].find(std::string("“") + text + "”"),
              std::string::npos);
    dialogs_.messages.clear();
  }
  EXPECT_EQ(Column(kPhotoUserFocal),
            (std::vector<std::string>{"2400", "2400", "0.00"}));
  EXPECT_EQ(InputFileRows(), before);
  // A number the engine can use still goes through the editor.
  TypeIntoCell(view, Photos()->index(2, kPhotoUserFocal), "1800.5");
  EXPECT_TRUE(dialogs_.messages.empty());
  EXPECT_EQ(Column(kPhotoUserFocal),
            (std::vector<std::string>{"2400", "2400", "1800.5"}));
  EXPECT_EQ(InputFileRows(), Rows());
}

TEST_F(NimbrelPhotosTest, AFocalLengthThatCannotBeSavedReturnsToTheStored) {
  SetRows({Row("r0", 6000, "5000.00", "1组"), Row("r1", 6000, "5000.00", "1组"),
           Row("r2", 6000, "5000.00", "未分组")});
  Photos()->setData(Photos()->index(0, kPhotoUserFocal), "2900");
  const std::vector<PhotoRow> stored = InputFileRows();
  ASSERT_EQ(stored, Rows());
  window_->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get(), kHangBoundMs));
  // The file-size limit stands for a full disk. Set by a program and typed
  // into the cell's editor, for a group and for a photograph of its own.
  WithFileSizeLimit(1, [this] {
    Photos()->setData(Photos()->index(0, kPhotoUserFocal), "2910");
    TypeIntoCell(Ui().tableView, Photos()->index(1, kPhotoUserFocal), "2910");
    TypeIntoCell(Ui().tableView, Photos()->index(2, kPhotoUserFocal), "1800");
  });
  EXPECT_EQ(InputFileRows(), stored);
  EXPECT_EQ(Column(kPhotoUserFocal),
            (std::vector<std::string>{"2900", "2900", "0.00"}));
  // A box and a line for each edit that could not be saved: the restored
  // values are no edits of their own.
  EXPECT_EQ(dialogs_.messages.size(), 3u);
  EXPECT_EQ(Ui().listWidget->count(), 3);
  // Once the file can be saved, an edit is.
  TypeIntoCell(Ui().tableView, Photos()->index(1, kPhotoUserFocal), "2910");
  EXPECT_EQ(Column(kPhotoUserFocal),
            (std::vector<std::string>{"2910", "2910", "0.00"}));
  EXPECT_EQ(InputFileRows(), Rows());
  // Without the file, the photo set holds no photograph: the edit of one
  // is refused, and the table shows what the file holds.
  fs::remove(Path("project/工程.xml"));
  dialogs_.messages.clear();
  Photos()->setData(Photos()->index(2, kPhotoUserFocal), "1700");
  EXPECT_EQ(dialogs_.messages,
            std::vector<std::string>{"照片“r2”已不在文件“" +
                                     Path("project/工程.xml") +
                                     "”中：它已被其他窗口或程序删除。"
                                     "这次修改没有保存。"});
  EXPECT_TRUE(Rows().empty());
  EXPECT_FALSE(fs::exists(Path("project/工程.xml")));
}

TEST_F(NimbrelPhotosTest, AnEditOfThePhotoSetThatCannotBeSavedShowsTheStored) {
  const QString photo = Photo("n.jpg", Camera("Cam Z", 50));
  const QString photo_folder = QString::fromStdString(Path("photos"));
  struct Case {
    const char* name;
    bool in_reconstruction;
    std::function<void()> edit;
  };
  const Case kCases[] = {
      {"AddPhotos", false,
       [&] {
         dialogs_.files_answers.push_back({photo});
         AddPhotos();
       }},
      {"AddPhotosDir", false,
       [&] {
         dialogs_.folder_answers.push_back(photo_folder);
         AddPhotosDir();
       }},
      {"DeletePhotos", false, [&] { DeletePhotos(); }},
      {"AddGroup", false,
       [&] {
         ChooseAddItem("新建分组");
         AddGroup();
       }},
      {"DeleteGroup", false,
       [&] {
         DeleteBox()->setCurrentText(QString::fromUtf8("1组"));
         DeleteGroup();
       }},
      {"DeleteGroup in a reconstruction", true,
       [&] {
         DeleteBox()->setCurrentText(QString::fromUtf8("1组"));
         DeleteGroup();
       }},
      {"DeleteAllGroups", false, [&] { DeleteAllGroups(); }},
  };
  const std::vector<PhotoRow> kRows = {
      Row("r0", 6000, "5000.00", "1组"), Row("r1", 6000, "5000.00", "未分组"),
      Row("r2", 4000, "3200.00", "3组"), Row("r3", 6000, "5000.00", "1组")};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const char* file = c.in_reconstruction ? "工程2.xml" : "工程.xml";
    // A new window on the saved photo set, rows 3 and 1 selected in that
    // order; in a reconstruction the project's own set differs.
    const auto start = [&] {
      window_ = MakeWindow(/*diagnostic_mode=*/false, &dialogs_);
      ASSERT_TRUE(zephal::WriteEngineInputFile(
          QString::fromStdString(Path("project/工程.xml")), {kRows[2]}));
      if (c.in_reconstruction) SelectReconstruction2();
      SetRows(kRows);
      Select({3, 1});
      Matches()->appendRow(new QStandardItem("0"));
    };
    start();
    c.edit();
    const std::vector<PhotoRow> edited = Rows();
    ASSERT_NE(edited, kRows);
    ASSERT_EQ(InputFileRows(file), edited);

    start();
    const std::vector<std::string> add_items = Items(AddBox());
    const std::vector<std::string> delete_items = Items(DeleteBox());
    const size_t messages = dialogs_.messages.size();
    WithFileSizeLimit(1, c.edit);
    EXPECT_EQ(dialogs_.messages.size(), messages + 1);
    EXPECT_EQ(InputFileRows(file), kRows);
    EXPECT_EQ(Rows(), kRows);
    EXPECT_EQ(Items(AddBox()), add_items);
    EXPECT_EQ(Items(DeleteBox()), delete_items);
    // The photographs stay selected for the edit to be made again, and the
    // match table is not the photo set's.
    EXPECT_EQ(SelectedPaths(), (std::vector<std::string>{"/p/r3", "/p/r1"}));
    EXPECT_EQ(Matches()->rowCount(), 1);

    // Without the file, the edit is made on the project's set without
    // photographs, and the table shows what the file holds: none. A
    // reconstruction's set without its file is no empty set: the edit is
    // refused, the table stays, and no file of it is made.
    fs::remove(Path(std::string("project/") + file));
    WithFileSizeLimit(1, c.edit);
    if (c.in_reconstruction) {
      EXPECT_EQ(Rows(), kRows);
      EXPECT_FALSE(fs::exists(Path(std::string("project/") + file)));
    } else {
      EXPECT_TRUE(Rows().empty());
    }
  }
}

TEST_F(NimbrelPhotosTest, RightPressOpensTheMenuOfTheReconstruction) {
  std::unique_ptr<Nimbrel> diagnostic = MakeWindow(true, &dialogs_);
  for (Nimbrel* window : {window_.get(), diagnostic.get()}) {
    QTreeWidget* tree = UiOf(window).treeWidget;
    new QTreeWidgetItem(tree, {QString::fromUtf8("新建重建")});
    auto* recon = new QTreeWidgetItem(tree, {QString::fromUtf8("重建4")});
    auto* step = new QTreeWidgetItem(recon, {QString::fromUtf8("1特征点")});
    recon->setExpanded(true);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window, kHangBoundMs));
    const QPoint on_step = tree->visualItemRect(step).center();
    const QPoint on_recon = tree->visualItemRect(recon).center();
    dialogs_.menus.clear();
    for (const Qt::MouseButton button : {Qt::LeftButton, Qt::MiddleButton}) {
      QTest::mousePress(tree->viewport(), button, {}, on_step);
      QTest::mouseRelease(tree->viewport(), button, {}, on_step);
    }
    EXPECT_TRUE(dialogs_.menus.empty());
    for (const QPoint& at : {on_step, on_recon}) {
      ContextItemOf(window) = nullptr;
      QTest::mousePress(tree->viewport(), Qt::RightButton, {}, at);
      QTest::mouseRelease(tree->viewport(), Qt::RightButton, {}, at);
      EXPECT_EQ(ContextItemOf(window), recon);
    }
    const std::vector<std::string> texts =
        window->diagnosticMode()
            ? std::vector<std::string>{"显示匹配结果", "删除重建"}
            : std::vector<std::string>{"删除重建"};
    EXPECT_EQ(dialogs_.menus,
              (std::vector<std::vector<std::string>>{texts, texts}));
  }
}

// The program's own dialogs, answered once they are up.
TEST_F(NimbrelPhotosTest, RealDialogsReturnTheChosenPhotographAndAction) {
  const QString a = Photo("a.jpg", Camera("Cam X", 28));
  Photo("b.jpg", Camera("Cam X", 28));
  std::unique_ptr<Nimbrel> window = MakeWindow(false, nullptr);
  SetLastPhotoFolder(window.get(), Path("photos"));
  QString title;
  QString filter;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* dialog =
        qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr) return;
    poll.stop();
    title = dialog->windowTitle();
    filter = dialog->selectedNameFilter();
    dialog->selectFile(QStringLiteral("a.jpg"));
    static_cast<QDialog*>(dialog)->accept();
  });
  poll.start(5);
  AddPhotosOf(window.get());
  EXPECT_EQ(title, QStringLiteral("Browse Photos"));
  EXPECT_EQ(filter,
            QString::fromUtf8("图片 (*.bmp *.jpg *.jpeg *.tiff *.tif *.png)"));
  for (int r = 0; r < PhotosOf(window.get())->rowCount(); ++r) {
    EXPECT_EQ(PhotosOf(window.get())->item(r, kPhotoPath)->text(), a);
  }
  EXPECT_EQ(PhotosOf(window.get())->rowCount(), 1);

  QtUserDialogs dialogs;
  QMenu menu;
  menu.addAction(QStringLiteral("one"));
  QAction* two = menu.addAction(QStringLiteral("two"));
  int triggered = 0;
  QObject::connect(two, &QAction::triggered, [&triggered] { ++triggered; });
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (popup == nullptr) return;
    poll.stop();
    popup->setActiveAction(two);
    QTest::keyClick(popup, Qt::Key_Return);
  });
  poll.start(5);
  EXPECT_EQ(dialogs.ExecMenu(&menu, QPoint(20, 20)), two);
  EXPECT_EQ(triggered, 1);
}

}  // namespace
}  // namespace zephal
