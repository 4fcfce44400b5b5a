// Sound products are read whatever they hold inside: what a read may take
// is counted from what the file holds as the reader meets it, and a read
// the machine cannot give memory enough is named for that, not the file.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QString>
#include <cmath>
#include <fstream>
#include <functional>
#include <memory>
#include <osg/NodeVisitor>
#include <osg/ProxyNode>
#include <osg/StateSet>
#include <osg/Texture2D>
#include <osgDB/ReadFile>
#include <osgDB/WriteFile>
#include <string>
#include <utility>
#include <vector>

#include "gui/scene_read/reader/inside_claim_files.h"
#include "gui/scene_read/shared/gif_picture.h"
#include "gui/scene_read/shared/read_budget.h"
#include "gui/scene_read/shared/scene_release.h"
#include "gui/scene_read/window/gate.h"
#include "gui/scene_read/window/handover.h"
#include "gui/scene_read/window/read_file.h"
#include "gui/scene_read/window/reader_process.h"
#include "gui/scene_read/window/sound_products.h"
#include "util/file_opening.h"
#include "util/temp_folder_test_fixture.h"

namespace zephal {
namespace {

constexpr int64_t kMegabyte = 1 << 20;

// The vertices and the pictures of a scene.
class WhatASceneHolds : public osg::NodeVisitor {
 public:
  WhatASceneHolds() : osg::NodeVisitor(TRAVERSE_ALL_CHILDREN) {}
  void apply(osg::Drawable& drawable) override {
    const osg::Geometry* geometry = drawable.asGeometry();
    // The vertices it draws, each as often as its primitives name it: the
    // same however the window splits a geometry.
    for (unsigned int i = 0;
         geometry != nullptr && i < geometry->getNumPrimitiveSets(); ++i) {
      vertices += geometry->getPrimitiveSet(i)->getNumIndices();
    }
    Pictures(drawable.getStateSet());
  }
  void apply(osg::Node& node) override {
    Pictures(node.getStateSet());
    traverse(node);
  }
  unsigned int vertices = 0;
  unsigned int pictures = 0;

