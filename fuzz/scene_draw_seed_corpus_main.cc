// Writes the seed corpora of the fuzz targets that draw scenes: for
// scene_draw, each seed of the scene read's targets (written before by
// zephal_fuzz_scene_seeds into CORPUS_FOLDER) behind the byte that picks
// its format; for scene_handover, the reading program's hand-overs of
// those scenes, and of a textured tile: a paged node whose child lies in a
// transform and whose geometry draws runs of arrays and vertex numbers of
// 8 and 16 bits.
//
// Usage: zephal_fuzz_draw_seeds CORPUS_FOLDER

#include <sys/mman.h>
#include <unistd.h>

#include <boost/filesystem.hpp>
#include <osg/Geode>
#include <osg/Geometry>
#include <osg/Material>
#include <osg/MatrixTransform>
#include <osg/PagedLOD>
#include <osg/Texture2D>
#include <osgDB/ReadFile>
#include <stdexcept>
#include <string>

#include "gui/scene_read/reader/handover_write.h"
#include "gui/scene_read/window/handover.h"
#include "gui/scene_read/window/test_scenes.h"
#include "seed_files.h"

// OpenSceneGraph's plugins keep some of what they allocate for good (the
// PLY reader's property names, for one): not this program's leaks.
extern "C" const char* __lsan_default_suppressions() { return "leak:osgdb_\n"; }

namespace zephal {
namespace {

namespace fs = boost::filesystem;
using fuzz::FileContents;
using fuzz::WriteSeed;

// The hand-over of `scene`, as the reading program writes it.
std::string HandoverOf(osg::Node* scene) {
  SceneFileRead read;
  read.scene = scene;
  read.left_out = {"osg::Fog state attributes"};
  const int file = MakeSceneHandoverFile();
  if (file < 0 || !WriteSceneHandover(file, read)) {
    throw std::runtime_error("could not write a hand-over");
  }
  std::string bytes;
  char buffer[1 << 16];
  ssize_t part = 0;
  while ((part = pread(file, buffer, sizeof(buffer),
                       static_cast<off_t>(bytes.size()))) > 0) {
    bytes.append(buffer, static_cast<size_t>(part));
  }
  close(file);
  if (part < 0) throw std::runtime_error("could not read a hand-over back");
  return bytes;
}

osg::ref_ptr<osg::Node> TexturedTile() {
  osg::ref_ptr<osg::Geometry> square = TexturedUnitSquare();
  osg::ref_ptr<osg::DrawArrayLengths> strip =
      new osg::DrawArrayLengths(GL_TRIANGLE_STRIP, 0);
  strip->push_back(4);
  square->addPrimitiveSet(strip.get());
  osg::ref_ptr<osg::DrawElementsUByte> bytes =
      new osg::DrawElementsUByte(GL_TRIANGLES);
  osg::ref_ptr<osg::DrawElementsUShort> shorts =
      new osg::DrawElementsUShort(GL_LINES);
  for (const int corner : {0, 1, 2}) bytes->push_back(corner);
  for (const int corner : {0, 3}) shorts->push_back(corner);
  square->addPrimitiveSet(bytes.get());
  square->addPrimitiveSet(shorts.get());
  osg::ref_ptr<osg::Image> image = new osg::Image;
  image->allocateImage(2, 2, 1, GL_RGB, GL_UNSIGNED_BYTE);
  for (int i = 0; i < 12; ++i) image->data()[i] = static_cast<uint8_t>(20 * i);
  osg::StateSet* state = square->getOrCreateStateSet();
  state->setTextureAttributeAndModes(0, new osg::Texture2D(image.get()));
  state->setAttribute(new osg::Material);
  osg::ref_ptr<osg::Geode> geode = new osg::Geode;
  geode->setName("image1");
  geode->addDrawable(square.get());
  osg::ref_ptr<osg::MatrixTransform> placed =
      new osg::MatrixTransform(osg::Matrixd::translate(1, 2, 3));
  placed->addChild(geode.get());
  osg::ref_ptr<osg::PagedLOD> tile = new osg::PagedLOD;
  tile->addChild(placed.get(), 0, 100);
  tile->setFileName(1, "Tile_L2.osgb");
  tile->setRange(1, 100, 1e30f);
  return tile;
}

void WriteSeeds(const fs::path& corpus, const fs::path& scratch) {
  const char* const kFormats[] = {"osgb", "obj", "ply", "stl"};
  for (int format = 0; format < 4; ++format) {
    const fs::path seeds = corpus / (std::string("scene_") + kFormats[format]);
    if (!fs::is_directory(seeds)) {
      throw std::runtime_error("no seeds in " + seeds.string());
    }
    for (const fs::directory_entry& seed : fs::directory_iterator(seeds)) {
      const std::string contents = FileContents(seed.path());
      const std::string name =
          kFormats[format] + std::string("-") + seed.path().filename().string();
      WriteSeed(corpus / "scene_draw", name,
                std::string(1, static_cast<char>('0' + format)) + contents);
      if (std::string(kFormats[format]) == "obj") continue;
      // The scene as a reader makes it, handed over.
      const fs::path file = scratch / ("seed." + std::string(kFormats[format]));
      WriteFileContents(file.string(), contents);
      const osg::ref_ptr<osg::Node> scene =
          osgDB::readRefNodeFile(file.string());
      if (scene == nullptr) throw std::runtime_error("could not read " + name);
      WriteSeed(corpus / "scene_handover", name, HandoverOf(scene.get()));
    }
  }
  WriteSeed(corpus / "scene_handover", "tile",
            HandoverOf(TexturedTile().get()));
}

}  // namespace
}  // namespace zephal

int main(int argc, char** argv) {
  return zephal::fuzz::RunSeedWriter(argc, argv, "CORPUS_FOLDER",
                                     &zephal::WriteSeeds);
}
