#ifndef ZEPHAL_FUZZ_SCENE_FRAME_H_
#define ZEPHAL_FUZZ_SCENE_FRAME_H_

// One frame of a scene drawn by a real OpenSceneGraph viewer, as the 3D
// views draw it: its bound computed for the home position, culled, its
// GL objects compiled and drawn. The viewer draws into a small off-screen
// buffer of the X display that the fuzz script runs the targets on
// (xvfb-run), made once per process. Header only: for the fuzz targets.

#include <cstdio>
#include <cstdlib>
#include <osg/GraphicsContext>
#include <osg/Node>
#include <osgGA/TrackballManipulator>
#include <osgViewer/Viewer>

namespace zephal {
namespace fuzz {

// The viewer of this process; ends the process when no OpenGL context can
// be made (no display), which would make every draw pass unseen.
inline osgViewer::Viewer& FrameViewer() {
  static osgViewer::Viewer* viewer = [] {
    osg::ref_ptr<osg::GraphicsContext::Traits> traits =
        new osg::GraphicsContext::Traits;
    traits->width = 64;
    traits->height = 64;
    traits->pbuffer = true;
    traits->readDISPLAY();
    traits->setUndefinedScreenDetailsToDefaultScreen();
    osg::ref_ptr<osg::GraphicsContext> context =
        osg::GraphicsContext::createGraphicsContext(traits.get());
    if (context == nullptr) {
      traits->pbuffer = false;
      context = osg::GraphicsContext::createGraphicsContext(traits.get());
    }
    if (context == nullptr) {
      std::fprintf(stderr, "no OpenGL context: run on a display (xvfb-run)\n");
      std::exit(1);
    }
    auto* made = new osgViewer::Viewer;
    made->setThreadingModel(osgViewer::Viewer::SingleThreaded);
    made->getCamera()->setGraphicsContext(context.get());
    made->getCamera()->setViewport(0, 0, traits->width, traits->height);
    made->setCameraManipulator(new osgGA::TrackballManipulator);
    made->realize();
    return made;
  }();
  return *viewer;
}

// Draws one frame of `scene`, then lets it go.
inline void DrawOneFrame(osg::Node* scene) {
  osgViewer::Viewer& viewer = FrameViewer();
  viewer.setSceneData(scene);
  viewer.home();
  viewer.frame();
  viewer.setSceneData(nullptr);
}

}  // namespace fuzz
}  // namespace zephal

#endif  // ZEPHAL_FUZZ_SCENE_FRAME_H_
