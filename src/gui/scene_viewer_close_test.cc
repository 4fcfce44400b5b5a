// Closing a 3D view (on a display with OpenGL) while its pager reads a
// file the scene loads later: the view goes at once.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QTest>
#include <boost/filesystem.hpp>
#include <chrono>
#include <memory>
#include <osg/PagedLOD>
#include <osgDB/WriteFile>

#include "gui/scene_check.h"
#include "gui/scene_later_reads.h"
#include "gui/scene_test_helpers.h"
#include "gui/scene_viewer.h"
#include "util/temp_folder_test_fixture.h"

namespace zephal {
namespace {

using SceneViewCloseTest = TempFolderTest;

TEST_F(SceneViewCloseTest, ClosingAViewWaitsForNoLaterRead) {
  // A PagedLOD whose child the tests' stand-in reader
  // (scene_reader_fake_main.cc) takes a minute over.
  const std::string child = Path("wait60000-child.osgb");
  ASSERT_TRUE(osgDB::writeNodeFile(*Triangle(), child));
  osg::ref_ptr<osg::PagedLOD> paged = new osg::PagedLOD;
  paged->addChild(Triangle().get(), 0, 1e7);
  paged->setFileName(1, "wait60000-child.osgb");
  paged->setRange(1, 0, 1e7);
  ASSERT_TRUE(osgDB::writeNodeFile(*paged, Path("scene.osgt")));
  CSceneWidget widget;
  widget.resize(320, 240);
  widget.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
  auto viewer = std::make_unique<SceneViewer>();
  ASSERT_TRUE(SetUpSfmViewer(viewer.get(), &widget, {}));
  ASSERT_TRUE(ShowSfmScene(
      viewer.get(), QString::fromStdString(Path("scene.osgt")), true, {}));
  SceneCheckOptions check;
  check.program = ZEPHAL_FAKE_SCENE_READER;
  GuardLaterReads(viewer->scene.get(),
                  LaterReadOptions(nullptr, folder_.string(), check).get());
  // Frames follow one another until the pager reads the child.
  for (int frame = 0;
       frame < 4000 && !boost::filesystem::exists(child + ".pid"); ++frame) {
    widget.grabFramebuffer();
    QTest::qWait(5);
  }
  ASSERT_TRUE(boost::filesystem::exists(child + ".pid"));
  const auto closing = std::chrono::steady_clock::now();
  viewer.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - closing,
            std::chrono::seconds(10));
}

}  // namespace
}  // namespace zephal
