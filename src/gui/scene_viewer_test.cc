// The 3D views: the box geode, camera names, and (on a display with OpenGL)
// loading, rendering and picking in a real embedded viewer.

#include "gui/scene_viewer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QOpenGLContext>
#include <QTest>
#include <QWheelEvent>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <osg/Geometry>
#include <osg/LineWidth>
#include <osg/Notify>
#include <osg/PagedLOD>
#include <osg/Texture>
#include <osgDB/Registry>
#include <osgDB/WriteFile>
#include <set>
#include <utility>

#include "gui/scene_read/scene_read.h"
#include "gui/scene_read/window/sound_products.h"
#include "gui/scene_read/window/test_scenes.h"
#include "gui/scene_release_test_helpers.h"
#include "gui/scene_view_test_fixture.h"
#include "util/fifo_test_helpers.h"
#include "util/other_user_test_helpers.h"
#include "util/temp_folder_test_fixture.h"

namespace zephal {
namespace {

const osg::Geometry& OnlyGeometry(const osg::Geode& geode) {
  EXPECT_EQ(geode.getNumDrawables(), 1u);
  return *geode.getDrawable(0)->asGeometry();
}

TEST(BoxGeode, TwelveEdgesPerBoxInCornerOrder) {
  const SceneBox box = {-1, 2, -3, 4, -5, 6};
  const SceneBox second = {10, 11, 20, 21, 30, 31};
  const osg::ref_ptr<osg::Geode> geode = BuildBoxGeode({box, second});
  const osg::Geometry& geometry = OnlyGeometry(*geode);
  const auto& vertices =
      *static_cast<const osg::Vec3Array*>(geometry.getVertexArray());
  ASSERT_EQ(vertices.size(), 48u);
  // Corners 0..7 of the first box and the corner pairs of its edges.
  const osg::Vec3 corners[8] = {{2, -3, -5}, {2, -3, 6},   {2, 4, 6},
                                {2, 4, -5},  {-1, -3, -5}, {-1, -3, 6},
                                {-1, 4, 6},  {-1, 4, -5}};
  const int edges[12][2] = {{0, 1}, {2, 3}, {4, 5}, {6, 7}, {0, 3}, {1, 2},
                            {4, 7}, {5, 6}, {0, 4}, {3, 7}, {1, 5}, {2, 6}};
  for (int edge = 0; edge < 12; ++edge) {
    EXPECT_EQ(vertices[2 * edge], corners[edges[edge][0]]) << edge;
    EXPECT_EQ(vertices[2 * edge + 1], corners[edges[edge][1]]) << edge;
  }
  EXPECT_EQ(vertices[24], osg::Vec3(11, 20, 30));

  const auto& colours =
      *static_cast<const osg::Vec4Array*>(geometry.getColorArray());
  ASSERT_EQ(colours.size(), 48u);
  for (const osg::Vec4& colour : colours) {
    EXPECT_EQ(colour, osg::Vec4(0.7f, 0.7f, 0.7f, 0.7f));
  }
  EXPECT_EQ(geometry.getColorArray()->getBinding(),
            osg::Array::BIND_PER_VERTEX);
  ASSERT_EQ(geometry.getNumPrimitiveSets(), 1u);
  const osg::PrimitiveSet& lines = *geometry.getPrimitiveSet(0);
  EXPECT_EQ(lines.getMode(), static_cast<GLenum>(GL_LINES));
  EXPECT_EQ(lines.getNumIndices(), 48u);
  const auto* width = dynamic_cast<const osg::LineWidth*>(
      geometry.getStateSet()->getAttribute(osg::StateAttribute::LINEWIDTH));
  ASSERT_NE(width, nullptr);
  EXPECT_EQ(width->getWidth(), 4.0f);
}

TEST(BoxGeode, NoBoxesGiveAnEmptyGeometry) {
  const osg::ref_ptr<osg::Geode> geode = BuildBoxGeode({});
  EXPECT_EQ(OnlyGeometry(*geode).getVertexArray()->getNumElements(), 0u);
}

TEST(ImageIdOfNodeName, ReadsTheIdFromTheStartOfTheName) {
  struct Case {
    const char* name;
    bool found;
    int id;
  };
  const Case cases[] = {{"image7", true, 7},    {"image123", true, 123},
                        {"image7_b", true, 7},  {"imagex", false, 0},
                        {"myimage3", false, 0}, {"", false, 0},
                        {"camera7", false, 0}};
  for (const Case& c : cases) {
    int id = 0;
    EXPECT_EQ(ImageIdOfNodeName(c.name, &id), c.found) << c.name;
    if (c.found) {
      EXPECT_EQ(id, c.id) << c.name;
    }
  }
}

// A camera geode: a square of side 2 centred on the z axis at depth z.
osg::ref_ptr<osg::Geode> CameraGeode(const std::string& name, float z,
                                     const osg::Vec4& colour) {
  osg::ref_ptr<osg::Geometry> square = new osg::Geometry;
  osg::ref_ptr<osg::Vec3Array> corners = new osg::Vec3Array;
  corners->push_back({-1, -1, z});
  corners->push_back({1, -1, z});
  corners->push_back({1, 1, z});
  corners->push_back({-1, 1, z});
  square->setVertexArray(corners.get());
  osg::ref_ptr<osg::Vec4Array> colours = new osg::Vec4Array;
  colours->push_back(colour);
  square->setColorArray(colours.get(), osg::Array::BIND_OVERALL);
  square->addPrimitiveSet(new osg::DrawArrays(GL_QUADS, 0, 4));
  osg::ref_ptr<osg::Geode> geode = new osg::Geode;
  geode->setName(name);
  geode->addDrawable(square.get());
  return geode;
}

const osg::Vec4 kRed(1, 0, 0, 1);
const osg::Vec4 kGreen(0, 1, 0, 1);
constexpr int kWidth = 320;
constexpr int kHeight = 240;

// A real AT view in a shown widget. The home camera sits at z = -10 looking
// along +z, so a camera geode on the z axis covers the widget's centre.
class SceneViewTest : public TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    ASSERT_TRUE(ShowExposed(&widget_, kWidth, kHeight));
    PickCallbacks picks;
    picks.holds_image = [this](int id) { return shown_.count(id) > 0; };
    picks.picked = [this](int id, osg::Node* node) {
      picked_.push_back({id, node->getName()});
    };
    ASSERT_TRUE(SetUpSfmViewer(&viewer_, &widget_, picks));
    ASSERT_FALSE(Render().isNull())
        << "no OpenGL context: run on a display (xvfb-run), one that does "
           "not reset (-noreset) while programs run side by side";
    ASSERT_TRUE(widget_.context() != nullptr && widget_.context()->isValid());
  }

