#include "gui/scene_read/reader/read_budget_hooks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <osg/Geode>
#include <osg/Geometry>
#include <osgDB/ReaderWriter>
#include <osgDB/Registry>
#include <sstream>
#include <string>
#include <vector>

#include "gui/scene_read/reader/inside_claim_files.h"
#include "gui/scene_read/shared/gif_picture.h"
#include "gui/scene_read/shared/read_budget.h"
#include "util/temp_folder_test_fixture.h"

namespace zephal {
namespace {

// An OSGB stream of a geode of `geometries` empty geometries: one object
// more than it has geometries.
std::string OsgbOfGeometries(int geometries) {
  osg::ref_ptr<osg::Geode> parts = new osg::Geode;
  for (int i = 0; i < geometries; ++i) parts->addDrawable(new osg::Geometry);
  std::ostringstream stream;
  osgDB::ReaderWriter* writer =
      osgDB::Registry::instance()->getReaderWriterForExtension("osgb");
  EXPECT_NE(writer, nullptr);
  EXPECT_TRUE(writer->writeNode(*parts, stream).success());
  return stream.str();
}

TEST(InsideCountTest, EachObjectAStreamMakesFurtherOnIsCountedOnce) {
  CountWhatScenesHoldInside();
  osgDB::ReaderWriter* reader =
      osgDB::Registry::instance()->getReaderWriterForExtension("osgb");
  ASSERT_NE(reader, nullptr);
  // 3001 objects, told a step of 1024 ahead.
  std::istringstream stream(OsgbOfGeometries(3000));
  int64_t told = 0;
  {
    const InsideCount count(
        [&told](int64_t memory, int64_t) { told += memory; });
    ASSERT_NE(reader->readNode(stream).getNode(), nullptr);
    EXPECT_EQ(told, StreamObjectsMemory(3 * 1024));
    // The same stream read again from its start, as by a reader that a
    // damaged size sent back: what it makes there, the file held once.
    stream.clear();
    stream.seekg(0);
    ASSERT_NE(reader->readNode(stream).getNode(), nullptr);
    EXPECT_EQ(told, StreamObjectsMemory(3 * 1024));
  }
  // Without a count, no one is told; the next read's count starts afresh.
  stream.clear();
  stream.seekg(0);
  ASSERT_NE(reader->readNode(stream).getNode(), nullptr);
  EXPECT_EQ(told, StreamObjectsMemory(3 * 1024));
  told = 0;
  const InsideCount count([&told](int64_t memory, int64_t) { told += memory; });
  stream.clear();
  stream.seekg(0);
  ASSERT_NE(reader->readNode(stream).getNode(), nullptr);
  EXPECT_EQ(told, StreamObjectsMemory(3 * 1024));
}

using inside_claims::CompressedOsgb;
using inside_claims::CompressedOsgbClaiming;
using inside_claims::HdrPicture;
using inside_claims::JpegClaiming;
using inside_claims::kMegabyte;
using inside_claims::OsgbOf;
using inside_claims::OsgbOptions;
using inside_claims::OsgbReader;
using inside_claims::PictureClaiming;
using inside_claims::TileHolding;
using inside_claims::TriangleClaiming;
using inside_claims::WrittenPicture;

// What a read of an OSGB stream made, and what it told and met inside.
struct InsideRead {
  osg::ref_ptr<osg::Node> scene;
  int64_t told = 0;
  std::string damage;
  std::vector<RefusedFile> left_out;
  unsigned int pictures = 0;
};

InsideRead ReadCounted(const std::string& osgb) {
  CountWhatScenesHoldInside();
  InsideRead read;
  {
    const InsideCount count(
        [&read](int64_t memory, int64_t) { read.told += memory; });
    std::istringstream stream(osgb);
    read.scene = OsgbReader()->readNode(stream).getNode();
  }
  read.damage = TakeDamageMetInside();
  read.left_out = TakePicturesLeftOut();
  const osg::Geode* tile =
      read.scene == nullptr ? nullptr : read.scene->asGeode();
  for (unsigned int i = 0; tile != nullptr && i < tile->getNumDrawables();
       ++i) {
    const osg::StateSet* state = tile->getDrawable(i)->getStateSet();
    const osg::StateAttribute* texture =
        state == nullptr
            ? nullptr
            : state->getTextureAttribute(0, osg::StateAttribute::TEXTURE);
    if (texture != nullptr && texture->asTexture()->getImage(0) != nullptr &&
        texture->asTexture()->getImage(0)->data() != nullptr) {
      ++read.pictures;
    }
  }
  return read;
}

using InsideClaimTest = TempFolderTest;

TEST_F(InsideClaimTest, EveryPictureInsideIsToldByItsHeaderWhateverItsReader) {
  // Sound pictures inside tiles, each read by the registry's reader of its
  // kind and told before it is decoded.
  struct Case {
    const char* name;
    std::string picture;
    int64_t decoded_bytes;
  };
  const Case kCases[] = {
      {"flat.gif", FlatGifPicture(4096, 4096), 4096 * 4096 * 4},
      {"flat.jpg", WrittenPicture("jpg", 4096, 4096, true), 4096 * 4096 * 3},
      {"flat.png", WrittenPicture("png", 4096, 4096, true), 4096 * 4096 * 4},
      {"shades.jpg", WrittenPicture("jpg", 1024, 768, false), 1024 * 768 * 3},
      {"flat.dds", WrittenPicture("dds", 1024, 1024, true), 1024 * 1024 * 3},
      {"flat.ktx", WrittenPicture("ktx", 1024, 1024, true), 1024 * 1024 * 3},
      {"1 x 65535.dds", WrittenPicture("dds", 1, 65535, false), 65535 * 3},
      {"1 x 65535.png", WrittenPicture("png", 1, 65535, false), 65535 * 4},
      {"flat.tga", WrittenPicture("tga", 1024, 1024, true), 1024 * 1024 * 3},
      {"flat.bmp", WrittenPicture("bmp", 1024, 1024, true), 1024 * 1024 * 3},
      {"flat.tif", WrittenPicture("tif", 1024, 1024, true), 1024 * 1024 * 3},
  };
  for (const Case& c : kCases) {
    for (const bool compressed : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (compressed ? ", compressed" : ""));
      const InsideRead read =
          ReadCounted(TileHolding(Write(c.name, c.picture), compressed));
      ASSERT_NE(read.scene, nullptr);
      EXPECT_EQ(read.pictures, 1u);
      EXPECT_EQ(read.damage, "");
      EXPECT_TRUE(read.left_out.empty()) << read.left_out[0].reason;
      EXPECT_GE(read.told,
                InsidePictureMemory(c.decoded_bytes,
                                    static_cast<int64_t>(c.picture.size())));
    }
  }
}

// A reader of pictures whose header no one knows: whatever its bytes,
// 2048 x 2048 pixels of four bytes.
class UnknownPictureReader : public osgDB::ReaderWriter {
 public:
  UnknownPictureReader() { supportsExtension("unknown", "a picture"); }
  const char* className() const override { return "Unknown pictures"; }
  ReadResult readImage(std::istream& stream, const Options*) const override {
    const std::string bytes{std::istreambuf_iterator<char>(stream),
                            std::istreambuf_iterator<char>()};
    osg::ref_ptr<osg::Image> picture = new osg::Image;
    picture->allocateImage(2048, 2048, 1, GL_RGBA, GL_UNSIGNED_BYTE);
    return picture.release();
  }
};

TEST_F(InsideClaimTest, APictureOfAKindNotKnownIsToldWhatItTook) {
  // A reader the registry got after the hooks were made: its picture is
  // told from its bytes before, and by what it took after.
  CountWhatScenesHoldInside();
  osgDB::Registry::instance()->addReaderWriter(new UnknownPictureReader);
  const std::string picture = "a picture of a kind no header reader knows";
  const InsideRead read =
      ReadCounted(TileHolding(Write("picture.unknown", picture), false));
  ASSERT_NE(read.scene, nullptr);
  EXPECT_EQ(read.pictures, 1u);
  EXPECT_EQ(read.damage, "");
  EXPECT_GE(read.told,
            InsidePictureMemory(2048 * 2048 * 4,
                                static_cast<int64_t>(picture.size())));
}

TEST_F(InsideClaimTest, APictureItsReaderCannotReadInsideIsNamedLeftOut) {
  // OpenSceneGraph's reader of HDR pictures reads none from a stream, and
  // its OSGB reader goes on without a word: the tile is read without the
  // picture, which is named.
  const InsideRead read =
      ReadCounted(TileHolding(Write("a.hdr", HdrPicture(60000, 4)), false));
  ASSERT_NE(read.scene, nullptr);
  EXPECT_EQ(read.damage, "");
  EXPECT_EQ(read.pictures, 0u);
  ASSERT_EQ(read.left_out.size(), 1u);
  // Read from a stream by no name: the file the read began with.
  EXPECT_EQ(read.left_out[0].path, "");
  EXPECT_EQ(read.left_out[0].reason.rfind(
                "a picture inside it could not be read by ", 0),
            0u)
      << read.left_out[0].reason;
  // Taken once.
  EXPECT_TRUE(TakePicturesLeftOut().empty());
}

TEST_F(InsideClaimTest, SoundStreamsOfEveryLayoutAreReadWhole) {
  // Compressed or not, with the schema of their kinds ahead of their
  // objects or without, of each version of OpenSceneGraph's files (their
  // brackets of four bytes or of eight): each is read as written, its
  // arrays whole.
  osg::ref_ptr<osg::Geode> parts = new osg::Geode;
  for (int i = 0; i < 300; ++i) {
    osg::ref_ptr<osg::Vec3Array> corners = new osg::Vec3Array(3 + i);
    osg::ref_ptr<osg::Geometry> part = new osg::Geometry;
    part->setVertexArray(corners.get());
    part->addPrimitiveSet(new osg::DrawArrays(GL_POINTS, 0, 3 + i));
    parts->addDrawable(part.get());
  }
  for (const int version : {0, 60, 111, 112, 148, 149}) {
    for (const bool compressed : {false, true}) {
      for (const char* schema : {"", " SchemaData"}) {
        const std::string options = OsgbOptions(version, compressed) + schema;
        SCOPED_TRACE(options);
        const InsideRead read = ReadCounted(OsgbOf(*parts, options));
        ASSERT_NE(read.scene, nullptr);
        EXPECT_EQ(read.damage, "");
        const osg::Geode* geode = read.scene->asGeode();
        ASSERT_NE(geode, nullptr);
        ASSERT_EQ(geode->getNumDrawables(), 300u);
        EXPECT_EQ(geode->getDrawable(299)
                      ->asGeometry()
                      ->getVertexArray()
                      ->getNumElements(),
                  302u);
      }
    }
  }
}

TEST_F(InsideClaimTest, AClaimTheFilesBytesCannotHoldIsNamedNotActedOn) {
  // Each file claims inside what its bytes cannot hold: the read ends
  // without acting on the claim (taking the memory it claims), and the
  // claim names the file damaged.
  const std::string jpeg = WrittenPicture("jpg", 256, 256, false);
  constexpr int64_t kBomb = 512 * kMegabyte;
  struct Case {
    const char* what;
    std::string osgb;
    const char* words;
  };
  const Case kCases[] = {
      {"a JPEG inside claiming 26000 x 26000",
       TileHolding(Write("a.jpg", JpegClaiming(jpeg, 26000, 26000)), false),
       "a JPEG picture in it claims 26000 x 26000 pixels"},
      {"the same, compressed",
       TileHolding(Write("b.jpg", JpegClaiming(jpeg, 26000, 26000)), true),
       "a JPEG picture in it claims 26000 x 26000 pixels"},
      {"a GIF inside claiming 65000 x 65000",
       TileHolding(
           Write("c.gif", GifClaiming(FlatGifPicture(64, 64), 65000, 65000)),
           false),
       "a GIF picture in it claims a frame of 4225000000 pixels"},
      {"an array claiming 0xFFFFFFF0 vertices", TriangleClaiming(0xFFFFFFF0),
       "an array in it claims 4294967280 elements"},
      {"an array claiming a vertex more than it holds", TriangleClaiming(1000),
       "an array in it claims 1000 elements"},
      {"a list of indices claiming 0xFFFFFFF0", TriangleClaiming(3, 0xFFFFFFF0),
       "an array in it claims 4294967280 elements"},
      {"a compressed stream of zeros", CompressedOsgb(false, kBomb),
       "its compressed stream inflates to something that is not a scene"},
      {"a compressed scene and zeros after it", CompressedOsgb(true, kBomb),
       "its compressed stream inflates past the"},
      {"the same of version 111, whose brackets take four bytes",
       CompressedOsgb(true, kBomb, 111),
       "its compressed stream inflates past the"},
      {"a DDS inside claiming 60000 x 60000",
       TileHolding(Write("d.dds", PictureClaiming("dds", 60000, 60000)), false),
       "a DDS picture in it claims 60000 x 60000 pixels"},
      {"a KTX inside claiming 60000 x 60000",
       TileHolding(Write("e.ktx", PictureClaiming("ktx", 60000, 60000)), false),
       "a KTX picture in it claims 60000 x 60000 pixels"},
      // Claims the rest of its compressed bytes cannot inflate to, more
      // than 1032 bytes of each.
      {"a scene claiming 2^40 bytes, 4 GB of zeros after it",
       CompressedOsgbClaiming(uint64_t{1} << 40, 4096 * kMegabyte, 161),
       "its compressed stream claims to hold 1099511627790 bytes"},
      {"a scene of version 111 claiming 4 GB, 64 MB of zeros after it",
       CompressedOsgbClaiming(0xFFFFFFF0, 64 * kMegabyte, 111),
       "its compressed stream claims to hold 4294967294 bytes"},
      {"a scene claiming 8 GB, 64 MB of zeros after it",
       CompressedOsgbClaiming(uint64_t{1} << 33, 64 * kMegabyte, 0),
       "its compressed stream claims to hold 8589934606 bytes"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const InsideRead read = ReadCounted(c.osgb);
    EXPECT_EQ(read.pictures, 0u);
    EXPECT_EQ(read.damage.rfind(c.words, 0), 0u) << read.damage;
    // Told no more than its first step of inflation, of objects and the
    // pictures' bytes.
    EXPECT_LT(read.told, InflatedMemory(8 * kMegabyte) +
                             StreamObjectsMemory(1024) + 8 * kMegabyte);
  }
  // The claim is taken once; the next read counts afresh.
  EXPECT_NE(ReadCounted(TriangleClaiming(0xFFFFFFF0)).damage, "");
  EXPECT_EQ(TakeDamageMetInside(), "");
  EXPECT_EQ(ReadCounted(TriangleClaiming(3)).damage, "");
}

}  // namespace
}  // namespace zephal
