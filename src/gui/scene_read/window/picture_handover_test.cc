// The pictures of a scene reach the window at a size the views draw, each
// once however many materials name it: shrunk and shared in the reading
// program, so that the window never resizes one on its own thread.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <osg/Geode>
#include <osg/Geometry>
#include <osg/NodeVisitor>
#include <osg/Texture2D>
#include <osgDB/WriteFile>
#include <set>
#include <string>
#include <vector>

#include "gui/scene_read/reader/data_take.h"
#include "gui/scene_read/reader/handover_write.h"
#include "gui/scene_read/shared/data.h"
#include "gui/scene_read/window/handover.h"
#include "gui/scene_read/window/read_file.h"
#include "util/damaged_picture_test_helpers.h"
#include "util/temp_folder_test_fixture.h"

namespace zephal {
namespace {

// The value of channel `c` of pixel (x, y) of a picture `seed` tells apart.
uint8_t Value(int seed, int x, int y, int c) {
  return static_cast<uint8_t>(x * 7 + y * 31 + c * 50 + seed * 101);
}

osg::ref_ptr<osg::Image> Picture(int width, int height, int seed) {
  osg::ref_ptr<osg::Image> image = new osg::Image;
  image->allocateImage(width, height, 1, GL_RGB, GL_UNSIGNED_BYTE);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      for (int c = 0; c < 3; ++c) image->data(x, y)[c] = Value(seed, x, y, c);
    }
  }
  return image;
}

// Picture(width, height, seed) with each block of 2 x 2 pixels averaged
// (at the top and right edges, blocks of the pixels left).
osg::ref_ptr<osg::Image> HalvedPicture(int width, int height, int seed) {
  osg::ref_ptr<osg::Image> image = new osg::Image;
  image->allocateImage((width + 1) / 2, (height + 1) / 2, 1, GL_RGB,
                       GL_UNSIGNED_BYTE);
  for (int y = 0; y < image->t(); ++y) {
    for (int x = 0; x < image->s(); ++x) {
      for (int c = 0; c < 3; ++c) {
        int sum = 0;
        int count = 0;
        for (int from_y = 2 * y; from_y < std::min(2 * y + 2, height);
             ++from_y) {
          for (int from_x = 2 * x; from_x < std::min(2 * x + 2, width);
               ++from_x) {
            sum += Value(seed, from_x, from_y, c);
            ++count;
          }
        }
        image->data(x, y)[c] = static_cast<uint8_t>((sum + count / 2) / count);
      }
    }
  }
  return image;
}

bool SameImage(const osg::Image& a, const osg::Image& b) {
  if (a.s() != b.s() || a.t() != b.t()) return false;
  for (int y = 0; y < a.t(); ++y) {
    if (std::memcmp(a.data(0, y), b.data(0, y), 3 * a.s()) != 0) return false;
  }
  return true;
}

// A geode of one triangle per picture, each with a state of its own that
// textures it with the picture.
osg::ref_ptr<osg::Node> TexturedTriangles(
    const std::vector<osg::ref_ptr<osg::Image>>& pictures) {
  osg::ref_ptr<osg::Geode> geode = new osg::Geode;
  for (const auto& picture : pictures) {
    osg::ref_ptr<osg::Geometry> triangle = new osg::Geometry;
    osg::ref_ptr<osg::Vec3Array> corners = new osg::Vec3Array;
    osg::ref_ptr<osg::Vec2Array> places = new osg::Vec2Array;
    for (const osg::Vec2 corner : {osg::Vec2(0, 0), {1, 0}, {0, 1}}) {
      corners->push_back({corner.x(), corner.y(), 0});
      places->push_back(corner);
    }
    triangle->setVertexArray(corners.get());
    triangle->setTexCoordArray(0, places.get());
    triangle->addPrimitiveSet(new osg::DrawArrays(GL_TRIANGLES, 0, 3));
    triangle->getOrCreateStateSet()->setTextureAttributeAndModes(
        0, new osg::Texture2D(picture.get()));
    geode->addDrawable(triangle.get());
  }
  return geode;
}

// The textures below a node, each once.
class TexturesOf : public osg::NodeVisitor {
 public:
  explicit TexturesOf(osg::Node* node)
      : osg::NodeVisitor(TRAVERSE_ALL_CHILDREN) {
    node->accept(*this);
  }
  void apply(osg::Drawable& drawable) override {
    const osg::StateSet* state = drawable.getStateSet();
    if (state == nullptr) return;
    const auto* texture = dynamic_cast<const osg::Texture2D*>(
        state->getTextureAttribute(0, osg::StateAttribute::TEXTURE));
    if (texture != nullptr) textures.insert(texture);
  }
  std::set<const osg::Texture2D*> textures;
};