  // A scene file of camera geodes named as given, each at its depth.
  QString WriteScene(
      const std::vector<std::pair<std::string, float>>& cameras) {
    osg::ref_ptr<osg::Group> group = new osg::Group;
    const osg::Vec4 colours[] = {kRed, kGreen};
    for (size_t i = 0; i < cameras.size(); ++i) {
      group->addChild(
          CameraGeode(cameras[i].first, cameras[i].second, colours[i % 2]));
    }
    const std::string path = Path("sfm1.osgb");
    EXPECT_TRUE(osgDB::writeNodeFile(*group, path));
    return QString::fromStdString(path);
  }

  // Renders one frame (handling the queued input) and returns it.
  QImage Render() { return widget_.grabFramebuffer(); }

  void Click(Qt::MouseButton button) {
    QTest::mouseClick(&widget_, button, Qt::NoModifier,
                      QPoint(kWidth / 2, kHeight / 2));
    Render();
  }

  static QRgb Centre(const QImage& image) {
    return image.pixel(image.width() / 2, image.height() / 2);
  }

  osg::Vec3d Eye() {
    osg::Vec3d eye, centre, up;
    viewer_.viewer->getCameraManipulator()->getInverseMatrix().getLookAt(
        eye, centre, up);
    return eye;
  }

  CSceneWidget widget_;
  SceneViewer viewer_;
  std::set<int> shown_;
  std::vector<std::pair<int, std::string>> picked_;
};

TEST_F(SceneViewTest, ShowsTheSceneOnTheBackground) {
  ASSERT_TRUE(ShowSfmFile(&viewer_, WriteScene({{"image7", 0}}), {}));
  const QImage frame = Render();
  EXPECT_EQ(frame.pixel(2, 2), qRgb(51, 51, 51));
  EXPECT_EQ(Centre(frame), qRgb(255, 0, 0));
}

TEST_F(SceneViewTest, AMissingFileLeavesTheViewEmpty) {
  ASSERT_TRUE(ShowSfmFile(&viewer_, WriteScene({{"image7", 0}}), {}));
  EXPECT_FALSE(ShowSfmFile(&viewer_, QString::fromStdString(Path("none")),
                           {{-1, 1, -1, 1, -1, 1}}));
  EXPECT_EQ(viewer_.root->getNumChildren(), 0u);
  EXPECT_EQ(Centre(Render()), qRgb(51, 51, 51));
}

// The view shows a product of many small geometries, drawn, and gives the
// test its nodes to watch.
std::unique_ptr<NodesWatched> ShowCountedGeometries(SceneViewer* viewer,
                                                    bool sfm,
                                                    FreedGeometries* tally) {
  SceneFileRead read;
  read.scene = CountedGeometries(3 * kSceneReleasePartNodes, tally);
  auto nodes = std::make_unique<NodesWatched>(read.scene.get());
  EXPECT_TRUE(sfm ? ShowSfmSceneRead(viewer, read, {})
                  : ShowMvsSceneRead(viewer, read, {}));
  EXPECT_TRUE(QTest::qWaitFor([viewer] { return !DrawsFirstShowing(*viewer); },
                              kHangBoundMs));
  viewer->graphicsWindow->widget()->grabFramebuffer();
  return nodes;
}

