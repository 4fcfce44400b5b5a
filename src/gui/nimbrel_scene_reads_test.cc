// The 3D views read their files off the window's thread: the window answers
// while a view reads, says what it reads and for how long, lets the user
// cancel it, and drops a read no longer wanted (another selection, a closed
// project or window) without ever showing what it gives later. The reads
// are held until the test lets them end (HeldSceneReads).

#include <gtest/gtest.h>

#include <QComboBox>
#include <QCursor>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>
#include <atomic>
#include <boost/filesystem.hpp>
#include <memory>
#include <string>
#include <vector>

#include "gui/core/file_problems.h"
#include "gui/core/result_tabs.h"
#include "gui/core/scene_read_texts.h"
#include "gui/held_scene_reads_test_helpers.h"
#include "gui/nimbrel_results_test_fixture.h"
#include "gui/scene_view_test_fixture.h"

namespace zephal {

namespace fs = boost::filesystem;

// Friend of the window, on the window of the result tabs' tests with held
// reads and a clock of the test's.
class NimbrelSceneReadsTest : public NimbrelResultsTest {
 protected:
  static constexpr int kRunTab = 1;
  static constexpr int kSfmTab = 3;
  static constexpr int kMvsTab = 4;

  void SetUp() override {
    NimbrelResultsTest::SetUp();
    MakeShownWindow();
  }
  void TearDown() override {
    window_.reset();
    reads_->Release();
    HeldSceneReads::WaitForReadingThreads();
    NimbrelResultsTest::TearDown();
  }

  // A shown window with reads of its own.
  void MakeShownWindow() {
    window_.reset();
    if (reads_ != nullptr) reads_->Release();
    reads_ = std::make_unique<HeldSceneReads>();
    read_scene_ = reads_->Function();
    steady_clock_ = [this] { return now_ms_.load(); };
    MakeWindow();
    window_->resize(1200, 900);
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get(), kHangBoundMs));
  }

  // Reconstructions 1 and 2, each with one model and a scene of one
  // camera (image 7 and image 9); 1 has two dense products in OBJ.
  void OpenTwoRecons() {
    OpenProject({Recon(1, /*dense=*/true), Recon(2, /*dense=*/false)});
    ASSERT_TRUE(WriteCameraSquares(Path(Project("sfm1.osgb")), {{7, 0.0f}}));
    ASSERT_TRUE(WriteCameraSquares(Path(Project("sfm2.osgb")), {{9, 0.0f}}));
    fs::create_directories(Path(Project("输出模型")));
    for (int product = 0; product < 2; ++product) {
      Write(Project("输出模型/Product1_" + std::to_string(product) + ".obj"),
            "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
    }
  }
  static ProjectTreeEntry Recon(int number, bool dense) {
    ProjectTreeEntry entry;
    entry.number = number;
    entry.steps = {ResultStep(1, kStepDone), ResultStep(2, kStepDone, 2)};
    if (dense) {
      entry.steps.push_back(ResultStep(3, kStepDone));
      entry.steps.push_back(ResultStep(4, kStepDone));
    }
    return entry;
  }
  std::string SceneFile(int recon) {
    return Path(Project("sfm" + std::to_string(recon) + ".osgb"));
  }
  std::string ProductFile(int product) {
    return DenseProductFilePath(QString::fromStdString(Path("proj")), 1,
                                product, 0)
        .toStdString();
  }

  // A selection and a click as the user makes them; neither waits for the
  // reads they start.
  void SelectRecon(int top_level_index) {
    QTreeWidget* tree = Ui().treeWidget;
    tree->setCurrentItem(tree->topLevelItem(top_level_index));
  }
  void ClickTabBar(int index) {
    QTabBar* tabs = Ui().tabWidget_main->tabBar();
    QTest::mouseClick(tabs, Qt::LeftButton, Qt::NoModifier,
                      tabs->tabRect(index).center());
  }
  // Waits until read `index` started.
  bool ReadStarted(int index) {
    return QTest::qWaitFor([&] { return reads_->started() > index; },
                           kHangBoundMs);
  }
  bool CancelSeen(int index) {
    return QTest::qWaitFor([&] { return reads_->cancelSeen(index); },
                           kHangBoundMs);
  }

  SceneReadBar* Bar(bool sfm = true) {
    return sfm ? window_->sfmReadBar_ : window_->mvsReadBar_;
  }
  CSceneWidget* View(bool sfm = true) {
    return sfm ? window_->sfmView_ : window_->mvsView_;
  }
  SceneViewer& Viewer(bool sfm = true) {
    return sfm ? window_->sfmViewer_ : window_->mvsViewer_;
  }
  unsigned ViewChildren(bool sfm = true) {
    return Viewer(sfm).root->getNumChildren();
  }
  // The camera the AT view shows, "" for none.
  std::string ShownCamera() {
    const osg::Group* group =
        Viewer().scene.valid() ? Viewer().scene->asGroup() : nullptr;
    return group == nullptr || group->getNumChildren() == 0
               ? std::string()
               : group->getChild(0)->getName();
  }
  std::vector<std::string> LogLines() {
    std::vector<std::string> lines;
    for (int i = 0; i < Ui().listWidget->count(); ++i) {
      lines.push_back(Ui().listWidget->item(i)->text().toStdString());
    }
    return lines;
  }
  int LogLinesWith(const std::string& text) {
    int count = 0;
    for (const std::string& line : LogLines()) {
      count += line.find(text) != std::string::npos;
    }
    return count;
  }

  int PickedImage() { return window_->pickedImage_; }

  std::unique_ptr<HeldSceneReads> reads_;
  std::atomic<uint32_t> now_ms_{1000000};
};

