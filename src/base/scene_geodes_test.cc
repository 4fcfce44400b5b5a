/*
 * Tests the scene geodes against hand-computed numbers: the pyramid of a 640×480 camera at
 * identity pose and under a rotation and translation, the counts of an empty scene, and a
 * two-image, three-point scene checked vertex by vertex. SceneTest builds that fixed scene, which
 * the tests pass to BuildSceneGeodes directly, load through a Reconstruction, and write to and
 * read back from OpenSceneGraph files in a temporary folder.
 */
#include "base/scene_geodes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <osg/Geometry>
#include <osg/Group>
#include <osgDB/ReadFile>
#include <osgDB/WriteFile>
#include <string>
#include <vector>

#include "base/camera_models.h"
#include "base/reconstruction.h"
#include "util/temp_folder_test_fixture.h"

namespace zephal {
namespace {

// SIMPLE_RADIAL with focal length 500, the value the ray check divides by; every camera gets id 1,
// the id MakeImage links to.
Camera MakeCamera(size_t width, size_t height) {
  Camera camera;
  camera.SetCameraId(1);
  camera.ConfigureModel(CameraModelIdFromName("SIMPLE_RADIAL"), 500.0, width,
                        height);
  return camera;
}

// A registered image whose projection centre follows from the given rotation quaternion and
// translation.
Image MakeImage(image_t image_id, const Eigen::Vector4d& qvec,
                const Eigen::Vector3d& tvec) {
  Image image;
  image.SetImageId(image_id);
  image.SetCameraId(1);
  image.SetRegistered(true);
  image.SetQvec(qvec);
  image.SetTvec(tvec);
  return image;
}

// Casts without a check, relying on the scene code storing its vertices as a Vec3Array.
const osg::Vec3Array& Vertices(const osg::Drawable* drawable) {
  return *static_cast<const osg::Vec3Array*>(
      drawable->asGeometry()->getVertexArray());
}

// A per-coordinate tolerance of 1e-6 allows for the single-precision vertices.
void ExpectVec3Near(const osg::Vec3f& actual, const osg::Vec3f& expected) {
  EXPECT_NEAR(actual.x(), expected.x(), 1e-6) << "x";
  EXPECT_NEAR(actual.y(), expected.y(), 1e-6) << "y";
  EXPECT_NEAR(actual.z(), expected.z(), 1e-6) << "z";
}

TEST(ComputeImageFrustum, IdentityPoseOfA640By480Camera) {
  const Camera camera = MakeCamera(640, 480);
  const Image image =
      MakeImage(1, Eigen::Vector4d(1, 0, 0, 0), Eigen::Vector3d::Zero());
  std::array<osg::Vec3f, 8> edges;
  std::array<osg::Vec3f, 6> rectangle;
  ComputeImageFrustum(image, camera, &edges, &rectangle);

  // At identity pose the camera frame is the world frame: half extents 640·0.053/640 = 0.053 and
  // 480·0.053/640 = 0.03975 at depth 0.053·600/640 = 0.0496875.
  const osg::Vec3f a(-0.053f, 0.03975f, 0.0496875f);
  const osg::Vec3f b(0.053f, 0.03975f, 0.0496875f);
  const osg::Vec3f p(-0.053f, -0.03975f, 0.0496875f);
  const osg::Vec3f q(0.053f, -0.03975f, 0.0496875f);
  const osg::Vec3f c(0, 0, 0);
  const std::array<osg::Vec3f, 8> expected_edges = {c, a, c, b, c, p, c, q};
  const std::array<osg::Vec3f, 6> expected_rectangle = {a, b, p, p, b, q};
  for (int i = 0; i < 8; ++i) ExpectVec3Near(edges[i], expected_edges[i]);
  for (int i = 0; i < 6; ++i) {
    ExpectVec3Near(rectangle[i], expected_rectangle[i]);
  }
}

TEST(ComputeImageFrustum, FollowsThePose) {
  const Camera camera = MakeCamera(640, 480);
  // Rotated a quarter turn about z and moved: the pyramid moves with it.
  const Eigen::Vector4d qvec(std::sqrt(0.5), 0, 0, std::sqrt(0.5));
  const Image image = MakeImage(1, qvec, Eigen::Vector3d(1, 2, 3));
  std::array<osg::Vec3f, 8> edges;
  std::array<osg::Vec3f, 6> rectangle;
  ComputeImageFrustum(image, camera, &edges, &rectangle);
  const Eigen::Vector3d centre = image.ProjectionCenter();
  ExpectVec3Near(edges[0], osg::Vec3f(centre(0), centre(1), centre(2)));
  // A camera-frame corner reaches the world as Rᵀ·x + C, the map ComputeImageFrustum applies.
  const Eigen::Vector3d a = image.RotationMatrix().transpose() *
                                Eigen::Vector3d(-0.053, 0.03975, 0.0496875) +
                            centre;
  ExpectVec3Near(rectangle[0], osg::Vec3f(a(0), a(1), a(2)));
}

TEST(BuildSceneGeodes, EmptyModelHasOnlyTheWorldAxes) {
  // With no points or images the model geode still carries both drawables; only the line geometry
  // has vertices, the six of the world axes.
  const auto geodes = BuildSceneGeodes({}, {});
  ASSERT_EQ(geodes.size(), 1u);
  ASSERT_EQ(geodes[0]->getNumDrawables(), 2u);
  EXPECT_TRUE(geodes[0]->getName().empty());
  EXPECT_EQ(Vertices(geodes[0]->getDrawable(0)).size(), 0u);
  EXPECT_EQ(Vertices(geodes[0]->getDrawable(1)).size(), 6u);
  const auto* points = geodes[0]->getDrawable(0)->asGeometry();
  ASSERT_EQ(points->getNumPrimitiveSets(), 1u);
  // The point geometry keeps its primitive set, with zero indices.
  EXPECT_EQ(points->getPrimitiveSet(0)->getNumIndices(), 0u);
}

class SceneTest : public TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    camera_ = MakeCamera(640, 480);
    // Ids 12 then 3, out of numeric order, so the checks show the geodes follow the given order
    // rather than the ids. The second image, at translation (-1, 0, 0) with identity rotation, has
    // its centre at (1, 0, 0).
    images_ = {
        MakeImage(12, Eigen::Vector4d(1, 0, 0, 0), Eigen::Vector3d(0, 0, 0)),
        MakeImage(3, Eigen::Vector4d(1, 0, 0, 0), Eigen::Vector3d(-1, 0, 0))};
    for (int i = 0; i < 3; ++i) {
      points3D_[i].SetXYZ(Eigen::Vector3d(i, 1, 5));
    }
    // Only the first point gets a colour, the one checked below.
    points3D_[0].SetColour(Eigen::Vector3ub(255, 128, 0));
  }

