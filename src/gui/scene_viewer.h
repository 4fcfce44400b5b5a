#ifndef ZEPHAL_GUI_SCENE_VIEWER_H_
#define ZEPHAL_GUI_SCENE_VIEWER_H_

// The two 3D views of the result tabs: the AT view shows the scene file of
// an AT run (sparse points and one camera per registered photograph, the
// camera geodes named "image<id>"), the dense view a product of the dense
// program; both draw the models' bounding boxes on top. In the AT view a
// left click picks the nearest camera of the shown model.

#include <QObject>
#include <QString>
#include <QTimer>
#include <array>
#include <functional>
#include <memory>
#include <osg/Geode>
#include <osg/Group>
#include <osg/ref_ptr>
#include <osgDB/Options>
#include <osgGA/GUIEventHandler>
#include <osgViewer/Viewer>
#include <string>
#include <vector>

#include "gui/scene_first_draw.h"
#include "gui/scene_read/scene_read.h"
#include "gui/scene_release.h"
#include "gui/scene_widget.h"

namespace zephal {

// A model's axis-aligned box: min x, max x, min y, max y, min z, max z.
using SceneBox = std::array<double, 6>;

// The viewer and scene of one 3D view. Members are released in the reverse
// order of their declaration: boxes, scene, graphics window, root, viewer,
// then what tells of the later reads, and the release, emptied before the
// viewer went.
struct SceneViewer {
  SceneViewer();
  SceneViewer(const SceneViewer&) = delete;
  SceneViewer& operator=(const SceneViewer&) = delete;
  // Releases the viewer's GL objects in the widget's context while it has
  // one, the scenes still let go of among them, and detaches the widget.
  ~SceneViewer();

  // The scenes the view let go of, freed a part per turn of the window's
  // event loop (gui/scene_release.h), and the timer that brings those turns.
  SceneRelease release;
  QTimer releaseTurns;