// What the window builds from the hand-over of `scene`.
SceneFileRead HandedOver(osg::Node* scene) {
  const int file = MakeSceneHandoverFile();
  EXPECT_GE(file, 0);
  SceneFileRead read;
  read.scene = scene;
  EXPECT_TRUE(WriteSceneHandover(file, read));
  SceneFileRead built = ReadSceneHandover(file);
  close(file);
  return built;
}

TEST(ScenePicturesTest, APictureIsHandedOverShrunkToTheViewsAndOnce) {
  // Three materials name one picture wider than the views draw, which the
  // reader decoded once for each; another picture of that size, and a
  // small one, go as they are named.
  const int wide = static_cast<int>(kSceneLargestPicture) + 4;
  const std::vector<osg::ref_ptr<osg::Image>> pictures = {
      Picture(wide, 3, 0), Picture(wide, 3, 0), Picture(wide, 3, 0),
      Picture(wide, 3, 1), Picture(8, 8, 0)};
  const osg::ref_ptr<osg::Node> scene = TexturedTriangles(pictures);

  std::vector<std::string> left_out;
  const SceneData data = TakeSceneData(*scene, &left_out);
  ASSERT_EQ(data.images.size(), 3u);
  EXPECT_TRUE(left_out.empty());

  const SceneFileRead built = HandedOver(scene.get());
  ASSERT_NE(built.scene, nullptr) << built.reason;
  const std::set<const osg::Texture2D*> textures =
      TexturesOf(built.scene.get()).textures;
  ASSERT_EQ(textures.size(), 3u);
  std::set<int> shrunk;
  for (const osg::Texture2D* texture : textures) {
    // Drawn at its size, never resized on the window's thread.
    EXPECT_FALSE(texture->getResizeNonPowerOfTwoHint());
    const osg::Image* image = texture->getImage();
    if (image->s() == 8) continue;
    ASSERT_EQ(image->s(), wide / 2);
    ASSERT_EQ(image->t(), 2);
    for (int seed : {0, 1}) {
      if (SameImage(*image, *HalvedPicture(wide, 3, seed))) {
        shrunk.insert(seed);
      }
    }
  }
  EXPECT_EQ(shrunk, (std::set<int>{0, 1}));
}

// The largest side of the pictures of a scene's textures; 0 for none.
int LargestPictureSide(osg::Node* scene) {
  int side = 0;
  for (const osg::Texture2D* texture : TexturesOf(scene).textures) {
    side = std::max({side, texture->getImage()->s(), texture->getImage()->t()});
  }
  return side;
}

class SceneDamagedPictureTest : public TempFolderTest {};

TEST_F(SceneDamagedPictureTest,
       AJpegClaimingMoreRowsThanItHoldsIsNeverDrawnAtIt) {
  // A JPEG whose frame claims 16000 x 16000 pixels, of which it holds a
  // few: the decoder makes up the rows the file lacks.
  ASSERT_TRUE(osgDB::writeImageFile(*Picture(64, 64, 0), Path("small.jpg")));
  std::ifstream small(Path("small.jpg"), std::ios::binary);
  const std::string jpeg((std::istreambuf_iterator<char>(small)),
                         std::istreambuf_iterator<char>());
  const std::string claiming = JpegClaimingSize(jpeg, 16000, 16000);
  ASSERT_FALSE(claiming.empty());
  Write("damaged.jpg", claiming);
  Write("model.mtl", "newmtl m\nKd 1 1 1\nmap_Kd damaged.jpg\n");
  const std::string model =
      Write("model.obj",
            "mtllib model.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\n"
            "vt 0 0\nvt 1 0\nvt 0 1\nusemtl m\nf 1/1 2/2 3/3\n");

  const SceneFileRead read =
      ReadSceneFile(QString::fromStdString(model), nullptr);
  ASSERT_FALSE(read.cancelled);
  // Drawn with the picture at a size the views draw, or named damaged on
  // the decoder's evidence (never for the picture's size).
  if (read.scene == nullptr) {
    EXPECT_NE(read.reason.find("damaged"), std::string::npos) << read.reason;
    EXPECT_EQ(read.reason.find("too large"), std::string::npos) << read.reason;
    return;
  }
  EXPECT_GT(LargestPictureSide(read.scene.get()), 0);
  EXPECT_LE(LargestPictureSide(read.scene.get()),
            static_cast<int>(kSceneLargestPicture));
}

}  // namespace
}  // namespace zephal