  std::vector<osg::ref_ptr<osg::Geode>> Build() const {
    return BuildSceneGeodes({&points3D_[0], &points3D_[1], &points3D_[2]},
                            {{&images_[0], &camera_}, {&images_[1], &camera_}});
  }

  Camera camera_;
  std::vector<Image> images_;
  Point3D points3D_[3];
};

TEST_F(SceneTest, OneModelGeodeAndOneNamedGeodePerImage) {
  const auto geodes = Build();
  ASSERT_EQ(geodes.size(), 3u);
  EXPECT_EQ(geodes[1]->getName(), "image12");
  EXPECT_EQ(geodes[2]->getName(), "image3");

  const osg::Geometry* points = geodes[0]->getDrawable(0)->asGeometry();
  const osg::Geometry* lines = geodes[0]->getDrawable(1)->asGeometry();
  // Three points plus two image centres; the lines hold six axis vertices plus 20 per image.
  ASSERT_EQ(Vertices(points).size(), 3u + 2u);
  ASSERT_EQ(Vertices(lines).size(), 6u + 20u * 2u);
  // Index 4 is the second image's centre, after the three points and the first centre.
  ExpectVec3Near(Vertices(points)[4], osg::Vec3f(1, 0, 0));  // a centre

  const auto& point_colours =
      *static_cast<const osg::Vec4Array*>(points->getColorArray());
  EXPECT_NEAR(point_colours[0].r(), 1.0f, 1e-6);
  EXPECT_NEAR(point_colours[0].g(), 128.0f / 255.0f, 1e-6);
  EXPECT_NEAR(point_colours[0].b(), 0.0f, 1e-6);
  // Index 3 is the first image's centre, drawn blue.
  EXPECT_EQ(point_colours[3], osg::Vec4f(0, 0, 1, 1));
  EXPECT_EQ(points->getPrimitiveSet(0)->getMode(), GL_POINTS);
  EXPECT_EQ(lines->getPrimitiveSet(0)->getMode(), GL_LINES);
  EXPECT_EQ(lines->getPrimitiveSet(0)->getNumIndices(), 46u);

  // The first image's glyph: pyramid, then its camera axes, then the rays
  // ending at the pyramid's depth.
  const osg::Vec3Array& line_vertices = Vertices(lines);
  // Within the first glyph, indices 0 to 7 are pyramid edges, 8–9 the x axis, 10–11 the y axis,
  // and 13 the end of the first corner ray, (-320, -240) pixels scaled by depth over focal 500.
  ExpectVec3Near(line_vertices[6 + 9], osg::Vec3f(0.4f, 0, 0));
  ExpectVec3Near(line_vertices[6 + 11], osg::Vec3f(0, 0.4f, 0));
  const float depth = 0.053f * 600.0f / 640.0f;
  ExpectVec3Near(line_vertices[6 + 13],
                 osg::Vec3f(-320 * depth / 500, -240 * depth / 500, depth));

  const osg::Geometry* rectangle = geodes[1]->getDrawable(0)->asGeometry();
  EXPECT_EQ(Vertices(rectangle).size(), 6u);
  EXPECT_EQ(rectangle->getPrimitiveSet(0)->getMode(), GL_TRIANGLES);
  EXPECT_EQ(rectangle->getColorBinding(), osg::Array::BIND_OVERALL);
  EXPECT_EQ(rectangle->getStateSet()->getMode(GL_LIGHTING),
            osg::StateAttribute::OFF);
}