TEST_F(SceneViewTest, AProductLetGoOfIsFreedAPartPerTurnOfTheEventLoop) {
  struct End {
    const char* what;
    void (*end)(SceneViewer* viewer);
  };
  const End kEnds[] = {
      {"another read begins",
       [](SceneViewer* viewer) { BeginSfmSceneRead(viewer); }},
      {"another read is shown",
       [](SceneViewer* viewer) {
         SceneFileRead read;
         read.scene = new osg::Group;
         ShowSfmSceneRead(viewer, read, {});
       }},
  };
  for (const End& end : kEnds) {
    SCOPED_TRACE(end.what);
    FreedGeometries tally;
    const std::unique_ptr<NodesWatched> nodes =
        ShowCountedGeometries(&viewer_, /*sfm=*/true, &tally);
    end.end(&viewer_);
    EXPECT_EQ(nodes->Freed(), 0u);
    size_t turns = 0;
    for (size_t freed = 0; ReleasesScenes(viewer_) && turns < 100000; ++turns) {
      QCoreApplication::processEvents();
      const size_t now = nodes->Freed();
      EXPECT_LE(now - freed, kSceneReleasePartNodes);
      freed = now;
    }
    EXPECT_FALSE(ReleasesScenes(viewer_));
    EXPECT_EQ(nodes->Freed(), nodes->count());
    EXPECT_EQ(tally.freed, static_cast<int>(3 * kSceneReleasePartNodes));
  }
}

TEST_F(SceneViewTest, AViewThatGoesFreesWhatItLetGoOfBeforeItsContextCloses) {
  CSceneWidget widget;
  ASSERT_TRUE(ShowExposed(&widget, kWidth, kHeight));
  auto viewer = std::make_unique<SceneViewer>();
  ASSERT_TRUE(SetUpMvsViewer(viewer.get(), &widget));
  widget.grabFramebuffer();
  FreedGeometries tally;
  tally.context = viewer->graphicsWindow->getState()->getContextID();
  ShowCountedGeometries(viewer.get(), /*sfm=*/false, &tally);
  BeginMvsSceneRead(viewer.get());
  QCoreApplication::processEvents();
  ASSERT_TRUE(ReleasesScenes(*viewer));
  viewer.reset();
  EXPECT_EQ(tally.freed, static_cast<int>(3 * kSceneReleasePartNodes));
  EXPECT_EQ(tally.freed_after_context, 0);
}

TEST_F(SceneViewTest, LeftClickPicksTheNearestCameraOfTheShownModel) {
  struct Case {
    std::set<int> shown;
    std::vector<std::pair<int, std::string>> picked;
  };
  const Case cases[] = {
      {{3, 5}, {{3, "image3"}}},  // the near camera hides the far one
      {{5}, {{5, "image5"}}},     // the near one is not in the model
      {{}, {}},
  };
  ASSERT_TRUE(
      ShowSfmFile(&viewer_, WriteScene({{"image3", 0}, {"image5", 5}}), {}));
  Render();  // the view as the user sees it before clicking
  for (const Case& c : cases) {
    shown_ = c.shown;
    picked_.clear();
    Click(Qt::LeftButton);
    EXPECT_EQ(picked_, c.picked);
  }
}

TEST_F(SceneViewTest, OtherButtonsPickNothingButAreHandled) {
  shown_ = {7};
  ASSERT_TRUE(ShowSfmFile(&viewer_, WriteScene({{"image7", 0}}), {}));
  Render();
  Click(Qt::RightButton);
  Click(Qt::MiddleButton);
  EXPECT_TRUE(picked_.empty());

  CPickHandler handler(&viewer_, {});
  osg::ref_ptr<osgGA::GUIEventAdapter> event = new osgGA::GUIEventAdapter;
  event->setEventType(osgGA::GUIEventAdapter::PUSH);
  event->setButton(osgGA::GUIEventAdapter::RIGHT_MOUSE_BUTTON);
  osgGA::GUIActionAdapter* no_action = viewer_.viewer.get();
  EXPECT_TRUE(handler.handle(*event, *no_action));
  event->setEventType(osgGA::GUIEventAdapter::RELEASE);
  EXPECT_FALSE(handler.handle(*event, *no_action));
}

