// Closing a 3D view (on a display with OpenGL) while its pager reads a
// file the scene loads later: the view goes at once.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QTest>
#include <boost/filesystem.hpp>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <osg/PagedLOD>
#include <osg/observer_ptr>
#include <osgDB/WriteFile>
#include <osgUtil/IncrementalCompileOperation>

#include "gui/scene_pager.h"
#include "gui/scene_read/shared/reader_test_helpers.h"
#include "gui/scene_read/window/gate.h"
#include "gui/scene_read/window/later_reads.h"
#include "gui/scene_read/window/test_scenes.h"
#include "gui/scene_view_test_fixture.h"
#include "gui/scene_viewer.h"
#include "util/temp_folder_test_fixture.h"

namespace zephal {
namespace {

// What ends the scene of a view while its pager reads a file the scene
// loads later (the tests' stand-in reader,
// gui/scene_read/reader/fake_reader_main.cc, takes a minute over it).
struct SceneEnd {
  const char* what;
  std::function<void(std::unique_ptr<SceneViewer>*)> end;
};

class SceneViewCloseTest : public TempFolderTest {
 protected:
  // Shows a scene whose PagedLOD child the pager is reading once this
  // returns; the reading process's id in `reader`.
  void ShowWhileThePagerReads(std::unique_ptr<SceneViewer>* viewer,
                              pid_t* reader) {
    const std::string child = Path("wait600000-child.osgb");
    ASSERT_TRUE(osgDB::writeNodeFile(*Triangle(), child));
    osg::ref_ptr<osg::PagedLOD> paged = new osg::PagedLOD;
    paged->addChild(Triangle().get(), 0, 1e7);
    paged->setFileName(1, "wait600000-child.osgb");
    paged->setRange(1, 0, 1e7);
    ASSERT_TRUE(osgDB::writeNodeFile(*paged, Path("scene.osgt")));
    widget_ = std::make_unique<CSceneWidget>();
    widget_->resize(320, 240);
    widget_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(widget_.get(), kHangBoundMs));
    *viewer = std::make_unique<SceneViewer>();
    ASSERT_TRUE(SetUpSfmViewer(viewer->get(), widget_.get(), {}));
    ASSERT_TRUE(ShowSfmFile(viewer->get(),
                            QString::fromStdString(Path("scene.osgt")), {}));
    SceneCheckOptions check;
    check.program = ZEPHAL_FAKE_SCENE_READER;
    GuardLaterReads((*viewer)->scene.get(),
                    LaterReadOptions(nullptr, folder_.string(), check).get());
    // Frames follow one another until the pager reads the child (a minute
    // at most).
    const std::string pid_file = child + ".pid";
    const auto bound = std::chrono::steady_clock::now() +
                       std::chrono::milliseconds(kHangBoundMs);
    while (!boost::filesystem::exists(pid_file) &&
           std::chrono::steady_clock::now() < bound) {
      widget_->grabFramebuffer();
      QTest::qWait(5);
    }
    ASSERT_TRUE(boost::filesystem::exists(pid_file));
    // The reader makes the file before it writes its id into it.
    *reader = StandInReaderOf(child);
    ASSERT_GT(*reader, 0);
  }