 private:
  void Pictures(const osg::StateSet* state) {
    if (state == nullptr) return;
    for (unsigned int unit = 0; unit < state->getNumTextureAttributeLists();
         ++unit) {
      const osg::StateAttribute* texture =
          state->getTextureAttribute(unit, osg::StateAttribute::TEXTURE);
      if (texture != nullptr && texture->asTexture() != nullptr &&
          texture->asTexture()->getImage(0) != nullptr &&
          texture->asTexture()->getImage(0)->data() != nullptr) {
        ++pictures;
      }
    }
  }
};

WhatASceneHolds Holds(osg::Node* scene) {
  WhatASceneHolds holds;
  if (scene != nullptr) scene->accept(holds);
  return holds;
}

class SceneProductsTest : public TempFolderTest {
 protected:
  static SceneFileRead Read(const std::string& path,
                            const SceneCheckOptions& check) {
    return ReadSceneFile(QString::fromStdString(path), nullptr, check);
  }
};

TEST_F(SceneProductsTest, SoundProductsAreReadWhateverTheyHoldInside) {
  // Each file takes its reader more than its size and the pictures it
  // names can tell; each is read as osgDB's own read has it.
  struct Case {
    const char* name;
    std::function<bool(const std::string& path)> write;
    unsigned int pictures;
  };
  const auto tile = [](int pictures, int width, int height, bool compressed) {
    return [=](const std::string& path) {
      return WriteTileWithPicturesInside(path, pictures, width, height,
                                         compressed);
    };
  };
  // Smaller than the products of the figures where those take
  // long to write (the benches' files: an 8192 x 8192 picture, 100,000
  // geometries), as demanding for their size.
  const Case kCases[] = {
      {"a 4096 x 4096 picture inside.osgb", tile(1, 4096, 4096, false), 1},
      {"two 2048 x 2048 pictures inside.osgb", tile(2, 2048, 2048, false), 2},
      {"four 3072 x 2048 pictures inside.osgb", tile(4, 3072, 2048, false), 4},
      {"a 6144 x 6144 picture inside.osgb", tile(1, 6144, 6144, false), 1},
      {"compressed, a 4096 x 4096 picture inside.osgb",
       tile(1, 4096, 4096, true), 1},
      {"compressed, two 2048 x 2048 pictures inside.osgb",
       tile(2, 2048, 2048, true), 2},
      {"compressed, four 3072 x 2048 pictures inside.osgb",
       tile(4, 3072, 2048, true), 4},
      {"compressed mesh of 1024 x 1024 squares.osgb",
       [](const std::string& path) { return WriteOsgbMesh(path, 1024, true); },
       0},
      {"40000 small geometries.osgb",
       [](const std::string& path) {
         return WriteOsgbOfSmallGeometries(path, 40000);
       },
       0},
      {"100000 empty geometries.osgb",
       [](const std::string& path) {
         return WriteOsgbOfEmptyGeometries(path, 100000);
       },
       0},
      {"20000 objects.obj",
       [](const std::string& path) { return WriteObjOfObjects(path, 20000); },
       0},
      {"45000 objects.obj",
       [](const std::string& path) { return WriteObjOfObjects(path, 45000); },
       0},
      {"a flat 4096 x 4096 GIF inside.osgb",
       [](const std::string& path) {
         return WriteTileWithGifInside(path, 4096);
       },
       1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string path = Path(c.name);
    ASSERT_TRUE(c.write(path));
    const osg::ref_ptr<osg::Node> plain = osgDB::readRefNodeFile(path);
    ASSERT_NE(plain, nullptr);
    const WhatASceneHolds expected = Holds(plain.get());
    ASSERT_EQ(expected.pictures, c.pictures);
    const SceneFileRead read = Read(path, SceneCheckOptions());
    unlink(path.c_str());
    if (read.scene == nullptr) {
      ADD_FAILURE() << read.reason;
      continue;
    }
    EXPECT_TRUE(read.refused.empty()) << read.refused[0].reason;
    const WhatASceneHolds holds = Holds(read.scene.get());
    EXPECT_EQ(holds.vertices, expected.vertices);
    EXPECT_EQ(holds.pictures, expected.pictures);
  }
}

TEST_F(SceneProductsTest, AReadTheMachineCannotSpareMemoryForIsNamedForIt) {
  // A sound mesh whose read takes more than the memory that is left.
  const std::string path = Path("Product1_0.osgb");
  ASSERT_TRUE(WriteOsgbMesh(path, 512, false));
  SceneCheckOptions check;
  check.memory_cap = 4 * kMegabyte;
  const SceneFileRead read = Read(path, check);
  EXPECT_EQ(read.scene, nullptr);
  EXPECT_EQ(read.reason, SceneReadMemoryShortReason(4));
  ASSERT_EQ(read.refused.size(), 1u);
  EXPECT_EQ(read.refused[0].path, path);
  EXPECT_EQ(read.refused[0].reason, read.reason);
  // With the memory it needs, it is read.
  EXPECT_NE(Read(path, SceneCheckOptions()).scene, nullptr);
}

TEST_F(SceneProductsTest, AFileClaimingInsideWhatItsBytesCannotHoldIsDamaged) {
  // Each is named damaged for its claim, before its reader acts on it.
  namespace claims = inside_claims;
  const std::string jpeg = claims::WrittenPicture("jpg", 256, 256, false);
  struct Case {
    const char* name;
    std::string osgb;
    const char* words;
  };
  const Case kCases[] = {
      {"a JPEG claiming 26000 x 26000 inside.osgb",
       claims::TileHolding(
           Write("a.jpg", claims::JpegClaiming(jpeg, 26000, 26000)), false),
       "a JPEG picture in it claims 26000 x 26000 pixels"},
      {"an array claiming 0xFFFFFFF0 vertices.osgb",
       claims::TriangleClaiming(0xFFFFFFF0),
       "an array in it claims 4294967280 elements"},
      {"compressed, inflating to 512 MB of zeros.osgb",
       claims::CompressedOsgb(false, 512 * kMegabyte),
       "its compressed stream inflates to something that is not a scene"},
      {"a DDS claiming 60000 x 60000 inside.osgb",
       claims::TileHolding(
           Write("d.dds", claims::PictureClaiming("dds", 60000, 60000)), false),
       "a DDS picture in it claims 60000 x 60000 pixels"},
      {"a KTX claiming 60000 x 60000 inside.osgb",
       claims::TileHolding(
           Write("e.ktx", claims::PictureClaiming("ktx", 60000, 60000)), false),
       "a KTX picture in it claims 60000 x 60000 pixels"},
      {"compressed, its scene claiming 2^40 bytes, 4 GB of zeros after.osgb",
       claims::CompressedOsgbClaiming(uint64_t{1} << 40, 4096 * kMegabyte, 161),
       "its compressed stream claims to hold 1099511627790 bytes"},
      {"compressed, of version 111, 4 GB of zeros after its scene.osgb",
       claims::CompressedOsgb(true, 4096 * kMegabyte, 111),
       "its compressed stream inflates past the"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const SceneFileRead read = Read(Write(c.name, c.osgb), SceneCheckOptions());
    EXPECT_EQ(read.scene, nullptr);
    EXPECT_EQ(read.reason.rfind(DamagedFileReason(c.words), 0), 0u)
        << read.reason;
  }
}

TEST_F(SceneProductsTest, AReaderIsNeverJudgedOnReleasingTheSceneItHandedOver) {
  // Geodes that share one geometry: OpenSceneGraph releases such a scene in a
  // time that grows with the square of the geodes, longer than the read of
  // its file may go without progress, and longer than the read of a small
  // file after it may.
  constexpr unsigned int kGeodes = 400000;
  const std::string shared = Path("shared.osgb");
  ASSERT_TRUE(WriteOsgbOfGeodesSharingOneGeometry(shared, kGeodes));
  const std::string triangle = Path("triangle.osgb");
  ASSERT_TRUE(osgDB::writeNodeFile(*Triangle(), triangle));
  // As the desktop reads it, and lets go of it: OpenSceneGraph's own
  // release would keep this test for that time (far longer under
  // ThreadSanitizer, which checks each move of the geometry's list of
  // parents).
  SceneFileRead read = Read(shared, SceneCheckOptions());
  ASSERT_NE(read.scene, nullptr) << read.reason;
  EXPECT_EQ(Holds(read.scene.get()).vertices, 3 * kGeodes);
  ReleaseScene(&read.scene);
  // A process that has answered its read takes the next at once, with what
  // the desktop allows the next file.
  std::string error;
  const std::unique_ptr<SceneReaderProcess> process =
      SceneReaderProcess::Start(SceneCheckProgramBesideThis(), &error);
  ASSERT_NE(process, nullptr) << error;
  for (const std::string& path : {shared, triangle}) {
    SCOPED_TRACE(path);
    std::string reason;
    const int file = OpenFileToRead(path, &reason);
    ASSERT_GE(file, 0) << reason;
    SceneReadRequest request;
    request.file = path;
    request.file_descriptor = file;
    request.handover_descriptor = MakeSceneHandoverFile();
    SceneReaderLimits limits;
    limits.file_bytes = OpenFileBytes(file);
    limits.memory = SceneFileMemory("osgb", limits.file_bytes);
    limits.stall_cpu_ms = SceneCheckOptions().stall_cpu_ms +
                          SceneFileQuietTimeMs(file, "osgb", limits.file_bytes);
    const SceneReaderOutcome outcome = process->Read(request, limits, nullptr);
    close(request.handover_descriptor);
    close(file);
    EXPECT_EQ(outcome.kind, SceneReaderOutcome::Kind::kAnswered);
    EXPECT_EQ(outcome.code, 0);
  }
}

TEST_F(SceneProductsTest, AnObjModelMayTakeWhatItsReaderBuildsOfItsFaces) {
  // Short faces over four vertices: what the reader builds of them (each
  // corner a vertex of its own, with its normal) grows with the faces,
  // far past a factor of the file's bytes, after it has read them.
  constexpr unsigned int kFaces = 1000000;
  const std::string path = Path("short faces.obj");
  ASSERT_TRUE(WriteObjOfShortFaceLines(path, kFaces));
  const SceneFileRead read = Read(path, SceneCheckOptions());
  ASSERT_NE(read.scene, nullptr) << read.reason;
  EXPECT_TRUE(read.refused.empty());
  EXPECT_EQ(Holds(read.scene.get()).vertices, 3 * kFaces);
}

TEST_F(SceneProductsTest, AnObjModelAScenesNamesMayTakeWhatItsReaderBuilds) {
  // A scene whose proxy loads an OBJ model of short faces beside it: the
  // model's allowance is counted from what it holds, as the model's own.
  constexpr unsigned int kFaces = 300000;
  ASSERT_TRUE(WriteObjOfShortFaceLines(Path("faces.obj"), kFaces));
  osg::ref_ptr<osg::ProxyNode> proxy = new osg::ProxyNode;
  proxy->setFileName(0, "faces.obj");
  const std::string path = Path("scene.osgb");
  ASSERT_TRUE(osgDB::writeNodeFile(*proxy, path));
  const SceneFileRead read = Read(path, SceneCheckOptions());
  ASSERT_NE(read.scene, nullptr) << read.reason;
  EXPECT_TRUE(read.refused.empty()) << read.refused[0].reason;
  EXPECT_EQ(Holds(read.scene.get()).vertices, 3 * kFaces);
}

TEST_F(SceneProductsTest, AnObjModelMayTakeTheTimeItsPolygonsTakeIt) {
  // A mesh of triangles with pentagons beside it: the reader's tessellator
  // goes over every face's corners for each polygon it cuts, without
  // progress, far past what the file's size and the polygons alone allow.
  constexpr int kSide = 140;
  constexpr int kPolygons = 500;
  const std::string path = Path("triangles and pentagons.obj");
  {
    std::ofstream model(path);
    for (int row = 0; row <= kSide; ++row) {
      for (int column = 0; column <= kSide; ++column) {
        model << "v " << column << ' ' << row << " 0\n";
      }
    }
    for (int row = 0; row < kSide; ++row) {
      for (int column = 0; column < kSide; ++column) {
        const int a = row * (kSide + 1) + column + 1;
        const int b = a + kSide + 1;
        model << "f " << a << ' ' << a + 1 << ' ' << b + 1 << "\nf " << a << ' '
              << b + 1 << ' ' << b << '\n';
      }
    }
    for (int i = 0; i < kPolygons; ++i) {
      for (int corner = 0; corner < 5; ++corner) {
        const double angle = 6.283185307 * corner / 5;
        model << "v " << kSide + 2 + i % 20 * 3 + std::cos(angle) << ' '
              << i / 20 * 3 + std::sin(angle) << " 0\n";
      }
      model << "f -5 -4 -3 -2 -1\n";
    }
    ASSERT_TRUE(model.flush());
  }
  const SceneFileRead read = Read(path, SceneCheckOptions());
  ASSERT_NE(read.scene, nullptr) << read.reason;
  // Each pentagon is cut into three triangles.
  EXPECT_EQ(Holds(read.scene.get()).vertices,
            static_cast<unsigned int>(2 * kSide * kSide * 3 + kPolygons * 9));
}

TEST_F(SceneProductsTest, AnObjFaceNamingAVertexItDoesNotDeclareIsDamaged) {
  // OpenSceneGraph's reader would read past its vertices for it, and crash
  // on it or draw what lies there.
  const std::string path = Path("model.obj");
  std::ofstream(path) << "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nf 1 2 3\n"
                         "f 2 4 300000000\n";
  const SceneFileRead read = Read(path, SceneCheckOptions());
  EXPECT_EQ(read.scene, nullptr);
  EXPECT_EQ(
      read.reason,
      DamagedFileReason("a face names vertex 300000000 of the 4 it declares"));
  ASSERT_EQ(read.refused.size(), 1u);
  EXPECT_EQ(read.refused[0].path, path);
}

TEST_F(SceneProductsTest, AnObjModelAScenesNamesIsCheckedAsTheFileItself) {
  // A face one vertex past those the model declares: OpenSceneGraph's
  // reader reads it without a word and draws what lies past its vertices.
  const std::string model = Path("model.obj");
  std::ofstream(model) << "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nf 1 2 3\n"
                          "f 2 4 5\n";
  osg::ref_ptr<osg::ProxyNode> proxy = new osg::ProxyNode;
  proxy->setFileName(0, "model.obj");
  const std::string path = Path("scene.osgb");
  ASSERT_TRUE(osgDB::writeNodeFile(*proxy, path));
  const SceneFileRead read = Read(path, SceneCheckOptions());
  EXPECT_EQ(read.scene, nullptr);
  EXPECT_NE(read.reason.find("a face names vertex 5 of the 4 it declares"),
            std::string::npos)
      << read.reason;
}

TEST_F(SceneProductsTest, EachFileAReadLoadsIsJudgedByItsOwnBytes) {
  // A root naming its tiles through ProxyNodes, a small one before a larger
  // whose first list is longer than all of the smaller one: the next file a
  // read loads gets its stream where the last one's lay, and what the check
  // of the lists kept of that stream is no part of the next.
  ASSERT_TRUE(WriteOsgbMesh(Path("b.osgb"), 8, false));
  ASSERT_TRUE(WriteOsgbMesh(Path("c.osgb"), 40, false));
  ASSERT_TRUE(WriteOsgbMesh(Path("bz.osgb"), 8, true));
  ASSERT_TRUE(WriteOsgbMesh(Path("cz.osgb"), 40, true));
  struct Case {
    const char* what;
    std::vector<std::vector<std::string>> proxies;
  };
  const Case kCases[] = {
      {"one ProxyNode naming b then c", {{"b.osgb", "c.osgb"}}},
      {"the same, compressed", {{"bz.osgb", "cz.osgb"}}},
      {"a group of two ProxyNodes", {{"b.osgb"}, {"c.osgb"}}},
      {"one ProxyNode naming c then b", {{"c.osgb", "b.osgb"}}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const std::string path = Path("root.osgb");
    ASSERT_TRUE(WriteProxies(path, c.proxies));
    const osg::ref_ptr<osg::Node> plain = osgDB::readRefNodeFile(path);
    ASSERT_NE(plain, nullptr);
    const SceneFileRead read = Read(path, SceneCheckOptions());
    if (read.scene == nullptr) {
      ADD_FAILURE() << read.reason;
      continue;
    }
    EXPECT_TRUE(read.refused.empty()) << read.refused[0].reason;
    EXPECT_EQ(Holds(read.scene.get()).vertices, Holds(plain.get()).vertices);
    EXPECT_EQ(Holds(read.scene.get()).vertices, (8 * 8 + 40 * 40) * 6u);
  }
}

TEST_F(SceneProductsTest, APictureASceneNamesIsJudgedAsOneInsideIt) {
  // A JPEG whose header claims more pixels than its bytes can hold, named
  // by an OBJ model's material or an OSGB file's image: the file is named
  // damaged for it, before the picture is decoded.
  namespace claims = inside_claims;
  const std::string jpeg = claims::WrittenPicture("jpg", 256, 256, false);
  Write("big.jpg", claims::JpegClaiming(jpeg, 16000, 16000));
  std::vector<std::string> eight;
  for (int i = 0; i < 8; ++i) {
    eight.push_back("big" + std::to_string(i) + ".jpg");
    Write(eight.back(), claims::JpegClaiming(jpeg, 26000, 26000));
  }
  struct Case {
    const char* what;
    std::string path;
    const char* words;
  };
  const Case kCases[] = {
      {"an OBJ model", WriteObjNaming(Path("model.obj"), {"big.jpg"}),
       "a JPEG picture it names (big.jpg) claims 16000 x 16000 pixels"},
      {"an OBJ model naming eight", WriteObjNaming(Path("eight.obj"), eight),
       "a JPEG picture it names (big0.jpg) claims 26000 x 26000 pixels"},
      {"an OSGB scene naming its picture",
       WriteOsgbNaming(Path("external.osgb"), "big.jpg", "UseExternal")
           ? Path("external.osgb")
           : "",
       "a JPEG picture it names (big.jpg) claims 16000 x 16000 pixels"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const SceneFileRead read = Read(c.path, SceneCheckOptions());
    EXPECT_EQ(read.scene, nullptr);
    EXPECT_EQ(read.reason.rfind(DamagedFileReason(c.words), 0), 0u)
        << read.reason;
  }
}

TEST_F(SceneProductsTest, SoundPicturesASceneNamesAreRead) {
  // Each kind, at its densest or its narrowest, named by an OBJ model and
  // by an OSGB scene: read and drawn, with no word.
  namespace claims = inside_claims;
  const std::vector<std::pair<std::string, std::string>> kPictures = {
      {"flat.jpg", claims::WrittenPicture("jpg", 2048, 2048, true)},
      {"shades.jpg", claims::WrittenPicture("jpg", 512, 512, false)},
      {"flat.png", claims::WrittenPicture("png", 2048, 2048, true)},
      {"narrow.png", claims::WrittenPicture("png", 1, 65535, false)},
      {"flat.gif", FlatGifPicture(2048, 2048)},
      {"flat.tif", claims::WrittenPicture("tif", 512, 512, true)},
      {"flat.dds", claims::WrittenPicture("dds", 512, 512, true)},
      {"narrow.dds", claims::WrittenPicture("dds", 1, 65535, false)},
      {"flat.ktx", claims::WrittenPicture("ktx", 512, 512, true)},
  };
  for (const auto& [name, bytes] : kPictures) {
    SCOPED_TRACE(name);
    Write(name, bytes);
    const std::string osgb = Path(name + ".osgb");
    ASSERT_TRUE(WriteOsgbNaming(osgb, name, "UseExternal"));
    for (const std::string& path :
         {WriteObjNaming(Path(name + ".obj"), {name}), osgb}) {
      const SceneFileRead read = Read(path, SceneCheckOptions());
      ASSERT_NE(read.scene, nullptr) << read.reason;
      EXPECT_TRUE(read.refused.empty()) << read.refused[0].reason;
      EXPECT_EQ(Holds(read.scene.get()).pictures, 1u) << path;
    }
  }
}

TEST_F(SceneProductsTest, APictureLeftOutOfAReadIsNamedAmongItsRefusals) {
  // OpenSceneGraph's readers go on without a picture they could not read,
  // and say nothing: the scene is read without it, and it is named.
  namespace claims = inside_claims;
  const std::string tile = Write(
      "tile.osgb",
      claims::TileHolding(Write("a.hdr", claims::HdrPicture(60000, 4)), false));
  Write("cut.png", claims::WrittenPicture("png", 64, 64, false).substr(0, 60));
  const std::string model = WriteObjNaming(Path("model.obj"), {"cut.png"});
  struct Case {
    std::string path;
    std::string refused;
    const char* words;
  };
  const Case kCases[] = {
      {tile, tile, "a picture inside it could not be read by "},
      {model, Path("cut.png"), "it could not be read by "},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.path);
    const SceneFileRead read = Read(c.path, SceneCheckOptions());
    ASSERT_NE(read.scene, nullptr) << read.reason;
    EXPECT_EQ(Holds(read.scene.get()).pictures, 0u);
    ASSERT_EQ(read.refused.size(), 1u);
    EXPECT_EQ(read.refused[0].path, c.refused);
    EXPECT_EQ(read.refused[0].reason.rfind(c.words, 0), 0u)
        << read.refused[0].reason;
  }
}

}  // namespace
}  // namespace zephal