TEST_F(SceneViewTest, ReloadingMovesHomeRedrawingBoxesDoesNot) {
  const QString scene = WriteScene({{"image7", 0}});
  ASSERT_TRUE(ShowSfmFile(&viewer_, scene, {}));
  Render();
  EXPECT_LT((Eye() - osg::Vec3d(0, 0, -10)).length(), 1e-9);

  // Somewhere else, as after the user turned the view.
  viewer_.viewer->getCameraManipulator()->setByInverseMatrix(
      osg::Matrixd::lookAt(osg::Vec3d(3, 4, -20), osg::Vec3d(0, 0, 0),
                           osg::Vec3d(0, -1, 0)));
  ShowSfmBoxes(&viewer_, {{-1, 1, -1, 1, 0, 1}});
  Render();
  EXPECT_LT((Eye() - osg::Vec3d(3, 4, -20)).length(), 1e-9);
  EXPECT_EQ(viewer_.root->getNumChildren(), 2u);
  EXPECT_EQ(viewer_.boxes->getDrawable(0)
                ->asGeometry()
                ->getVertexArray()
                ->getNumElements(),
            24u);

  ASSERT_TRUE(ShowSfmFile(&viewer_, scene, {}));
  Render();
  EXPECT_LT((Eye() - osg::Vec3d(0, 0, -10)).length(), 1e-9);
}

TEST_F(SceneViewTest,
       TheDenseViewShowsItsRootOnceLoadedAndReadsWithoutRotation) {
  const osg::ref_ptr<osgDB::Options> registry_options =
      osgDB::Registry::instance()->getOptions();
  CSceneWidget dense_widget;
  ASSERT_TRUE(ShowExposed(&dense_widget, kWidth, kHeight));
  SceneViewer dense;
  ASSERT_TRUE(SetUpMvsViewer(&dense, &dense_widget));
  EXPECT_NE(dense.viewer->getSceneData(), dense.root.get());

  // A product that cannot be read still shows the (empty) root.
  EXPECT_FALSE(ShowMvsFile(&dense, QString::fromStdString(Path("none.obj")),
                           {{-1, 1, -1, 1, -1, 1}}));
  EXPECT_EQ(dense.viewer->getSceneData(), dense.root.get());
  EXPECT_EQ(dense.root->getNumChildren(), 0u);

  ASSERT_TRUE(ShowMvsFile(&dense, WriteScene({{"image7", 0}}),
                          {{-1, 1, -1, 1, -1, 1}}));
  // The boxes at once; the scene joins once its first showing is made, at
  // the latest by its first frame.
  EXPECT_EQ(dense.root->getNumChildren(), 1u);
  const QImage frame = dense_widget.grabFramebuffer();
  EXPECT_EQ(dense.root->getNumChildren(), 2u);
  EXPECT_EQ(frame.pixel(frame.width() / 2, frame.height() / 2),
            qRgb(255, 0, 0));
  osg::Vec3d eye, centre, up;
  dense.viewer->getCameraManipulator()->getInverseMatrix().getLookAt(
      eye, centre, up);
  EXPECT_LT((eye - osg::Vec3d(0, 0, -15)).length(), 1e-9);

  // A product's OBJ comes as it stands; that is the dense read's own
  // option: every other read (the AT view's here) still turns an OBJ.
  const QString obj = QString::fromStdString(
      Write("product.obj", "v 0 0 5\nv 1 0 5\nv 0 1 5\nf 1 2 3\n"));
  ASSERT_TRUE(ShowMvsFile(&dense, obj, {}));
  EXPECT_NEAR(dense.scene->getBound().center().z(), 5, 1e-4);
  EXPECT_EQ(osgDB::Registry::instance()->getOptions(), registry_options);
  ASSERT_TRUE(ShowSfmFile(&viewer_, obj, {}));
  EXPECT_NEAR(viewer_.scene->getBound().center().z(), 0.5, 1e-4);
}

// What the database pager made of a PagedLOD's child file, in a view of
// its own that is closed at the end.
struct PagedChildOutcome {
  // The PagedLOD's children: 1, its own; 2 once the child is loaded.
  unsigned int children = 0;
  std::string loaded_name;
  std::vector<std::string> refused;
};

// Shows the scene at `scene`, a PagedLOD, in a new AT view and renders
// until the pager has read or refused its child, then closes the view.
PagedChildOutcome ShowPagedScene(const std::string& scene) {
  PagedChildOutcome outcome;
  CSceneWidget widget;
  EXPECT_TRUE(ShowExposed(&widget, kWidth, kHeight));
  const auto viewer = std::make_unique<SceneViewer>();
  EXPECT_TRUE(SetUpSfmViewer(viewer.get(), &widget, {}));
  EXPECT_TRUE(ShowSfmFile(viewer.get(), QString::fromStdString(scene), {}));
  auto* paged = dynamic_cast<osg::PagedLOD*>(viewer->scene.get());
  if (paged == nullptr) return outcome;
  const auto* options =
      dynamic_cast<const osgDB::Options*>(paged->getDatabaseOptions());
  const auto* later = dynamic_cast<const LaterReadsUnderRule*>(
      options == nullptr ? nullptr : options->getReadFileCallback());
  // Frames follow one another until the child is there (merged at a frame
  // after its read) or refused; a bound keeps a pager that waits from
  // stopping the test here.
  for (const HangBound bound; !bound.Passed() && paged->getNumChildren() < 2 &&
                              (later == nullptr || later->refused().empty());) {
    widget.grabFramebuffer();
    QTest::qWait(5);
  }
  // More frames, as when the user turns the view: the pager asks for a
  // child it did not get again.
  for (int frame = 0; frame < 20; ++frame) {
    widget.grabFramebuffer();
    QTest::qWait(5);
  }
  outcome.children = paged->getNumChildren();
  if (outcome.children > 1) outcome.loaded_name = paged->getChild(1)->getName();
  if (later != nullptr) {
    for (const RefusedFile& file : later->refused()) {
      outcome.refused.push_back(file.path + ": " + file.reason);
    }
  }
  return outcome;  // closing the view joins the pager's threads
}

