// The main window on a real screen (an X display, as under xvfb-run with a
// screen of 1920 x 1080): whatever the user shows and picks, the window stays
// within the screen's available area.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>
#include <boost/filesystem.hpp>

#include "gui/core/engine_input_file.h"
#include "gui/core/project_file.h"
#include "gui/fake_user_dialogs.h"
#include "gui/nimbrel.h"
#include "gui/nimbrel_setup_test_fixture.h"
#include "gui/scene_view_test_fixture.h"
#include "util/temp_folder_test_fixture.h"

namespace zephal {
namespace {

// Opens the main window on a real screen with a project folder holding one reconstruction and its
// AT result, then opens that project through a faked file dialog. Over three rounds it selects the
// reconstruction, shows its AT tab and picks the camera in the scene view, then selects the first
// top-level item and the run tab. After each round the layout's minimum height must fit the height
// the window was first placed with, and the frame must stay inside the screen's available area.
// Each helper settles pending events after its action, so geometry is read from a finished layout.
constexpr int kRunTab = 1;
constexpr int kAtResultTab = 3;

class NimbrelScreenTest : public TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    boost::filesystem::create_directories(Path("p"));
    WriteProjectWithAtResult();
    window_ = std::make_unique<Nimbrel>(TestNimbrelSetup(folder_, &dialogs_));
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get(), kHangBoundMs));
  }

  // Reconstruction 1 with one model: image 7 taken by a RADIAL camera, its
  // photograph of 1600 x 1200 pixels, and the scene with its camera.
  void WriteProjectWithAtResult() {
    // The photograph's 1600 x 1200 matches the width and height given for camera 1 in
    // Cameras1_0.txt.
    QImage photo(1600, 1200, QImage::Format_RGB32);
    photo.fill(Qt::darkGreen);
    const std::string photo_path = Path("p/100_7104.JPG");
    ASSERT_TRUE(photo.save(QString::fromStdString(photo_path), "JPG"));
    PhotoRow row;
    row[kPhotoName] = "100_7104.JPG";
    row[kPhotoPath] = QString::fromStdString(photo_path);
    row[kPhotoGroup] = QString::fromUtf8("未分组");
    const QString folder = QString::fromStdString(Path("p"));
    ASSERT_TRUE(WriteEngineInputFile(EngineInputFilePath(folder, -1), {row}));
    ASSERT_TRUE(WriteEngineInputFile(EngineInputFilePath(folder, 1), {row}));
    Write("p/Cameras1_0.txt",
          "1 RADIAL 1600 1200 1500 800 600 -0.251515 0.319169\r\n");
    Write("p/Images1_0.txt",
          "7 1 0 0 0 -1.23456 0.234567 3.45678 1 " + photo_path + "\r\n\r\n");
    ASSERT_TRUE(WriteCameraSquares(Path("p/sfm1.osgb"), {{7, 0.0f}}));
    // Two entries: entry 0 keeps its defaults, and entry 1 is reconstruction 1, whose second step
    // counts one reconstruction; the test later expects two top-level items and selects 1 and 0.
    std::vector<ProjectTreeEntry> tree(2);
    tree[1].number = 1;
    tree[1].steps.resize(2);
    tree[1].steps[1].values[kReconCountValue] = 1;
    ASSERT_TRUE(WriteProjectFile(ProjectFilePathOfFolder(folder), tree));
  }

  template <typename T>
  T* Find(const char* name) {
    // findChild searches all descendants by object name; a missing widget records a failure here
    // and null is returned.
    T* widget = window_->findChild<T*>(name);
    EXPECT_NE(widget, nullptr) << name;
    return widget;
  }

  void ClickTab(int index) {
    QTabBar* tabs = Find<QTabWidget>("tabWidget_main")->tabBar();
    QTest::mouseClick(tabs, Qt::LeftButton, Qt::NoModifier,
                      tabs->tabRect(index).center());
    // Waiting for the reads the click starts means the AT view holds its scene before the test
    // picks in it.
    ASSERT_TRUE(WaitForSceneReads(window_.get()));
    Settle();
  }

  void Select(int top_level_index) {
    QTreeWidget* tree = Find<QTreeWidget>("treeWidget");
    tree->setCurrentItem(tree->topLevelItem(top_level_index));
    Settle();
  }

  // Lays the window out and lets the display answer its requests.
  static void Settle() {
    // One pass can leave events posted by the layout or by the display's answers; repeated passes
    // let those follow-ups be handled too.
    for (int i = 0; i < 5; ++i) {
      QApplication::sendPostedEvents();
      QApplication::processEvents();
    }
  }

  FakeUserDialogs dialogs_;
  std::unique_ptr<Nimbrel> window_;
};

TEST_F(NimbrelScreenTest, PickingAndChangingTabsNeverGrowsTheWindow) {
  // Both rectangles are taken once, before any action, so every round is compared with the first
  // placement.
  const QRect screen = window_->screen()->availableGeometry();
  const QRect placed = window_->frameGeometry();
  ASSERT_TRUE(screen.contains(placed))
      << placed.x() << "," << placed.y() << " " << placed.width() << "x"
      << placed.height() << " min " << window_->minimumSizeHint().height()
      << " screen " << screen.width() << "x" << screen.height();
  // The faked dialog answers the open action's file question with the project file written in
  // SetUp.
  dialogs_.file_answers.push_back(QString::fromStdString(Path("p/工程.prj")));
  Find<QAction>("actionOpenMenu")->trigger();
  ASSERT_EQ(Find<QTreeWidget>("treeWidget")->topLevelItemCount(), 2);

  auto* view = window_->findChild<CSceneWidget*>("widget_sfm");
  ASSERT_NE(view, nullptr);
  for (int round = 0; round < 3; ++round) {
    Select(1);
    ClickTab(kAtResultTab);
    // The camera square of image 7 sits at the world origin, so this click picks it, and the ID
    // field must then be filled.
    ClickWorldPoint(view, *view->viewer(), osg::Vec3d(0, 0, 0), Qt::LeftButton);
    Settle();
    ASSERT_FALSE(
        window_->findChild<QLineEdit*>("lineEdit_id")->text().isEmpty());
    Select(0);
    ClickTab(kRunTab);
    // What the layout asks of the window, and what the window got.
    EXPECT_LE(window_->minimumSizeHint().height(), placed.height())
        << "round " << round;
    EXPECT_TRUE(screen.contains(window_->frameGeometry()))
        << "round " << round << ": " << window_->frameGeometry().height()
        << " px high at " << window_->frameGeometry().y();
  }
}

}  // namespace
}  // namespace zephal
