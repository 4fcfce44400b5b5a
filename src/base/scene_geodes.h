#ifndef ZEPHAL_BASE_SCENE_GEODES_H_
#define ZEPHAL_BASE_SCENE_GEODES_H_

// The OpenSceneGraph scene of a reconstruction, in the reconstruction's own
// coordinates:
//  - a model geode (no name) with the coloured 3D points and a blue dot at the
//    projection centre of every registered image (points of size 4), and the
//    lines: the world axes (5 units, red x, green y, blue z), then per image
//    its viewing pyramid in blue, its camera x axis in red and y axis in green
//    (0.4 units) and four white rays towards the image corners, ending at the
//    pyramid's depth (line width 4);
//  - one geode per registered image named "image<id>" holding a translucent
//    rectangle at the pyramid's base, which the desktop application picks to
//    find the image again.
// Lighting is off on every geometry. Registered images appear in the order
// given, the same in all three places.

#include <array>
#include <osg/Geode>
#include <osg/ref_ptr>
#include <vector>

#include "base/camera.h"
#include "base/image.h"
#include "base/point3d.h"

namespace zephal {

class Reconstruction;

// The viewing pyramid of an image in world coordinates: `edges` holds the
// four segments from the centre C to the base corners A, B, P, Q
// (C A C B C P C Q) and `rectangle` the base as triangles A B P and P B Q.
// The base lies 0.0497 units in front of the camera and is W / 600 units
// wide for a camera W pixels wide, whatever its focal length.
void ComputeImageFrustum(const Image& image, const Camera& camera,
                         std::array<osg::Vec3f, 8>* edges,
                         std::array<osg::Vec3f, 6>* rectangle);

struct SceneImage {
  const Image* image;
  const Camera* camera;
};

// The scene of a reconstruction: all its 3D points and its registered images
// in the order of its image map. Every registered image's camera must be in
// the reconstruction.
std::vector<osg::ref_ptr<osg::Geode>> BuildSceneGeodes(
    const Reconstruction& reconstruction);

// The model geode first, then one geode per image of `registered_images`.
std::vector<osg::ref_ptr<osg::Geode>> BuildSceneGeodes(
    const std::vector<const Point3D*>& points3D,
    const std::vector<SceneImage>& registered_images);

}  // namespace zephal

#endif  // ZEPHAL_BASE_SCENE_GEODES_H_