TEST_F(SceneViewTest, WhatThePagerLoadsLaterMeetsTheRuleAndClosingNeverWaits) {
  // The pager reads a PagedLOD's child on a thread of its own long after
  // the scene was read: a FIFO there would keep that thread, and the
  // closing window that joins it, waiting for good; another user's link
  // would lead it to this user's private file.
  const std::string secret = Path("secret.osgt");
  osg::ref_ptr<osg::Geode> secret_node = CameraGeode("secret", 0, kGreen);
  ASSERT_TRUE(osgDB::writeNodeFile(*secret_node, secret));
  ASSERT_EQ(chmod(secret.c_str(), 0600), 0);
  for (const char* what : {"file", "fifo", "link"}) {
    SCOPED_TRACE(what);
    const std::string folder = Path(what);
    ASSERT_TRUE(boost::filesystem::create_directories(folder));
    osg::ref_ptr<osg::PagedLOD> paged = new osg::PagedLOD;
    paged->addChild(CameraGeode("image7", 0, kRed), 0, 1e7);
    paged->setFileName(1, "child.osgt");
    paged->setRange(1, 0, 1e7);
    ASSERT_TRUE(osgDB::writeNodeFile(*paged, folder + "/scene.osgt"));
    const std::string child = folder + "/child.osgt";
    std::unique_ptr<PlantedFifo> fifo;
    std::vector<std::string> refused;
    if (std::string(what) == "file") {
      ASSERT_TRUE(
          osgDB::writeNodeFile(*CameraGeode("child", 1, kGreen), child));
    } else if (std::string(what) == "fifo") {
      // The guard's time spans the whole case, which a sanitized build on a
      // busy machine makes long.
      fifo = std::make_unique<PlantedFifo>(child, /*guard_seconds=*/60);
      ASSERT_TRUE(fifo->made());
      refused = {child + ": it is a FIFO (named pipe), not a file"};
    } else {
      if (geteuid() != 0) continue;  // only root makes another user's link
      ASSERT_EQ(chown(folder.c_str(), kOtherUserId, kOtherGroupId), 0);
      ASSERT_EQ(chmod(folder.c_str(), 01777), 0);
      std::string why;
      ASSERT_TRUE(PlantLinkOfThirdUser(secret, child, &why)) << why;
      refused = {child + ": " + PlantedLinkRefusal(child)};
    }
    const PagedChildOutcome outcome = ShowPagedScene(folder + "/scene.osgt");
    EXPECT_EQ(outcome.refused, refused);
    EXPECT_EQ(outcome.children, refused.empty() ? 2u : 1u);
    EXPECT_EQ(outcome.loaded_name, refused.empty() ? "child" : "");
    if (fifo != nullptr) {
      EXPECT_FALSE(fifo->guard_opened()) << "the pager waited for the FIFO";
    }
  }
}

// How many levels the deepest node lies below `root`, gone down without
// recursion: a tree that nests without end must not end the test.
int DeepestLevel(osg::Node* root) {
  int deepest = 0;
  std::vector<std::pair<osg::Node*, int>> nodes = {{root, 0}};
  while (!nodes.empty()) {
    const std::pair<osg::Node*, int> node = nodes.back();
    nodes.pop_back();
    deepest = std::max(deepest, node.second);
    osg::Group* group = node.first->asGroup();
    for (unsigned i = 0; group != nullptr && i < group->getNumChildren(); ++i) {
      nodes.push_back({group->getChild(i), node.second + 1});
    }
  }
  return deepest;
}