  std::unique_ptr<CSceneWidget> widget_;
};

// Whether the process `pid` runs (a process that ended and was not yet
// waited for runs no more).
bool Runs(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string state;
  return static_cast<bool>(stat >> state >> state >> state) && state != "Z" &&
         state != "X";
}

TEST_F(SceneViewCloseTest, AViewsSceneThatGoesTakesThePagersReadsWithIt) {
  const SceneEnd kEnds[] = {
      {"the view closes",
       [](std::unique_ptr<SceneViewer>* viewer) { viewer->reset(); }},
      {"the view is emptied",
       [](std::unique_ptr<SceneViewer>* viewer) {
         EmptySceneView(viewer->get());
       }},
      {"another read begins",
       [](std::unique_ptr<SceneViewer>* viewer) {
         BeginSfmSceneRead(viewer->get());
       }},
  };
  for (const SceneEnd& end : kEnds) {
    SCOPED_TRACE(end.what);
    std::unique_ptr<SceneViewer> viewer;
    pid_t reader = 0;
    ShowWhileThePagerReads(&viewer, &reader);
    const auto ending = std::chrono::steady_clock::now();
    end.end(&viewer);
    EXPECT_LT(std::chrono::steady_clock::now() - ending,
              std::chrono::milliseconds(kHangBoundMs));
    // The read is stopped, not left to run its ten minutes.
    EXPECT_TRUE(
        QTest::qWaitFor([reader] { return !Runs(reader); }, kHangBoundMs));
    EXPECT_FALSE(Runs(reader));
    viewer.reset();
    widget_.reset();
    boost::filesystem::remove_all(folder_);
    boost::filesystem::create_directories(folder_);
  }
}

TEST_F(SceneViewCloseTest, EachViewsPagerJoinsItsThreadsWhenItGoes) {
  // OpenSceneGraph's own pager leaves the threads it stopped unjoined
  // (gui/scene_pager.h); the dense view takes its scene data only with its
  // first product, which must not bring a pager of OpenSceneGraph's.
  const std::string scene = Path("scene.osgt");
  ASSERT_TRUE(osgDB::writeNodeFile(*Triangle(), scene));
  CSceneWidget at_widget;
  CSceneWidget dense_widget;
  SceneViewer at;
  SceneViewer dense;
  ASSERT_TRUE(SetUpSfmViewer(&at, &at_widget, {}));
  ASSERT_TRUE(SetUpMvsViewer(&dense, &dense_widget));
  ASSERT_TRUE(ShowSfmFile(&at, QString::fromStdString(scene), {}));
  ASSERT_TRUE(ShowMvsFile(&dense, QString::fromStdString(scene), {}));
  for (SceneViewer* viewer : {&at, &dense}) {
    EXPECT_NE(
        dynamic_cast<SceneDatabasePager*>(viewer->viewer->getDatabasePager()),
        nullptr);
  }
}

TEST_F(SceneViewCloseTest, EachViewsPagerMakesTilesInItsContextUntilItGoes) {
  // The GL objects of the tiles the pager loads are made a part per frame
  // in the view's own context, on the window's thread; a view that goes
  // takes that work with it, tiles it still held included, at once.
  const std::string scene = Path("scene.osgt");
  ASSERT_TRUE(osgDB::writeNodeFile(*Triangle(), scene));
  for (const bool at_view : {true, false}) {
    SCOPED_TRACE(at_view ? "the AT view" : "the dense view");
    CSceneWidget widget;
    ASSERT_TRUE(ShowExposed(&widget, 320, 240));
    auto viewer = std::make_unique<SceneViewer>();
    if (at_view) {
      ASSERT_TRUE(SetUpSfmViewer(viewer.get(), &widget, {}));
      ASSERT_TRUE(ShowSfmFile(viewer.get(), QString::fromStdString(scene), {}));
    } else {
      ASSERT_TRUE(SetUpMvsViewer(viewer.get(), &widget));
      ASSERT_TRUE(ShowMvsFile(viewer.get(), QString::fromStdString(scene), {}));
    }
    widget.grabFramebuffer();
    osgUtil::IncrementalCompileOperation* compile =
        viewer->viewer->getIncrementalCompileOperation();
    ASSERT_NE(compile, nullptr);
    EXPECT_EQ(
        viewer->viewer->getDatabasePager()->getIncrementalCompileOperation(),
        compile);
    EXPECT_TRUE(viewer->viewer->getDatabasePager()->getDoPreCompile());
    EXPECT_EQ(compile->getContextSet(),
              osgUtil::IncrementalCompileOperation::ContextSet(
                  {viewer->graphicsWindow.get()}));
    // A tile whose GL objects are still to be made when the view goes.
    osg::ref_ptr<osg::Group> held_tile = Triangle();
    const osg::observer_ptr<osg::Group> tile = held_tile;
    compile->add(held_tile.get());
    held_tile = nullptr;
    ASSERT_FALSE(compile->getToCompile().empty());
    const osg::observer_ptr<osgUtil::IncrementalCompileOperation> held =
        compile;
    const auto closing = std::chrono::steady_clock::now();
    viewer.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - closing,
              std::chrono::milliseconds(kHangBoundMs));
    EXPECT_FALSE(held.valid());
    EXPECT_FALSE(tile.valid());
  }
}

}  // namespace
}  // namespace zephal