  // Told on the window's thread what the pager's later reads of the shown
  // scene refused, could not read, left out or did not load
  // (gui/scene_read/window/later_reads.h).
  std::function<void(const LaterReadNews& news)> later_read_news;
  // Where the pager's threads post those news; it outlives the scene.
  std::unique_ptr<QObject> news_post = std::make_unique<QObject>();
  osg::ref_ptr<osgViewer::Viewer> viewer = new osgViewer::Viewer;
  osg::ref_ptr<osg::Group> root;
  osg::ref_ptr<WidgetGraphicsWindow> graphicsWindow;
  // The node read from the loaded file while it is shown.
  osg::ref_ptr<osg::Node> scene;
  osg::ref_ptr<osg::Geode> boxes;
  // The scene while its first showing is made, before it joins `root`
  // (gui/scene_first_draw.h); null once it joined, and without scene.
  std::unique_ptr<SceneFirstDraw> firstDraw;
};

// What a pick in the AT view asks of its window.
struct PickCallbacks {
  // True when the shown model holds the image with this id.
  std::function<bool(int image_id)> holds_image;
  // The camera geode of that image was picked.
  std::function<void(int image_id, osg::Node* node)> picked;
};

// Set up once per view with its widget; false only when the graphics window
// cannot be made. The AT view gets a pick handler that reports to `picks`.
bool SetUpSfmViewer(SceneViewer* viewer, CSceneWidget* widget,
                    PickCallbacks picks);
bool SetUpMvsViewer(SceneViewer* viewer, CSceneWidget* widget);

// Showing a file in a view goes in two steps, so that the read between
// them runs off the window's thread (gui/scene_read/window/read_job.h): the
// view is emptied for the read, which takes the returned options, and its
// outcome is shown once the read ended.

// The AT view before a read of its scene: its scene and boxes go, the
// scene freed a part per turn of the window's event loop. The read takes
// the reader registry's options.
osg::ref_ptr<const osgDB::Options> BeginSfmSceneRead(SceneViewer* viewer);

// The dense view before a read of a product: its scene and boxes go. The
// read takes the reader option "noRotation", and no other read does.
osg::ref_ptr<const osgDB::Options> BeginMvsSceneRead(SceneViewer* viewer);

// The AT view once the read of its scene ended: the scene `read` gave,
// with the boxes, and the camera home; false, with an empty view, when the
// read gave no scene. The scene joins the view once its first showing is
// made, a part per turn of the window's event loop (its widget's
// FirstShowingDrawn follows).
bool ShowSfmSceneRead(SceneViewer* viewer, const SceneFileRead& read,
                      const std::vector<SceneBox>& boxes);

// The dense view likewise; its root becomes the view's scene data, also
// when the read gave no scene.
bool ShowMvsSceneRead(SceneViewer* viewer, const SceneFileRead& read,
                      const std::vector<SceneBox>& boxes);

// Whether the view makes the first showing of its scene, which joins the
// view once it is made.
bool DrawsFirstShowing(const SceneViewer& viewer);

// Whether the view still frees scenes it let go of, a part per turn of the
// window's event loop, each part's GL objects deleted in its context.
bool ReleasesScenes(const SceneViewer& viewer);

// Makes the next part of the view's first showing in its widget's context,
// which it makes current; true when the scene joined the view now, for its
// next frame to draw. A widget without OpenGL context (never shown) takes
// the scene at once: its first frame, if any, makes what it draws.
bool MakeFirstShowingPart(SceneViewer* viewer);

// The AT view's boxes rebuilt from `boxes`; the scene and the camera stay.
void ShowSfmBoxes(SceneViewer* viewer, const std::vector<SceneBox>& boxes);

// Removes the scene and the boxes of a view, with a first showing that is
// being made, and renders once.
void EmptySceneView(SceneViewer* viewer);

// Schedules one frame of the view (its widget's next paint renders it),
// and the parts of a first showing that is being made.
void RenderSceneFrame(SceneViewer* viewer);

// Whether the pager of the view reads tiles, makes their GL objects or
// has tiles that wait to join the scene.
bool PagerAtWork(SceneViewer* viewer);

// Whether the pager has tiles read whose GL objects are being made a part
// per frame, or that wait to join the scene: only frames take them on.
bool PagedTilesWaitForFrames(SceneViewer* viewer);

// The boxes as lines: per box its 12 edges, two single-precision vertices
// each, in light grey, line width 4.
osg::ref_ptr<osg::Geode> BuildBoxGeode(const std::vector<SceneBox>& boxes);

// Draws a picked camera as a wire frame (true) or filled again (false).
void SetCameraOutline(osg::Node* node, bool outlined);

// The image id of a camera geode name read as "image%d" from its start.
bool ImageIdOfNodeName(const std::string& name, int* image_id);

// The press handler of the AT view: a left click picks, every press counts
// as handled.
class CPickHandler : public osgGA::GUIEventHandler {
 public:
  CPickHandler(SceneViewer* viewer, PickCallbacks picks);

  bool handle(const osgGA::GUIEventAdapter& event,
              osgGA::GUIActionAdapter& action) override;

  // Picks the nearest camera geode of the shown model under the event's
  // pointer, if there is one.
  void Pick(const osgGA::GUIEventAdapter& event);

 private:
  SceneViewer* viewer_;
  PickCallbacks picks_;
};

// Keeps the graphics window's size in step with resize events.
class ResizeHandler : public osgGA::GUIEventHandler {
 public:
  explicit ResizeHandler(osgViewer::GraphicsWindow* window) : window_(window) {}

  bool handle(const osgGA::GUIEventAdapter& event,
              osgGA::GUIActionAdapter& action) override;

 private:
  osgViewer::GraphicsWindow* window_;
};

}  // namespace zephal

#endif  // ZEPHAL_GUI_SCENE_VIEWER_H_