TEST_F(SceneViewTest, PagedFilesNestNoDeeperThanTheViewDrawsAndSaySo) {
  // Each file names the next, the last the first; the pager loads one
  // below the other as long as they are in range, each read checked on
  // its own. A scene as deep as a file may be that names itself ended
  // the window within seconds.
  struct File {
    std::string name;
    int groups;
  };
  struct Case {
    const char* what;
    std::vector<File> files;
    std::vector<std::string> above_itself;
    std::vector<std::string> too_deep;
    int deepest;
  };
  std::vector<File> chain;
  for (int i = 0; i < 12; ++i)
    chain.push_back({"chain" + std::to_string(i), 60});
  const Case kCases[] = {
      {"a scene that names itself",
       {{"self", kSceneDeepestNode - 2}},
       {"self"},
       {},
       kSceneDeepestNode},
      {"two files that name each other", {{"a", 2}, {"b", 2}}, {"a"}, {}, 7},
      // Each lies 61 levels below the one before and nests 62 deep.
      {"a chain of files", chain, {}, {"chain4"}, 3 * 61 + 62},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const std::string folder = Path(c.what);
    ASSERT_TRUE(boost::filesystem::create_directories(folder));
    for (size_t i = 0; i < c.files.size(); ++i) {
      const File& next = c.files[(i + 1) % c.files.size()];
      ASSERT_TRUE(WritePagedScene(folder + "/" + c.files[i].name + ".osgb",
                                  c.files[i].groups, next.name + ".osgb"));
    }
    std::vector<std::string> above_itself;
    std::vector<std::string> too_deep;
    std::vector<RefusedFile> refused;
    viewer_.later_read_news = [&](const LaterReadNews& news) {
      for (const UnloadedFile& file : news.unloaded) {
        (file.above_itself ? above_itself : too_deep).push_back(file.path);
      }
      refused.insert(refused.end(), news.refused.begin(), news.refused.end());
    };
    ASSERT_TRUE(ShowSfmFile(
        &viewer_,
        QString::fromStdString(folder + "/" + c.files[0].name + ".osgb"), {}));
    // The user turns the view until the pager has said what it did not
    // load, and for a while after; a bound keeps a pager that loads
    // without end from keeping the test.
    int frames_after = 0;
    const HangBound bound;
    for (int frame = 0; !bound.Passed() && frames_after < 100; ++frame) {
      const double angle = 0.01 * frame;
      viewer_.viewer->getCameraManipulator()->setByInverseMatrix(
          osg::Matrixd::lookAt(
              osg::Vec3d(10 * std::sin(angle), 0, -10 * std::cos(angle)),
              osg::Vec3d(0, 0, 0), osg::Vec3d(0, -1, 0)));
      Render();
      QTest::qWait(2);
      if (!above_itself.empty() || !too_deep.empty()) ++frames_after;
    }
    std::vector<std::string> expected_above;
    for (const std::string& name : c.above_itself) {
      expected_above.push_back(folder + "/" + name + ".osgb");
    }
    std::vector<std::string> expected_deep;
    for (const std::string& name : c.too_deep) {
      expected_deep.push_back(folder + "/" + name + ".osgb");
    }
    EXPECT_EQ(above_itself, expected_above);
    EXPECT_EQ(too_deep, expected_deep);
    EXPECT_TRUE(refused.empty());
    EXPECT_EQ(DeepestLevel(viewer_.scene.get()), c.deepest);
    viewer_.later_read_news = nullptr;
    EmptySceneView(&viewer_);
  }
}

// Counts the lines OpenSceneGraph prints that begin with `start`, from
// whichever thread, while it lives.
class NotifyLineCounter : public osg::NotifyHandler {
 public:
  explicit NotifyLineCounter(std::string start) : start_(std::move(start)) {}

  void notify(osg::NotifySeverity, const char* message) override {
    if (std::string(message).rfind(start_, 0) == 0) ++lines;
  }

  std::atomic<int> lines{0};

 private:
  const std::string start_;
};

// The handler of OpenSceneGraph's notices replaced by `handler` while it
// lives.
class NotifyHandlerAs {
 public:
  explicit NotifyHandlerAs(osg::NotifyHandler* handler)
      : old_(osg::getNotifyHandler()) {
    osg::setNotifyHandler(handler);
  }
  ~NotifyHandlerAs() { osg::setNotifyHandler(old_.get()); }
  NotifyHandlerAs(const NotifyHandlerAs&) = delete;
  NotifyHandlerAs& operator=(const NotifyHandlerAs&) = delete;

 private:
  const osg::ref_ptr<osg::NotifyHandler> old_;
};