namespace {

TEST_F(NimbrelSceneReadsTest, TheWindowAnswersWhileAViewReadsAndMayCancelIt) {
  OpenTwoRecons();
  SelectRecon(1);
  ClickTabBar(kSfmTab);
  ASSERT_TRUE(ReadStarted(0));
  const std::string scene = SceneFile(1);
  EXPECT_EQ(reads_->path(0), scene);
  // The view is empty, names the file it reads, offers to cancel, and shows
  // a busy cursor.
  EXPECT_EQ(ViewChildren(), 0u);
  EXPECT_TRUE(Bar()->isVisible());
  EXPECT_EQ(Bar()->label()->text().toStdString(),
            SceneReadingText(QString::fromStdString(scene), 0).toStdString());
  EXPECT_TRUE(Bar()->cancelButton()->isVisible());
  EXPECT_EQ(Bar()->cancelButton()->text().toStdString(), "取消读取");
  EXPECT_EQ(View()->cursor().shape(), Qt::BusyCursor);
  // One line above the view, which keeps the rest of its place.
  QCoreApplication::processEvents();
  EXPECT_LE(Bar()->height(), Bar()->sizeHint().height());
  EXPECT_GE(View()->height() + Bar()->height() + 8,
            Bar()->parentWidget()->height());
  // Another tab takes the click, and the AT tab reads nothing new.
  ClickTabBar(kRunTab);
  EXPECT_EQ(Ui().tabWidget_main->currentIndex(), kRunTab);
  EXPECT_TRUE(Ui().tabWidget_down->isVisibleTo(window_.get()));
  ClickTabBar(kSfmTab);
  EXPECT_EQ(Ui().tabWidget_main->currentIndex(), kSfmTab);

  QTest::mouseClick(Bar()->cancelButton(), Qt::LeftButton);
  EXPECT_TRUE(CancelSeen(0));
  EXPECT_FALSE(Bar()->isVisible());
  EXPECT_NE(View()->cursor().shape(), Qt::BusyCursor);
  EXPECT_EQ(
      LogLines().back(),
      SceneReadCancelledText(QString::fromStdString(scene)).toStdString());
  // The read ends later with its scene, which the view does not show.
  reads_->Release();
  HeldSceneReads::WaitForReadingThreads();
  EXPECT_EQ(ViewChildren(), 0u);
  EXPECT_EQ(reads_->started(), 1);

  // A click on the tab reads it again.
  ClickTabBar(kSfmTab);
  ASSERT_TRUE(WaitForSceneReads(window_.get()));
  EXPECT_EQ(reads_->started(), 2);
  EXPECT_EQ(ShownCamera(), "image7");
  EXPECT_FALSE(reads_->guardExpired());
}

TEST_F(NimbrelSceneReadsTest,
       AnotherSelectionDropsTheReadWhateverItGivesLater) {
  struct Case {
    const char* what;
    // The read of reconstruction 1 ended, its outcome not yet handled, when
    // reconstruction 2 is selected.
    bool ended_first;
    // Reconstruction 2 is selected on the run tab.
    bool on_run_tab;
  };
  const Case kCases[] = {
      {"selected while it reads", false, false},
      {"selected once it ended, before its outcome was handled", true, false},
      {"selected on another tab", false, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    MakeShownWindow();
    OpenTwoRecons();
    SelectRecon(1);
    ClickTabBar(kSfmTab);
    ASSERT_TRUE(ReadStarted(0));
    if (c.ended_first) {
      reads_->ReleaseFirst(1);
      SceneReadingThreads()->waitForDone();
    }
    if (c.on_run_tab) ClickTabBar(kRunTab);
    SelectRecon(2);
    if (!c.ended_first) {
      EXPECT_TRUE(CancelSeen(0));
    }
    if (c.on_run_tab) ClickTabBar(kSfmTab);
    // What the first read gave is handled now, while the second reads.
    ASSERT_TRUE(ReadStarted(1));
    QCoreApplication::processEvents();
    EXPECT_EQ(ViewChildren(), 0u);
    EXPECT_TRUE(Bar()->isVisible());
    reads_->Release();
    ASSERT_TRUE(WaitForSceneReads(window_.get()));
    HeldSceneReads::WaitForReadingThreads();
    ASSERT_EQ(reads_->started(), 2);
    EXPECT_EQ(reads_->path(1), SceneFile(2));
    EXPECT_EQ(ShownCamera(), "image9");
  }
}

TEST_F(NimbrelSceneReadsTest, ClosingDuringTheReadsLetsThemGoAtOnce) {
  for (bool close_window : {false, true}) {
    SCOPED_TRACE(close_window ? "the window" : "the project");
    MakeShownWindow();
    OpenTwoRecons();
    SelectRecon(1);
    ClickTabBar(kSfmTab);
    ASSERT_TRUE(ReadStarted(0));
    ClickTabBar(kMvsTab);
    ASSERT_TRUE(ReadStarted(1));
    EXPECT_EQ(reads_->path(1), ProductFile(0));
    if (close_window) {
      EXPECT_TRUE(window_->close());
      EXPECT_TRUE(CancelSeen(0));
      EXPECT_TRUE(CancelSeen(1));
      window_.reset();
    } else {
      CloseProject();
      EXPECT_TRUE(CancelSeen(0));
      EXPECT_TRUE(CancelSeen(1));
      EXPECT_FALSE(Bar(true)->isVisible());
      EXPECT_FALSE(Bar(false)->isVisible());
    }
    // The reads end later with their scenes, which touch nothing (run under
    // the address sanitizer, this finds a window used after it went).
    reads_->Release();
    HeldSceneReads::WaitForReadingThreads();
    EXPECT_FALSE(reads_->guardExpired());
    if (!close_window) {
      EXPECT_EQ(ViewChildren(true), 0u);
      EXPECT_EQ(ViewChildren(false), 0u);
    }
  }
}

TEST_F(NimbrelSceneReadsTest, ALongReadShowsTheTimeItTook) {
  OpenTwoRecons();
  SelectRecon(1);
  ClickTabBar(kSfmTab);
  ASSERT_TRUE(ReadStarted(0));
  const QString scene = QString::fromStdString(SceneFile(1));
  // The bar's timer shows the time every second, by the window's clock.
  struct Step {
    uint32_t advance_ms;
    int64_t shown_ms;
  };
  for (const Step& step : {Step{999, 0}, Step{1, 1000}, Step{64000, 65000}}) {
    now_ms_ += step.advance_ms;
    Bar()->ShowElapsed();
    EXPECT_EQ(Bar()->label()->text().toStdString(),
              SceneReadingText(scene, step.shown_ms).toStdString())
        << step.shown_ms;
  }
  EXPECT_TRUE(Bar()->showsReading());
  reads_->Release();
  ASSERT_TRUE(WaitForSceneReads(window_.get()));
  EXPECT_FALSE(Bar()->isVisible());
}

TEST_F(NimbrelSceneReadsTest, APickOrABoxEditedDuringTheReadDoesNoHarm) {
  OpenTwoRecons();
  Write(Project("AABB2.txt"),
        "-1.000000 1.000000 -1.000000 1.000000 -1.000000 1.000000\r\n");
  // Both models hold images 7 and 9.
  for (const char* recon : {"1", "2"}) {
    Write(Project(std::string("Cameras") + recon + "_0.txt"),
          "1 PINHOLE 10 10 1 1 5 5\r\n");
    Write(Project(std::string("Images") + recon + "_0.txt"),
          "7 1 0 0 0 0 0 0 1 photo7.jpg\r\n\r\n"
          "9 1 0 0 0 0 0 0 1 photo9.jpg\r\n\r\n");
  }
  reads_->ReleaseFirst(1);
  SelectRecon(1);
  ClickTabBar(kSfmTab);
  ASSERT_TRUE(WaitForSceneReads(window_.get()));
  ClickWorldPoint(View(), Viewer(), osg::Vec3d(0, 0, 0), Qt::LeftButton);
  ASSERT_EQ(PickedImage(), 7);

  SelectRecon(2);
  ASSERT_TRUE(ReadStarted(1));
  // The scene before is gone: nothing to pick in the empty view.
  EXPECT_EQ(ViewChildren(), 0u);
  EXPECT_EQ(PickedImage(), -1);
  QTest::mouseClick(View(), Qt::LeftButton, Qt::NoModifier,
                    View()->rect().center());
  View()->grabFramebuffer();
  EXPECT_EQ(PickedImage(), -1);
  // The edited box shows at once, and with the scene once it is read.
  Spin(1)->setValue(2.0);
  ASSERT_EQ(ViewChildren(), 1u);
  reads_->Release();
  ASSERT_TRUE(WaitForSceneReads(window_.get()));
  EXPECT_EQ(ShownCamera(), "image9");
  ASSERT_EQ(ViewChildren(), 2u);
  const auto* corners = static_cast<const osg::Vec3Array*>(
      Viewer().boxes->getDrawable(0)->asGeometry()->getVertexArray());
  ASSERT_EQ(corners->size(), 24u);
  EXPECT_EQ((*corners)[0].x(), 2.0f);
  // Now the camera of the scene read picks.
  ClickWorldPoint(View(), Viewer(), osg::Vec3d(0, 0, 0), Qt::LeftButton);
  EXPECT_EQ(PickedImage(), 9);
}

TEST_F(NimbrelSceneReadsTest,
       TheAtResultsFilesAreNamedInOneMessageAfterTheRead) {
  struct Case {
    const char* what;
    bool cancel;
    // The message's lines after its first.
    std::vector<std::string> unread;
  };
  const std::string scene = SceneFile(1);
  const std::string images = Path(Project("Images1_1.txt"));
  const std::string no_file = "No such file or directory";
  const Case kCases[] = {
      {"read to its end",
       false,
       {ReadFailedText(QString::fromStdString(scene), no_file.c_str())
            .toStdString(),
        ReadFailedText(QString::fromStdString(images), no_file.c_str())
            .toStdString()}},
      {"cancelled",
       true,
       {ReadFailedText(QString::fromStdString(images), no_file.c_str())
            .toStdString()}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    MakeShownWindow();
    OpenTwoRecons();
    fs::remove(scene);
    fs::remove(images);
    dialogs_.messages.clear();
    SelectRecon(1);
    ClickTabBar(kSfmTab);
    ASSERT_TRUE(ReadStarted(0));
    EXPECT_EQ(Models().size(), 2u);
    EXPECT_TRUE(dialogs_.messages.empty());
    if (c.cancel) {
      QTest::mouseClick(Bar()->cancelButton(), Qt::LeftButton);
    } else {
      reads_->Release();
      ASSERT_TRUE(WaitForSceneReads(window_.get()));
    }
    std::string message = "重建1的AT结果无法完整显示：";
    for (const std::string& line : c.unread) message += "\n" + line;
    EXPECT_EQ(dialogs_.messages, std::vector<std::string>{message});
  }
}

TEST_F(NimbrelSceneReadsTest,
       AnotherProductDropsTheReadAndWhatIsLeftOutIsNamed) {
  reads_->SetLeftOut({"a light source", "a shader program"});
  OpenTwoRecons();
  SelectRecon(1);
  ClickTabBar(kMvsTab);
  ASSERT_TRUE(ReadStarted(0));
  EXPECT_EQ(reads_->path(0), ProductFile(0));
  EXPECT_EQ(View(false)->cursor().shape(), Qt::BusyCursor);
  ProductSelector()->setCurrentIndex(1);
  EXPECT_TRUE(CancelSeen(0));
  ASSERT_TRUE(ReadStarted(1));
  EXPECT_EQ(reads_->path(1), ProductFile(1));
  reads_->Release();
  ASSERT_TRUE(WaitForSceneReads(window_.get()));
  HeldSceneReads::WaitForReadingThreads();
  EXPECT_TRUE(DenseSceneShown());
  EXPECT_EQ(ViewChildren(false), 2u);
  // Once, for the product shown; the product let go is not named.
  const std::string left_out =
      SceneLeftOutText(QString::fromStdString(ProductFile(1)),
                       {"a light source", "a shader program"})
          .toStdString();
  EXPECT_EQ(LogLinesWith(left_out), 1);
  EXPECT_EQ(LogLinesWith(ProductFile(0)), 0);
}

}  // namespace
}  // namespace zephal