TEST_F(SceneTest, ModelSceneHasOneGeodePerRegisteredImage) {
  Reconstruction reconstruction;
  reconstruction.AddCamera(camera_);
  // Images go in unregistered and are registered through the reconstruction; each has two 2D
  // points so the track can name point indices 0 and 1.
  for (Image image : images_) {
    image.SetRegistered(false);
    image.SetPoints2D(std::vector<Eigen::Vector2d>{{10, 20}, {30, 40}});
    reconstruction.AddImage(image);
    reconstruction.RegisterImage(image.ImageId());
  }
  // Image 5 stays unregistered, so it must produce no geode.
  Image unregistered;
  unregistered.SetImageId(5);
  unregistered.SetCameraId(camera_.CameraId());
  reconstruction.AddImage(unregistered);
  Track track;
  track.AddElement(12, 0);
  track.AddElement(3, 1);
  reconstruction.AddPoint3D(Eigen::Vector3d(1, 2, 3), track);

  const auto geodes = BuildSceneGeodes(reconstruction);
  ASSERT_EQ(geodes.size(), 3u);
  // One 3D point plus the two registered centres.
  EXPECT_EQ(Vertices(geodes[0]->getDrawable(0)).size(), 1u + 2u);
  std::vector<std::string> names = {geodes[1]->getName(), geodes[2]->getName()};
  // Sorted so the check does not depend on the order of the reconstruction's image map.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"image12", "image3"}));
}

TEST_F(SceneTest, SurvivesAFileRoundTripWithItsNames) {
  osg::ref_ptr<osg::Group> group = new osg::Group;
  for (const auto& geode : Build()) {
    group->addChild(geode);
  }
  // One binary and one text format, each checked after reading back for the child count, the image
  // names and the 46 line vertices.
  for (const char* name : {"sfm1.osgb", "geometryA1_0.osgt"}) {
    const std::string path = Path(name);
    ASSERT_TRUE(osgDB::writeNodeFile(*group, path)) << name;
    osg::ref_ptr<osg::Node> node = osgDB::readNodeFile(path);
    ASSERT_TRUE(node.valid()) << name;
    osg::Group* read_group = node->asGroup();
    ASSERT_NE(read_group, nullptr);
    ASSERT_EQ(read_group->getNumChildren(), 3u);
    EXPECT_EQ(read_group->getChild(1)->getName(), "image12");
    EXPECT_EQ(read_group->getChild(2)->getName(), "image3");
    const osg::Geode* model = read_group->getChild(0)->asGeode();
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(Vertices(model->getDrawable(1)).size(), 46u);
  }
}

}  // namespace
}  // namespace zephal