TEST_F(SceneViewTest, ADamagedTileIsReadOnceUntilItIsReplaced) {
  // The pager asks at every frame for a child it did not get: a tile
  // found damaged, or that its reader refuses, must not cost a reading
  // process's read each time, while a tile put in its place is read and
  // drawn. The view names what it did not get; the pager prints nothing
  // of its own at each request.
  const std::string kTriangle =
      "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\n"
      "property float y\nproperty float z\nelement face 1\n"
      "property list uchar int vertex_indices\nend_header\n"
      "0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n";
  ASSERT_TRUE(osgDB::writeNodeFile(*Triangle(), Path("triangle.osgb")));
  const std::string kSoundOsgb = Contents(Path("triangle.osgb"));
  ASSERT_GT(kSoundOsgb.size(), 100u);
  struct Case {
    const char* what;
    const char* tile;
    std::string bytes;
    bool damaged;  // else refused by its reader
    std::string sound;
  };
  const Case kCases[] = {
      // OpenSceneGraph's reader of PLY files ends by a crash on it.
      {"a PLY tile without elements", "tile.ply",
       "ply\nformat ascii 1.0\nend_header\n", true, kTriangle},
      {"a tile that is no scene", "tile.osgb",
       "osgb? no: a tile cut short by a full disk", false, kSoundOsgb},
      // Cut within the objects' header, where the reader fails without a
      // crash.
      {"a tile cut short", "tile.osgb", kSoundOsgb.substr(0, 100), false,
       kSoundOsgb},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const std::string folder = Path(c.what);
    ASSERT_TRUE(boost::filesystem::create_directories(folder));
    const std::string tile = Write(std::string(c.what) + "/" + c.tile, c.bytes);
    ASSERT_TRUE(WritePagedScene(folder + "/scene.osgb", 0, c.tile));
    const osg::ref_ptr<NotifyLineCounter> pager_lines =
        new NotifyLineCounter("Error in reading file");
    const NotifyHandlerAs counting(pager_lines.get());
    ASSERT_TRUE(ShowSfmFile(
        &viewer_, QString::fromStdString(folder + "/scene.osgb"), {}));
    auto* paged = dynamic_cast<osg::PagedLOD*>(viewer_.scene.get());
    ASSERT_NE(paged, nullptr);
    const LaterReadsUnderRule* later = LaterReadsOf(paged);
    ASSERT_NE(later, nullptr);
    // Frames until the tile is refused, then many more as the user turns
    // the view; a bound keeps a pager that waits from keeping the test.
    int frames_after = 0;
    for (const HangBound bound; !bound.Passed() && frames_after < 100;) {
      Render();
      QTest::qWait(5);
      if (!later->refused().empty()) ++frames_after;
    }
    ASSERT_EQ(later->refused().size(), 1u);
    const std::string reason = later->refused()[0].reason;
    EXPECT_EQ(later->refused()[0].path, tile);
    EXPECT_EQ(IsDamagedFileReason(reason), c.damaged) << reason;
    EXPECT_EQ(IsSceneReaderRefusalReason(reason), !c.damaged) << reason;
    EXPECT_EQ(later->reads(), 1);
    EXPECT_EQ(paged->getNumChildren(), 1u);

    // A sound tile in its place: another file, read again.
    const std::string replacement =
        Write(std::string(c.what) + "/tile.new", c.sound);
    ASSERT_EQ(rename(replacement.c_str(), tile.c_str()), 0);
    for (const HangBound bound;
         !bound.Passed() && paged->getNumChildren() < 2;) {
      Render();
      QTest::qWait(5);
    }
    EXPECT_EQ(paged->getNumChildren(), 2u);
    EXPECT_EQ(later->reads(), 2);
    EXPECT_EQ(later->refused().size(), 1u);
    EmptySceneView(&viewer_);
    EXPECT_EQ(pager_lines->lines, 0);
  }
}

// The textures under a node, and how many of them have their GL object in
// a context.
class TexturesUnder : public osg::NodeVisitor {
 public:
  TexturesUnder() : osg::NodeVisitor(TRAVERSE_ALL_CHILDREN) {}
  void apply(osg::Node& node) override {
    Take(node.getStateSet());
    traverse(node);
  }
  void apply(osg::Drawable& drawable) override { Take(drawable.getStateSet()); }
  int MadeIn(unsigned int context) const {
    return static_cast<int>(std::count_if(
        textures_.begin(), textures_.end(), [context](osg::Texture* texture) {
          return texture->getTextureObject(context) != nullptr;
        }));
  }
  int count() const { return static_cast<int>(textures_.size()); }

 private:
  void Take(osg::StateSet* state) {
    if (state == nullptr) return;
    for (unsigned int unit = 0; unit < state->getNumTextureAttributeLists();
         ++unit) {
      osg::StateAttribute* attribute =
          state->getTextureAttribute(unit, osg::StateAttribute::TEXTURE);
      if (attribute != nullptr) textures_.insert(attribute->asTexture());
    }
  }
  std::set<osg::Texture*> textures_;
};

// Looks, at the start of each frame's draw, whether the PagedLOD's tile
// joined it, and how many of its textures were made then.
struct TileAtItsFirstDraw : osg::Camera::DrawCallback {
  explicit TileAtItsFirstDraw(osg::PagedLOD* paged) : paged(paged) {}
  void operator()(osg::RenderInfo& info) const override {
    if (textures >= 0 || paged->getNumChildren() < 2) return;
    TexturesUnder under;
    paged->getChild(1)->accept(under);
    textures = under.count();
    made = under.MadeIn(info.getContextID());
  }
  osg::PagedLOD* paged;
  mutable int textures = -1;
  mutable int made = 0;
};

