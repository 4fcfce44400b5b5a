/*
 * Turns 3D points and registered images into OpenSceneGraph geodes: one model geode holding a
 * point geometry and a line geometry, then one geode per image holding a translucent rectangle.
 * Each image's pyramid comes from ComputeImageFrustum, which both the line glyph and the rectangle
 * call, so their corners coincide. Camera-frame points reach the world through the image's inverse
 * projection matrix, whose left 3×3 block rotates and whose last column is the projection centre.
 * The reconstruction overload only gathers pointers and forwards them to the vector overload,
 * which copies every coordinate it needs into the vertex arrays.
 */
#include "base/scene_geodes.h"

#include <osg/Geometry>
#include <osg/LineWidth>
#include <osg/Point>
#include <string>

#include "base/reconstruction.h"

namespace zephal {
namespace {

// The pyramid's size in single precision: half extents of 0.053 units per
// 640 pixels at a depth of 0.053 · 600 / 640 units.
constexpr float kFrustumScale = 0.053f;
// With the scale of 0.053 this is 0.0496875, the depth the tests expect for every pyramid base and
// every ray end.
constexpr float kFrustumDepth = (kFrustumScale * 600.0f) / 640.0f;
constexpr double kCameraAxisLength = 0.4;
constexpr float kWorldAxisLength = 5.0f;
constexpr float kPointSize = 4.0f;
constexpr float kLineWidth = 4.0f;

const osg::Vec4f kRed(1, 0, 0, 1);
const osg::Vec4f kGreen(0, 1, 0, 1);
const osg::Vec4f kBlue(0, 0, 1, 1);
const osg::Vec4f kWhite(1, 1, 1, 1);
const osg::Vec4f kRectangleColour(0.5f, 0.5f, 0.0f, 0.7f);

osg::Vec3f ToVec3f(const Eigen::Vector3d& v) {
  return osg::Vec3f(static_cast<float>(v(0)), static_cast<float>(v(1)),
                    static_cast<float>(v(2)));
}

// A camera with a single focal parameter reports it through FocalLength; otherwise the x focal
// length is used for the rays.
double CameraFocalLength(const Camera& camera) {
  return camera.FocalParamIndices().size() == 1 ? camera.FocalLength()
                                                : camera.FocalLengthX();
}

// Appends 20 line vertices and their colours for one image: 8 pyramid edge ends, two 2-vertex
// camera axes and four 2-vertex corner rays. BuildLineGeometry reserves 20 per image on that
// count, and the tests index into this layout.
void AddCameraGlyph(const Image& image, const Camera& camera,
                    osg::Vec3Array* vertices, osg::Vec4Array* colours) {
  std::array<osg::Vec3f, 8> edges;
  std::array<osg::Vec3f, 6> rectangle;
  ComputeImageFrustum(image, camera, &edges, &rectangle);
  for (const osg::Vec3f& vertex : edges) {
    vertices->push_back(vertex);
    colours->push_back(kBlue);
  }

  // Its left 3×3 block takes camera directions to world directions and its last column is the
  // projection centre, so to_world maps a camera-frame point into the world.
  const Eigen::Matrix3x4d inverse_projection = image.InverseProjectionMatrix();
  const Eigen::Vector3d centre = inverse_projection.col(3);
  const auto to_world = [&](const Eigen::Vector3d& camera_point) {
    return ToVec3f(inverse_projection.leftCols<3>() * camera_point + centre);
  };
  const osg::Vec3f centre_f = ToVec3f(centre);
  vertices->push_back(centre_f);
  vertices->push_back(to_world(Eigen::Vector3d(kCameraAxisLength, 0, 0)));
  colours->insert(colours->end(), 2, kRed);
  vertices->push_back(centre_f);
  vertices->push_back(to_world(Eigen::Vector3d(0, kCameraAxisLength, 0)));
  colours->insert(colours->end(), 2, kGreen);

  // Rays through the image corners (pixel units at the focal distance),
  // shortened to end at the pyramid's depth.
  const double half_width = camera.Width() / 2.0;
  const double half_height = camera.Height() / 2.0;
  const double focal_length = CameraFocalLength(camera);
  // Scaling by depth over focal length puts each ray end at z equal to the pyramid depth d; with
  // focal 500 the corner (-320, -240, 500) becomes (-320·d/500, -240·d/500, d). A non-positive
  // focal length gives a scale of 0, so every ray collapses onto the centre.
  const double ray_scale = focal_length > 0 ? kFrustumDepth / focal_length : 0;
  const Eigen::Vector3d corners[4] = {
      {-half_width, -half_height, focal_length},
      {-half_width, half_height, focal_length},
      {half_width, -half_height, focal_length},
      {half_width, half_height, focal_length},
  };
  for (const Eigen::Vector3d& corner : corners) {
    vertices->push_back(centre_f);
    vertices->push_back(to_world(ray_scale * corner));
    colours->insert(colours->end(), 2, kWhite);
  }
}

// A geometry of one primitive over all its vertices, with one normal.
osg::ref_ptr<osg::Geometry> MakeGeometry(osg::Vec3Array* vertices,
                                         osg::Vec4Array* colours,
                                         osg::Array::Binding colour_binding,
                                         const osg::Vec3f& normal,
                                         const GLenum mode) {
  osg::ref_ptr<osg::Geometry> geometry = new osg::Geometry;
  geometry->setVertexArray(vertices);
  geometry->setColorArray(colours, colour_binding);
  osg::ref_ptr<osg::Vec3Array> normals = new osg::Vec3Array;
  normals->push_back(normal);
  geometry->setNormalArray(normals, osg::Array::BIND_OVERALL);
  // One DrawArrays over the whole vertex array: GL_LINES pairs consecutive vertices, GL_TRIANGLES
  // groups them in threes, and an empty array gives a set of zero indices.
  geometry->addPrimitiveSet(
      new osg::DrawArrays(mode, 0, static_cast<GLsizei>(vertices->size())));
  // Lighting is switched off so the colours appear as given.
  geometry->getOrCreateStateSet()->setMode(GL_LIGHTING,
                                           osg::StateAttribute::OFF);
  return geometry;
}

osg::ref_ptr<osg::Geometry> BuildPointGeometry(
    const std::vector<const Point3D*>& points3D,
    const std::vector<SceneImage>& registered_images) {
  osg::ref_ptr<osg::Vec3Array> vertices = new osg::Vec3Array;
  osg::ref_ptr<osg::Vec4Array> colours = new osg::Vec4Array;
  vertices->reserve(points3D.size() + registered_images.size());
  colours->reserve(points3D.size() + registered_images.size());
  for (const Point3D* point3D : points3D) {
    vertices->push_back(ToVec3f(point3D->XYZ()));
    const Eigen::Vector3ub& colour = point3D->Colour();
    // Bytes 0–255 map to 0–1 with alpha 1; the colour (255, 128, 0) becomes (1, 0.502, 0, 1).
    colours->push_back(osg::Vec4f(colour(0) / 255.0f, colour(1) / 255.0f,
                                  colour(2) / 255.0f, 1.0f));
  }
  // Centres follow all the 3D points, so image i's centre sits at index points3D.size() + i.
  for (const SceneImage& scene_image : registered_images) {
    vertices->push_back(ToVec3f(scene_image.image->ProjectionCenter()));
    colours->push_back(kBlue);
  }
  osg::ref_ptr<osg::Geometry> geometry =
      MakeGeometry(vertices, colours, osg::Array::BIND_PER_VERTEX,
                   osg::Vec3f(1, -1, 1), GL_POINTS);
  geometry->getOrCreateStateSet()->setAttribute(new osg::Point(kPointSize));
  return geometry;
}

osg::ref_ptr<osg::Geometry> BuildLineGeometry(
    const std::vector<SceneImage>& registered_images) {
  osg::ref_ptr<osg::Vec3Array> vertices = new osg::Vec3Array;
  osg::ref_ptr<osg::Vec4Array> colours = new osg::Vec4Array;
  // Six vertices for the three world axes plus the 20 that AddCameraGlyph appends per image.
  vertices->reserve(6 + 20 * registered_images.size());
  colours->reserve(6 + 20 * registered_images.size());
  const osg::Vec3f origin(0, 0, 0);
  const osg::Vec4f axis_colours[3] = {kRed, kGreen, kBlue};
  // Axes 0, 1 and 2 run from the origin 5 units along x, y and z, coloured red, green and blue in
  // that order.
  for (int axis = 0; axis < 3; ++axis) {
    osg::Vec3f end(0, 0, 0);
    end[axis] = kWorldAxisLength;
    vertices->push_back(origin);
    vertices->push_back(end);
    colours->insert(colours->end(), 2, axis_colours[axis]);
  }
  for (const SceneImage& scene_image : registered_images) {
    AddCameraGlyph(*scene_image.image, *scene_image.camera, vertices, colours);
  }
  osg::ref_ptr<osg::Geometry> geometry =
      MakeGeometry(vertices, colours, osg::Array::BIND_PER_VERTEX,
                   osg::Vec3f(0, -1, 0), GL_LINES);
  geometry->getOrCreateStateSet()->setAttribute(new osg::LineWidth(kLineWidth));
  return geometry;
}

// Only the rectangle is used; the edges are computed alongside and dropped.
osg::ref_ptr<osg::Geode> BuildImageGeode(const SceneImage& scene_image) {
  std::array<osg::Vec3f, 8> edges;
  std::array<osg::Vec3f, 6> rectangle;
  ComputeImageFrustum(*scene_image.image, *scene_image.camera, &edges,
                      &rectangle);
  osg::ref_ptr<osg::Vec3Array> vertices =
      new osg::Vec3Array(rectangle.begin(), rectangle.end());
  osg::ref_ptr<osg::Vec4Array> colours = new osg::Vec4Array;
  // A single colour bound overall, so all six vertices share one tint with alpha 0.7.
  colours->push_back(kRectangleColour);
  osg::ref_ptr<osg::Geode> geode = new osg::Geode;
  // Image id 12 gives the name "image12".
  geode->setName("image" + std::to_string(scene_image.image->ImageId()));
  geode->addDrawable(MakeGeometry(vertices, colours, osg::Array::BIND_OVERALL,
                                  osg::Vec3f(0, 0, 1), GL_TRIANGLES));
  return geode;
}

}  // namespace

void ComputeImageFrustum(const Image& image, const Camera& camera,
                         std::array<osg::Vec3f, 8>* edges,
                         std::array<osg::Vec3f, 6>* rectangle) {
  // Half extents grow with the image size at 0.053 units per 640 pixels: a 640×480 camera gives
  // 0.053 by 0.03975. The focal length plays no part, so only the aspect ratio shapes the pyramid.
  const float half_width =
      static_cast<float>(camera.Width()) * kFrustumScale / 640.0f;
  const float half_height =
      static_cast<float>(camera.Height()) * kFrustumScale / 640.0f;
  const Eigen::Matrix3x4d inverse_projection = image.InverseProjectionMatrix();
  // x and y are camera-frame offsets at the fixed depth, rotated by the left block and shifted by
  // the centre.
  const auto to_world = [&](const float x, const float y) {
    return ToVec3f(inverse_projection.leftCols<3>() *
                       Eigen::Vector3d(x, y, kFrustumDepth) +
                   inverse_projection.col(3));
  };
  const osg::Vec3f centre = ToVec3f(inverse_projection.col(3));
  // A and B are the corners at positive y, P and Q those at negative y; the triangles A B P and P
  // B Q share the edge B P and together cover the base.
  const osg::Vec3f a = to_world(-half_width, half_height);
  const osg::Vec3f b = to_world(half_width, half_height);
  const osg::Vec3f p = to_world(-half_width, -half_height);
  const osg::Vec3f q = to_world(half_width, -half_height);
  *edges = {centre, a, centre, b, centre, p, centre, q};
  *rectangle = {a, b, p, p, b, q};
}

std::vector<osg::ref_ptr<osg::Geode>> BuildSceneGeodes(
    const std::vector<const Point3D*>& points3D,
    const std::vector<SceneImage>& registered_images) {
  std::vector<osg::ref_ptr<osg::Geode>> geodes;
  geodes.reserve(1 + registered_images.size());
  osg::ref_ptr<osg::Geode> model = new osg::Geode;
  // Points first, lines second: callers and tests reach them as drawables 0 and 1.
  model->addDrawable(BuildPointGeometry(points3D, registered_images));
  model->addDrawable(BuildLineGeometry(registered_images));
  geodes.push_back(model);
  for (const SceneImage& scene_image : registered_images) {
    geodes.push_back(BuildImageGeode(scene_image));
  }
  return geodes;
}

std::vector<osg::ref_ptr<osg::Geode>> BuildSceneGeodes(
    const Reconstruction& reconstruction) {
  std::vector<const Point3D*> points3D;
  points3D.reserve(reconstruction.NumPoints3D());
  // Pointers into the reconstruction's storage, used only during this call.
  for (const auto& [point3D_id, point3D] : reconstruction.Points3D()) {
    points3D.push_back(&point3D);
  }
  std::vector<SceneImage> registered_images;
  registered_images.reserve(reconstruction.NumRegImages());
  // Unregistered images are skipped here, so they get no centre dot, glyph or rectangle; each kept
  // image's camera is looked up by its camera id.
  for (const auto& [image_id, image] : reconstruction.Images()) {
    if (image.IsRegistered()) {
      registered_images.push_back(
          {&image, &reconstruction.Camera(image.CameraId())});
    }
  }
  return BuildSceneGeodes(points3D, registered_images);
}

}  // namespace zephal
