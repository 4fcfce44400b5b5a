// Reading the files the 3D views show: every product format through the
// rule's opener, and no wait on a FIFO at a product's name or at the name
// of a file the product names, whose other user's link is not followed.

#include "gui/scene_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <osg/Geode>
#include <osg/Geometry>
#include <osg/Material>
#include <osg/NodeVisitor>
#include <osg/Texture>
#include <osgDB/WriteFile>
#include <string>
#include <vector>

#include "gui/scene_test_helpers.h"
#include "util/fifo_test_helpers.h"
#include "util/other_user_test_helpers.h"
#include "util/temp_folder_test_fixture.h"

namespace zephal {
namespace {

// The vertices of every geometry below a node, and the diffuse colour of
// the last material met.
class SceneSummary : public osg::NodeVisitor {
 public:
  SceneSummary() : osg::NodeVisitor(TRAVERSE_ALL_CHILDREN) {}

  void apply(osg::Drawable& drawable) override {
    Note(drawable.getStateSet());
    if (const osg::Geometry* geometry = drawable.asGeometry()) {
      if (const osg::Array* vertices = geometry->getVertexArray()) {
        vertex_count += vertices->getNumElements();
      }
    }
  }
  void apply(osg::Node& node) override {
    Note(node.getStateSet());
    traverse(node);
  }

  unsigned int vertex_count = 0;
  osg::Vec4 diffuse;
  // The width of the last texture met; 0 for none.
  int texture_width = 0;

 private:
  void Note(const osg::StateSet* state) {
    const auto* material =
        state == nullptr
            ? nullptr
            : dynamic_cast<const osg::Material*>(
                  state->getAttribute(osg::StateAttribute::MATERIAL));
    if (material != nullptr) {
      diffuse = material->getDiffuse(osg::Material::FRONT);
    }
    const auto* texture =
        state == nullptr
            ? nullptr
            : dynamic_cast<const osg::Texture*>(
                  state->getTextureAttribute(0, osg::StateAttribute::TEXTURE));
    if (texture != nullptr && texture->getImage(0) != nullptr) {
      texture_width = texture->getImage(0)->s();
    }
  }
};

// An image of `width` x 1 red pixels.
osg::ref_ptr<osg::Image> RedImage(int width) {
  osg::ref_ptr<osg::Image> image = new osg::Image;
  image->allocateImage(width, 1, 1, GL_RGB, GL_UNSIGNED_BYTE);
  for (int i = 0; i < width; ++i) {
    unsigned char* pixel = image->data(i, 0);
    pixel[0] = 255;
    pixel[1] = pixel[2] = 0;
  }
  return image;
}

const char kTexturedObj[] =
    "mtllib model.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 0 1\n"
    "usemtl red\nf 1/1 2/2 3/3\n";
const char kRedMaterial[] = "newmtl red\nKd 1 0 0\nmap_Kd tex.png\n";
const osg::Vec4 kRed(1, 0, 0, 1);
constexpr int kTextureWidth = 2;

class SceneFileTest : public TempFolderTest {
 protected:
  // An OBJ model in `folder` whose material file names a texture, each
  // file written unless it is named in `left_out`; the model's path.
  std::string WriteTexturedObj(const std::string& folder,
                               const std::vector<std::string>& left_out) {
    boost::filesystem::create_directories(Path(folder));
    const auto wanted = [&](const std::string& name) {
      return std::find(left_out.begin(), left_out.end(), name) ==
             left_out.end();
    };
    if (wanted("model.mtl")) Write(folder + "/model.mtl", kRedMaterial);
    if (wanted("tex.png")) {
      EXPECT_TRUE(osgDB::writeImageFile(*RedImage(kTextureWidth),
                                        Path(folder + "/tex.png")));
    }
    return Write(folder + "/model.obj", kTexturedObj);
  }