TEST_F(SceneViewTest, APagedTileJoinsTheSceneWithItsTexturesMade) {
  // Made inside the frame that first draws the tile, a tile's pictures
  // held the window for seconds; made a part per frame before it joins,
  // the tile is drawn at once.
  const std::string folder = Path("paged");
  ASSERT_TRUE(boost::filesystem::create_directories(folder));
  ASSERT_TRUE(WriteTileWithPicturesInside(folder + "/tile.osgb", 2, 256, 256,
                                          /*compressed=*/false));
  ASSERT_TRUE(WritePagedScene(folder + "/scene.osgb", 0, "tile.osgb"));
  ASSERT_TRUE(ShowSfmFile(&viewer_,
                          QString::fromStdString(folder + "/scene.osgb"), {}));
  auto* paged = dynamic_cast<osg::PagedLOD*>(viewer_.scene.get());
  ASSERT_NE(paged, nullptr);
  const osg::ref_ptr<TileAtItsFirstDraw> first_draw =
      new TileAtItsFirstDraw(paged);
  viewer_.viewer->getCamera()->setPreDrawCallback(first_draw.get());
  // One frame, as the user's last move: the frames that make the tile and
  // merge it follow without input.
  Render();
  EXPECT_TRUE(QTest::qWaitFor([paged] { return paged->getNumChildren() == 2; },
                              kHangBoundMs));
  Render();
  EXPECT_EQ(first_draw->textures, 2);
  EXPECT_EQ(first_draw->made, 2);
  viewer_.viewer->getCamera()->setPreDrawCallback(nullptr);
}

// Records the key presses that reach the viewer's handlers.
struct KeyRecorder : osgGA::GUIEventHandler {
  bool handle(const osgGA::GUIEventAdapter& event,
              osgGA::GUIActionAdapter&) override {
    if (event.getEventType() == osgGA::GUIEventAdapter::KEYDOWN) {
      keys.push_back(event.getKey());
      shifted.push_back(
          (event.getModKeyMask() & osgGA::GUIEventAdapter::MODKEY_SHIFT) != 0);
    }
    return false;
  }
  std::vector<int> keys;
  std::vector<bool> shifted;
};

TEST_F(SceneViewTest, WheelKeysAndResizesReachTheViewer) {
  ASSERT_TRUE(ShowSfmFile(&viewer_, WriteScene({{"image7", 0}}), {}));
  Render();
  const double distance = (Eye() - osg::Vec3d(0, 0, 0)).length();
  QWheelEvent wheel(
      QPointF(kWidth / 2, kHeight / 2),
      QPointF(widget_.mapToGlobal(QPoint(kWidth / 2, kHeight / 2))), QPoint(),
      QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(&widget_, &wheel);
  Render();
  EXPECT_NE((Eye() - osg::Vec3d(0, 0, 0)).length(), distance);

  // Keys reach the handlers as their OpenSceneGraph symbols.
  osg::ref_ptr<KeyRecorder> keys = new KeyRecorder;
  viewer_.viewer->getEventHandlers().push_front(keys);
  QKeyEvent w(QEvent::KeyPress, Qt::Key_W, Qt::ShiftModifier, "W");
  QApplication::sendEvent(&widget_, &w);
  QKeyEvent left(QEvent::KeyPress, Qt::Key_Left, Qt::NoModifier);
  QApplication::sendEvent(&widget_, &left);
  Render();
  EXPECT_EQ(keys->keys,
            (std::vector<int>{'W', osgGA::GUIEventAdapter::KEY_Left}));
  EXPECT_EQ(keys->shifted, (std::vector<bool>{true, false}));

  widget_.resize(200, 100);
  Render();
  const osg::Viewport* viewport = viewer_.viewer->getCamera()->getViewport();
  EXPECT_EQ(viewport->width(), 200 * widget_.devicePixelRatioF());
  EXPECT_EQ(viewport->height(), 100 * widget_.devicePixelRatioF());
}

TEST(OsgKeyOfQtKey, CharactersAndSpecialKeys) {
  using Key = osgGA::GUIEventAdapter::KeySymbol;
  struct Case {
    int qt_key;
    QString text;
    int osg_key;
  };
  const Case cases[] = {
      {Qt::Key_S, "s", 's'},
      {Qt::Key_S, "S", 'S'},
      {Qt::Key_Space, " ", Key::KEY_Space},
      {Qt::Key_Left, "", Key::KEY_Left},
      {Qt::Key_Escape, "\x1b", Key::KEY_Escape},
      {Qt::Key_F3, "", Key::KEY_F3},
      {Qt::Key_Return, "\r", Key::KEY_Return},
      {Qt::Key_unknown, "", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(OsgKeyOfQtKey(c.qt_key, c.text), c.osg_key) << c.qt_key;
  }
}

}  // namespace
}  // namespace zephal
