#include "gui/scene_viewer.h"

#include <cstdio>
#include <cstdlib>
#include <osg/GLObjects>
#include <osg/Geometry>
#include <osg/LineWidth>
#include <osg/PolygonMode>
#include <osgDB/Registry>
#include <osgGA/StateSetManipulator>
#include <osgGA/TrackballManipulator>
#include <osgUtil/IncrementalCompileOperation>
#include <osgUtil/LineSegmentIntersector>
#include <osgViewer/ViewerEventHandlers>
#include <utility>

#include "gui/scene_pager.h"
#include "gui/scene_read/scene_read.h"

namespace zephal {
namespace {

// What the window's thread spends per frame on making the GL objects of the
// tiles the pager loaded (textures, display lists), before they join the
// scene: at least this much of a frame, more when the frame left time
// within the frame rate aimed at; half of it goes to deleting GL objects.
// One texture is made whole whatever the time, so one large picture still
// costs its frame what it costs. The bench scene_pager_bench weighs it.
constexpr double kCompileSecondsPerFrame = 0.008;
constexpr double kCompileTargetFrameRate = 60.0;
// Larger than the blocks the C library keeps apart for reuse, smaller than
// those it maps alone.
constexpr size_t kMergingBlockBytes = 64 * 1024;
constexpr double kFieldOfViewDegrees = 60.0;
constexpr double kNearPlane = 1.0;
constexpr double kFarPlane = 100.0;
// Zooming with the wheel and keeping the model size up to date.
constexpr unsigned int kManipulatorFlags =
    osgGA::StandardManipulator::UPDATE_MODEL_SIZE |
    osgGA::StandardManipulator::PROCESS_MOUSE_WHEEL;

// Corners of a box (min x, max x, min y, max y, min z, max z) by the value
// each coordinate takes, and its edges as corner pairs.
constexpr int kCornerValues[8][3] = {{1, 2, 4}, {1, 2, 5}, {1, 3, 5},
                                     {1, 3, 4}, {0, 2, 4}, {0, 2, 5},
                                     {0, 3, 5}, {0, 3, 4}};
constexpr int kBoxEdges[12][2] = {{0, 1}, {2, 3}, {4, 5}, {6, 7},
                                  {0, 3}, {1, 2}, {4, 7}, {5, 6},
                                  {0, 4}, {3, 7}, {1, 5}, {2, 6}};

// The camera settings both views share.
void ConfigureCamera(osg::Camera* camera, WidgetGraphicsWindow* window,
                     CSceneWidget* widget) {
  const int width = widget->DeviceWidth();
  const int height = widget->DeviceHeight();
  camera->setGraphicsContext(window);
  camera->setViewport(new osg::Viewport(0, 0, width, height));
  camera->setName("MasterCamera");
  camera->setClearColor(osg::Vec4(0.2f, 0.2f, 0.2f, 1.0f));
  camera->setProjectionMatrixAsPerspective(
      kFieldOfViewDegrees,
      static_cast<double>(width) / static_cast<double>(height), kNearPlane,
      kFarPlane);
}

// The pager makes the GL objects of a loaded tile in the view's context a
// part per frame (inside the frame, on the window's thread), and merges the
// tile only once they are made; without it the frame that merges a tile
// makes all of them at once.
void CompileLoadedTilesAPartPerFrame(SceneViewer* viewer) {
  osg::ref_ptr<osgUtil::IncrementalCompileOperation> compile =
      new osgUtil::IncrementalCompileOperation;
  compile->setTargetFrameRate(kCompileTargetFrameRate);
  compile->setMinimumTimeAvailableForGLCompileAndDeletePerFrame(
      kCompileSecondsPerFrame);
  // Attaches it to the camera's graphics window and to the scene's pager.
  viewer->viewer->setIncrementalCompileOperation(compile.get());
  viewer->viewer->getDatabasePager()->setDoPreCompile(true);
}

// The viewer settings and handlers both views share, up to the window-size
// handler; the AT view adds its pick handler after them.
bool SetUpViewer(SceneViewer* viewer, CSceneWidget* widget, bool own_camera) {
  osgViewer::Viewer* view = viewer->viewer.get();
  view->setThreadingModel(osgViewer::Viewer::SingleThreaded);
  view->setKeyEventSetsDone(0);
  viewer->root = new osg::Group;
  viewer->graphicsWindow = new WidgetGraphicsWindow(widget);
  if (!viewer->graphicsWindow.valid()) return false;
  widget->SetViewer(viewer);

  osg::ref_ptr<osg::Camera> camera =
      own_camera ? new osg::Camera : view->getCamera();
  ConfigureCamera(camera.get(), viewer->graphicsWindow.get(), widget);
  if (own_camera) {
    camera->setClearMask(camera->getClearMask() | GL_STENCIL_BUFFER_BIT);
    view->setCamera(camera.get());
    view->setSceneData(viewer->root.get());
  }
  // The pager that joins its threads when the view goes (the scene data
  // the dense view takes later keeps it).
  view->setDatabasePager(new SceneDatabasePager);
  CompileLoadedTilesAPartPerFrame(viewer);
  // The widget's framebuffer object has one colour buffer, which is where
  // drawing and reading go already; naming the back buffer would be invalid
  // there.

  view->addEventHandler(new osgViewer::StatsHandler);
  view->setCameraManipulator(
      new osgGA::TrackballManipulator(kManipulatorFlags));
  view->addEventHandler(
      new osgGA::StateSetManipulator(camera->getOrCreateStateSet()));
  view->addEventHandler(new ResizeHandler(viewer->graphicsWindow.get()));
  view->addEventHandler(new osgViewer::WindowSizeHandler);
  return true;
}

// Touch events and no lighting: the scene colours its own geometry.
void FinishSetUp(SceneViewer* viewer) {
  viewer->graphicsWindow->setTouchEventsEnabled(true);
  osg::StateSet* state = viewer->viewer->getCamera()->getOrCreateStateSet();
  state->setMode(GL_LIGHT0,
                 osg::StateAttribute::OFF | osg::StateAttribute::OVERRIDE);
  state->setMode(GL_LIGHTING,
                 osg::StateAttribute::OFF | osg::StateAttribute::OVERRIDE);
}

void RemoveSceneAndBoxes(SceneViewer* viewer) {
  // What the pager still reads for a scene that goes is wanted no more.
  CancelLaterReads(viewer->scene.get());
  // What is made of a first showing no longer wanted is not waited for.
  viewer->firstDraw.reset();
  if (!viewer->root.valid()) return;
  if (viewer->scene.valid()) viewer->root->removeChild(viewer->scene.get());
  if (viewer->boxes.valid()) viewer->root->removeChild(viewer->boxes.get());
}

void ShowBoxes(SceneViewer* viewer, const std::vector<SceneBox>& boxes) {
  viewer->boxes = BuildBoxGeode(boxes);
  viewer->root->addChild(viewer->boxes.get());
}

// Hands what the later reads of the scene just shown come to tell to the
// view's handler, on the window's thread.
void WatchLaterReads(SceneViewer* viewer) {
  LaterReadsUnderRule* reads = LaterReadsOf(viewer->scene.get());
  if (reads == nullptr) return;
  QObject* post = viewer->news_post.get();
  // The scene's reads stop telling as it goes (CancelLaterReads), before
  // the viewer, and the post with it, does.
  reads->TellNews([viewer, post](LaterReadNews news) {
    QMetaObject::invokeMethod(
        post,
        [viewer, news = std::move(news)] {
          if (viewer->later_read_news) viewer->later_read_news(news);
        },
        Qt::QueuedConnection);
  });
}

// Deletes in the view's context the GL objects that a part handed to the
// context's orphan lists. The next frame would otherwise take on those of
// every part since the last frame at once: OpenSceneGraph moves every
// buffer object orphaned since to the lists it deletes from, however many.
void DeleteOrphanedGLObjects(SceneViewer* viewer) {
  WidgetGraphicsWindow* window = viewer->graphicsWindow.get();
  if (window == nullptr || !window->makeCurrent()) return;
  osg::flushAllDeletedGLObjects(window->getState()->getContextID());
  window->widget()->doneCurrent();
}

// The C library merges the small blocks freed into larger free ones only
// at the next allocation of a large block, all those freed since the last
// at once: one after each part merges the part's own. Called through a
// pointer the compiler cannot see through, which would drop the pair.
void MergeFreedBlocks() {
  static void* (*volatile allocate)(size_t) = std::malloc;
  std::free(allocate(kMergingBlockBytes));
}

// Frees the next part of the scenes let go of; the turns end once all are.
void ReleaseScenePart(SceneViewer* viewer) {
  const bool done = viewer->release.ReleaseNextPart();
  MergeFreedBlocks();
  DeleteOrphanedGLObjects(viewer);
  if (done) viewer->releaseTurns.stop();
}

// The view's reference to its scene goes to the release, which frees the
// scene a part per turn once no one else holds it.
void LetGoOfScene(SceneViewer* viewer) {
  if (!viewer->scene.valid()) return;
  viewer->release.Take(viewer->scene);
  viewer->scene = nullptr;
  viewer->releaseTurns.start();
}

void MoveHome(SceneViewer* viewer, const osg::Vec3d& eye,
              const osg::Vec3d& centre) {
  osgGA::CameraManipulator* manipulator =
      viewer->viewer->getCameraManipulator();
  if (manipulator != nullptr) {
    manipulator->setHomePosition(eye, centre, osg::Vec3d(0, -1, 0), false);
  }
  viewer->viewer->home();
}

}  // namespace

SceneViewer::SceneViewer() {
  // A part at each turn, after the events that came meanwhile.
  releaseTurns.setInterval(0);
  QObject::connect(&releaseTurns, &QTimer::timeout, &releaseTurns,
                   [this] { ReleaseScenePart(this); });
}

SceneViewer::~SceneViewer() {
  // The pager's threads, which releasing the viewer joins, may be reading
  // the scene's later files: they end at once, unread.
  CancelLaterReads(scene.get());
  firstDraw.reset();
  CSceneWidget* widget =
      graphicsWindow.valid() ? graphicsWindow->widget() : nullptr;
  const bool current = widget != nullptr && widget->context() != nullptr;
  if (current) widget->makeCurrent();
  // The compile operation leaves the window's context, with the tiles it
  // still held; nothing waits for it.
  if (viewer.valid()) viewer->setIncrementalCompileOperation(nullptr);
  boxes = nullptr;
  scene = nullptr;
  // Their display lists orphaned while their context is open.
  releaseTurns.stop();
  release.ReleaseAll();
  graphicsWindow = nullptr;
  root = nullptr;
  viewer = nullptr;
  if (current) widget->doneCurrent();
  if (widget != nullptr && widget->viewer() == this) widget->SetViewer(nullptr);
}

bool SetUpSfmViewer(SceneViewer* viewer, CSceneWidget* widget,
                    PickCallbacks picks) {
  if (!SetUpViewer(viewer, widget, /*own_camera=*/true)) return false;
  viewer->viewer->addEventHandler(new CPickHandler(viewer, std::move(picks)));
  FinishSetUp(viewer);
  return true;
}

bool SetUpMvsViewer(SceneViewer* viewer, CSceneWidget* widget) {
  if (!SetUpViewer(viewer, widget, /*own_camera=*/false)) return false;
  FinishSetUp(viewer);
  return true;
}

osg::ref_ptr<const osgDB::Options> BeginSfmSceneRead(SceneViewer* viewer) {
  EmptySceneView(viewer);
  LetGoOfScene(viewer);
  return osgDB::Registry::instance()->getOptions();
}

osg::ref_ptr<const osgDB::Options> BeginMvsSceneRead(SceneViewer* viewer) {
  BeginSfmSceneRead(viewer);
  // This read's own: the registry's options are every other read's too.
  return new osgDB::Options("noRotation");
}

bool ShowSfmSceneRead(SceneViewer* viewer, const SceneFileRead& read,
                      const std::vector<SceneBox>& boxes) {
  // Boxes redrawn during the read go with it.
  RemoveSceneAndBoxes(viewer);
  LetGoOfScene(viewer);
  viewer->scene = read.scene;
  if (!viewer->scene.valid()) {
    RenderSceneFrame(viewer);
    return false;
  }
  viewer->firstDraw = std::make_unique<SceneFirstDraw>(viewer->scene.get());
  WatchLaterReads(viewer);
  ShowBoxes(viewer, boxes);
  // The engine's camera looks along +z with -y up.
  MoveHome(viewer, osg::Vec3d(0, 0, -10), osg::Vec3d(0, 0, 10));
  RenderSceneFrame(viewer);
  return true;
}

bool ShowMvsSceneRead(SceneViewer* viewer, const SceneFileRead& read,
                      const std::vector<SceneBox>& boxes) {
  RemoveSceneAndBoxes(viewer);
  LetGoOfScene(viewer);
  viewer->scene = read.scene;
  viewer->viewer->setSceneData(viewer->root.get());
  if (!viewer->scene.valid()) {
    RenderSceneFrame(viewer);
    return false;
  }
  viewer->firstDraw = std::make_unique<SceneFirstDraw>(viewer->scene.get());
  WatchLaterReads(viewer);
  ShowBoxes(viewer, boxes);
  MoveHome(viewer, osg::Vec3d(0, 0, -15), osg::Vec3d(0, 0, 5));
  RenderSceneFrame(viewer);
  return true;
}

bool DrawsFirstShowing(const SceneViewer& viewer) {
  return viewer.firstDraw != nullptr;
}

bool ReleasesScenes(const SceneViewer& viewer) {
  return !viewer.release.done();
}

bool MakeFirstShowingPart(SceneViewer* viewer) {
  if (viewer->firstDraw == nullptr) return false;
  WidgetGraphicsWindow* window = viewer->graphicsWindow.get();
  // Making the context current makes OpenSceneGraph's functions of it known;
  // the frame stamp is the one the viewer's frames give the state.
  if (window != nullptr && window->makeCurrent()) {
    window->getState()->setFrameStamp(viewer->viewer->getFrameStamp());
    if (!viewer->firstDraw->MakeNextPart(window->getState())) return false;
  }
  viewer->root->addChild(viewer->firstDraw->scene());
  viewer->firstDraw.reset();
  return true;
}

void ShowSfmBoxes(SceneViewer* viewer, const std::vector<SceneBox>& boxes) {
  if (viewer->boxes.valid()) viewer->root->removeChild(viewer->boxes.get());
  ShowBoxes(viewer, boxes);
  RenderSceneFrame(viewer);
}

void EmptySceneView(SceneViewer* viewer) {
  RemoveSceneAndBoxes(viewer);
  RenderSceneFrame(viewer);
}

void RenderSceneFrame(SceneViewer* viewer) {
  if (!viewer->graphicsWindow.valid()) return;
  CSceneWidget* widget = viewer->graphicsWindow->widget();
  if (widget == nullptr) return;
  widget->update();
  if (DrawsFirstShowing(*viewer)) widget->MakeFirstShowing();
}

bool PagerAtWork(SceneViewer* viewer) {
  if (!viewer->viewer.valid()) return false;
  osgDB::DatabasePager* pager = viewer->viewer->getDatabasePager();
  return pager != nullptr && pager->getRequestsInProgress();
}

bool PagedTilesWaitForFrames(SceneViewer* viewer) {
  if (!viewer->viewer.valid()) return false;
  osgDB::DatabasePager* pager = viewer->viewer->getDatabasePager();
  return pager != nullptr && (pager->getDataToCompileListSize() > 0 ||
                              pager->getDataToMergeListSize() > 0);
}

osg::ref_ptr<osg::Geode> BuildBoxGeode(const std::vector<SceneBox>& boxes) {
  osg::ref_ptr<osg::Geode> geode = new osg::Geode;
  osg::ref_ptr<osg::Geometry> geometry = new osg::Geometry;
  osg::ref_ptr<osg::Vec3Array> vertices = new osg::Vec3Array;
  osg::ref_ptr<osg::Vec4Array> colours = new osg::Vec4Array;
  for (const SceneBox& box : boxes) {
    osg::Vec3 corners[8];
    for (int corner = 0; corner < 8; ++corner) {
      corners[corner].set(static_cast<float>(box[kCornerValues[corner][0]]),
                          static_cast<float>(box[kCornerValues[corner][1]]),
                          static_cast<float>(box[kCornerValues[corner][2]]));
    }
    for (const auto& edge : kBoxEdges) {
      for (int end : edge) {
        vertices->push_back(corners[end]);
        colours->push_back(osg::Vec4(0.7f, 0.7f, 0.7f, 0.7f));
      }
    }
  }
  geometry->setVertexArray(vertices.get());
  geometry->setColorArray(colours.get(), osg::Array::BIND_PER_VERTEX);
  geometry->addPrimitiveSet(new osg::DrawArrays(
      osg::PrimitiveSet::LINES, 0, static_cast<GLsizei>(vertices->size())));
  geometry->getOrCreateStateSet()->setAttribute(new osg::LineWidth(4.0f));
  geode->addDrawable(geometry.get());
  return geode;
}

void SetCameraOutline(osg::Node* node, bool outlined) {
  if (node == nullptr) return;
  node->getOrCreateStateSet()->setAttribute(
      new osg::PolygonMode(
          osg::PolygonMode::FRONT_AND_BACK,
          outlined ? osg::PolygonMode::LINE : osg::PolygonMode::FILL),
      osg::StateAttribute::ON | osg::StateAttribute::OVERRIDE);
}

bool ImageIdOfNodeName(const std::string& name, int* image_id) {
  if (name.find("image") == std::string::npos) return false;
  return std::sscanf(name.c_str(), "image%d", image_id) == 1;
}

CPickHandler::CPickHandler(SceneViewer* viewer, PickCallbacks picks)
    : viewer_(viewer), picks_(std::move(picks)) {}

bool CPickHandler::handle(const osgGA::GUIEventAdapter& event,
                          osgGA::GUIActionAdapter&) {
  if (event.getEventType() != osgGA::GUIEventAdapter::PUSH) return false;
  if (event.getButton() == osgGA::GUIEventAdapter::LEFT_MOUSE_BUTTON) {
    Pick(event);
  }
  return true;
}

void CPickHandler::Pick(const osgGA::GUIEventAdapter& event) {
  osgUtil::LineSegmentIntersector::Intersections hits;
  if (!viewer_->viewer->computeIntersections(event, hits, 0xffffffffu)) {
    return;
  }
  // Hits come nearest first: the first camera of the shown model is the one
  // the user sees under the pointer.
  for (const auto& hit : hits) {
    // The path may end at the drawable; its geode carries the name.
    osg::Node* node = nullptr;
    for (auto it = hit.nodePath.rbegin(); it != hit.nodePath.rend(); ++it) {
      if ((*it)->asDrawable() == nullptr) {
        node = *it;
        break;
      }
    }
    int image_id = 0;
    if (node == nullptr || !ImageIdOfNodeName(node->getName(), &image_id)) {
      continue;
    }
    if (!picks_.holds_image || !picks_.holds_image(image_id)) continue;
    if (picks_.picked) picks_.picked(image_id, node);
    return;
  }
}

bool ResizeHandler::handle(const osgGA::GUIEventAdapter& event,
                           osgGA::GUIActionAdapter&) {
  if (event.getEventType() != osgGA::GUIEventAdapter::RESIZE) return false;
  window_->resized(0, 0, event.getWindowWidth(), event.getWindowHeight());
  return true;
}

}  // namespace zephal