  static SceneSummary Summary(const osg::ref_ptr<osg::Node>& scene) {
    SceneSummary summary;
    if (scene != nullptr) scene->accept(summary);
    return summary;
  }
};

// The refusal of a file the scene names, as a test prints it.
std::vector<std::string> Texts(const std::vector<RefusedFile>& refused) {
  std::vector<std::string> texts;
  for (const RefusedFile& file : refused) {
    texts.push_back(file.path + ": " + file.reason);
  }
  return texts;
}

TEST_F(SceneFileTest, EveryProductFormatIsRead) {
  // The PLY and STL readers read by name only, the others from a stream.
  ASSERT_TRUE(osgDB::writeNodeFile(*Triangle(), Path("scene.osgb")));
  ASSERT_TRUE(osgDB::writeNodeFile(*Triangle(), Path("Product1_0.stl")));
  Write("Product1_0.ply",
        "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\n"
        "property float y\nproperty float z\nelement face 1\n"
        "property list uchar int vertex_indices\nend_header\n"
        "0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n");
  // An OBJ model names its materials' file, which lies beside it and names
  // a texture.
  const std::string obj = WriteTexturedObj("textured", {});
  for (const std::string& path : {Path("scene.osgb"), Path("Product1_0.stl"),
                                  Path("Product1_0.ply"), obj}) {
    SCOPED_TRACE(path);
    const SceneFileRead read =
        ReadSceneFile(QString::fromStdString(path), nullptr);
    ASSERT_NE(read.scene, nullptr) << read.reason;
    EXPECT_EQ(read.reason, "");
    EXPECT_TRUE(read.refused.empty());
    const SceneSummary summary = Summary(read.scene);
    EXPECT_EQ(summary.vertex_count, 3u);
    if (path == obj) {
      EXPECT_EQ(summary.diffuse, kRed);
      EXPECT_EQ(summary.texture_width, kTextureWidth);
    }
  }
}

TEST_F(SceneFileTest, WhatCannotBeOpenedIsNamedWithoutWaiting) {
  // A FIFO at a product's name would keep the read waiting for a writer,
  // with the window frozen; the guard ends such a wait.
  PlantedFifo fifo(Path("sfm1.osgb"));
  ASSERT_TRUE(fifo.made());
  Write("Product1_0.xyz", "0 0 0\n");
  struct Case {
    const char* name;
    const char* reason;
  };
  const Case kCases[] = {
      {"sfm1.osgb", "it is a FIFO (named pipe), not a file"},
      {"sfm2.osgb", "No such file or directory"},
      {"Product1_0.xyz", "no OpenSceneGraph reader for \".xyz\" files"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const SceneFileRead read =
        ReadSceneFile(QString::fromStdString(Path(c.name)), nullptr);
    EXPECT_EQ(read.scene, nullptr);
    EXPECT_EQ(read.reason, c.reason);
  }
  EXPECT_FALSE(fifo.guard_opened()) << "the read waited for the FIFO";
}

// What is left of the textured model without one of its files.
struct NamedFileCase {
  const char* name;
  osg::Vec4 diffuse;
  int texture_width;
};
const NamedFileCase kNamedFileCases[] = {
    {"model.mtl", osg::Vec4(), 0},
    {"tex.png", kRed, 0},
};

TEST_F(SceneFileTest, AFifoAtANamedFileIsRefusedByNameWithoutWaiting) {
  // OpenSceneGraph's reader would open the FIFO itself and wait for its
  // other end; the model is read without that file.
  for (const NamedFileCase& c : kNamedFileCases) {
    SCOPED_TRACE(c.name);
    const std::string folder = std::string("fifo-") + c.name;
    const std::string obj = WriteTexturedObj(folder, {c.name});
    const std::string fifo_path = Path(folder + "/" + c.name);
    PlantedFifo fifo(fifo_path);
    ASSERT_TRUE(fifo.made());
    const SceneFileRead read =
        ReadSceneFile(QString::fromStdString(obj), nullptr);
    ASSERT_NE(read.scene, nullptr) << read.reason;
    EXPECT_EQ(Texts(read.refused),
              std::vector<std::string>{
                  fifo_path + ": it is a FIFO (named pipe), not a file"});
    const SceneSummary summary = Summary(read.scene);
    EXPECT_EQ(summary.vertex_count, 3u);
    EXPECT_EQ(summary.diffuse, c.diffuse);
    EXPECT_EQ(summary.texture_width, c.texture_width);
    EXPECT_FALSE(fifo.guard_opened()) << "the read waited for the FIFO";
  }
}

TEST_F(SceneFileTest, AnotherUsersLinkAtANamedFileIsNotFollowed) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "only root may make a link of another user";
  }
  // A third user's link in another user's folder that everyone may write
  // leads to a private file of the reading user: a material of another
  // colour, a texture of another width.
  const std::string secret_material =
      Write("secret.mtl", "newmtl red\nKd 0 0 1\nmap_Kd tex.png\n");
  const std::string secret_texture = Path("secret.png");
  ASSERT_TRUE(osgDB::writeImageFile(*RedImage(5), secret_texture));
  for (const std::string& secret : {secret_material, secret_texture}) {
    ASSERT_EQ(chmod(secret.c_str(), 0600), 0);
  }
  for (const NamedFileCase& c : kNamedFileCases) {
    SCOPED_TRACE(c.name);
    const std::string folder = std::string("link-") + c.name;
    const std::string obj = WriteTexturedObj(folder, {c.name});
    ASSERT_EQ(chown(Path(folder).c_str(), kOtherUserId, kOtherGroupId), 0);
    ASSERT_EQ(chmod(Path(folder).c_str(), 01777), 0);
    const std::string link = Path(folder + "/" + c.name);
    const std::string& secret =
        std::string(c.name) == "model.mtl" ? secret_material : secret_texture;
    std::string why;
    ASSERT_TRUE(PlantLinkOfThirdUser(secret, link, &why)) << why;
    const SceneFileRead read =
        ReadSceneFile(QString::fromStdString(obj), nullptr);
    ASSERT_NE(read.scene, nullptr) << read.reason;
    EXPECT_EQ(Texts(read.refused),
              std::vector<std::string>{link + ": " + PlantedLinkRefusal(link)});
    const SceneSummary summary = Summary(read.scene);
    EXPECT_EQ(summary.diffuse, c.diffuse);
    EXPECT_EQ(summary.texture_width, c.texture_width);
  }
}

}  // namespace
}  // namespace zephal
