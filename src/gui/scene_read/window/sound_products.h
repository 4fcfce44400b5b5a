#ifndef ZEPHAL_GUI_SCENE_READ_WINDOW_SOUND_PRODUCTS_H_
#define ZEPHAL_GUI_SCENE_READ_WINDOW_SOUND_PRODUCTS_H_

// Sound products of the kinds that dense programs and tile producers
// write, whose readers take far more than their files' sizes tell: tiles
// with their pictures inside (JPEG photographs, a flat GIF), compressed OSGB
// files, scenes of many small geometries, OBJ models of many objects; and the
// small scenes they are made of (a triangle, a textured square, a paged scene
// naming a child, a root naming its tiles through ProxyNodes, models and
// scenes naming their pictures). Header only: for the tests, the benches and
// the drive of the 3D views' reads.

#include <unistd.h>

#include <osg/Geode>
#include <osg/Geometry>
#include <osg/Group>
#include <osg/Image>
#include <osg/MatrixTransform>
#include <osg/PagedLOD>
#include <osg/PrimitiveRestartIndex>
#include <osg/ProxyNode>
#include <osg/Texture2D>
#include <osgDB/FileNameUtils>
#include <osgDB/Options>
#include <osgDB/ReaderWriter>
#include <osgDB/Registry>
#include <osgDB/WriteFile>
#include <sstream>
#include <string>
#include <vector>

#include "gui/scene_read/shared/gif_picture.h"
#include "gui/scene_read/shared/scene_release.h"
#include "util/file_writing.h"

namespace zephal {

// Writes `scene` to the file at `path` as OpenSceneGraph's writer of its
// extension makes it (with `options`, else the registry's), through the
// project's checked writer: the writer's own file handling does not report
// a full disk, and a product cut short would be read as a damaged one.
// False when it cannot be written.
inline bool WriteSceneFile(const osg::Node& scene, const std::string& path,
                           const osgDB::Options* options = nullptr) {
  const std::string extension = osgDB::getLowerCaseFileExtension(path);
  osgDB::ReaderWriter* writer =
      osgDB::Registry::instance()->getReaderWriterForExtension(extension);
  if (writer == nullptr) return false;
  const osgDB::Options* given =
      options != nullptr ? options : osgDB::Registry::instance()->getOptions();
  const osg::ref_ptr<osgDB::Options> stream_options =
      given != nullptr ? static_cast<osgDB::Options*>(
                             given->clone(osg::CopyOp::SHALLOW_COPY))
                       : new osgDB::Options;
  // A stream carries no extension: the text form is asked for by name.
  if (extension == "osgt") {
    stream_options->setPluginStringData("fileType", "Ascii");
  }
  std::ostringstream bytes;
  if (!writer->writeNode(scene, bytes, stream_options.get()).success()) {
    return false;
  }
  try {
    WriteFileContents(path, bytes.str());
  } catch (const FileWriteError&) {
    return false;
  }
  return true;
}

// One triangle in a group, drawn with DrawArrays as the engine's scene
// draws.
inline osg::ref_ptr<osg::Group> Triangle() {
  osg::ref_ptr<osg::Vec3Array> corners = new osg::Vec3Array;
  corners->push_back({0, 0, 0});
  corners->push_back({1, 0, 0});
  corners->push_back({0, 1, 0});
  osg::ref_ptr<osg::Geometry> triangle = new osg::Geometry;
  triangle->setVertexArray(corners.get());
  triangle->addPrimitiveSet(new osg::DrawArrays(GL_TRIANGLES, 0, 3));
  osg::ref_ptr<osg::Geode> geode = new osg::Geode;
  geode->addDrawable(triangle.get());
  osg::ref_ptr<osg::Group> group = new osg::Group;
  group->addChild(geode.get());
  return group;
}

// A unit square's four corners in the z = 0 plane, `x` along the x axis,
// each with its texture coordinates, and no primitive yet.
inline osg::ref_ptr<osg::Geometry> TexturedUnitSquare(float x = 0) {
  osg::ref_ptr<osg::Vec3Array> corners = new osg::Vec3Array;
  osg::ref_ptr<osg::Vec2Array> texture_coordinates = new osg::Vec2Array;
  for (int i = 0; i < 4; ++i) {
    corners->push_back(
        {x + static_cast<float>(i % 2), static_cast<float>(i / 2), 0});
    texture_coordinates->push_back(
        {static_cast<float>(i % 2), static_cast<float>(i / 2)});
  }
  osg::ref_ptr<osg::Geometry> square = new osg::Geometry;
  square->setVertexArray(corners.get());
  square->setTexCoordArray(0, texture_coordinates.get(),
                           osg::Array::BIND_PER_VERTEX);
  return square;
}

// A geode of a unit square textured with the picture file at `picture`
// (an image of 4 x 4 pixels that bears its name, which a writer includes or
// names as its image hint says).
inline osg::ref_ptr<osg::Geode> SquareTexturedBy(const std::string& picture) {
  osg::ref_ptr<osg::Image> image = new osg::Image;
  image->allocateImage(4, 4, 1, GL_RGB, GL_UNSIGNED_BYTE);
  image->setFileName(picture);
  osg::ref_ptr<osg::Geometry> square = TexturedUnitSquare();
  square->addPrimitiveSet(new osg::DrawArrays(GL_TRIANGLE_STRIP, 0, 4));
  square->getOrCreateStateSet()->setTextureAttributeAndModes(
      0, new osg::Texture2D(image.get()));
  osg::ref_ptr<osg::Geode> geode = new osg::Geode;
  geode->addDrawable(square.get());
  return geode;
}

// Writes at `path` a scene that nests `groups` groups one in another, the
// innermost holding a PagedLOD, as a tile product names its finer tiles:
// a triangle's geode drawn from everywhere, and the file `child` (a name
// beside `path`) loaded from everywhere. The PagedLOD lies `groups` levels
// below the root, the triangle two deeper, and what the pager loads one
// deeper than the PagedLOD.
inline bool WritePagedScene(const std::string& path, int groups,
                            const std::string& child) {
  osg::ref_ptr<osg::Geode> coarse = new osg::Geode;
  coarse->addDrawable(Triangle()->getChild(0)->asGeode()->getDrawable(0));
  osg::ref_ptr<osg::PagedLOD> paged = new osg::PagedLOD;
  paged->addChild(coarse.get(), 0, 1e7);
  paged->setFileName(1, child);
  paged->setRange(1, 0, 1e7);
  osg::ref_ptr<osg::Node> scene = paged;
  for (int level = 0; level < groups; ++level) {
    osg::ref_ptr<osg::Group> group = new osg::Group;
    group->addChild(scene.get());
    scene = group;
  }
  return WriteSceneFile(*scene, path);
}

// The osgDB options of an OSGB file with its pictures inside, compressed
// when `compressed`.
inline osg::ref_ptr<osgDB::Options> OsgbWriteOptions(bool compressed) {
  return new osgDB::Options(std::string("WriteImageHint=IncludeFile") +
                            (compressed ? " Compressor=zlib" : ""));
}

// A tile of `pictures` squares side by side, each textured with a JPEG
// photograph of `width` x `height` held inside the OSGB file at `path`
// (the pictures are written beside it first, as a producer has them, and
// removed once inside); false when it cannot be written.
inline bool WriteTileWithPicturesInside(const std::string& path, int pictures,
                                        int width, int height,
                                        bool compressed) {
  osg::ref_ptr<osg::Group> tile = new osg::Group;
  std::vector<std::string> picture_files;
  for (int i = 0; i < pictures; ++i) {
    osg::ref_ptr<osg::Image> picture = new osg::Image;
    picture->allocateImage(width, height, 1, GL_RGB, GL_UNSIGNED_BYTE);
    unsigned char* pixel = picture->data();
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x, pixel += 3) {
        pixel[0] = static_cast<unsigned char>(x / 64 * 40 + i * 50);
        pixel[1] = static_cast<unsigned char>(y / 64 * 30);
        pixel[2] = 128;
      }
    }
    const std::string file = path + ".picture" + std::to_string(i) + ".jpg";
    if (!osgDB::writeImageFile(*picture, file)) return false;
    picture_files.push_back(file);
    picture->setFileName(file);
    osg::ref_ptr<osg::Geometry> square =
        TexturedUnitSquare(static_cast<float>(i));
    square->addPrimitiveSet(new osg::DrawArrays(GL_TRIANGLE_STRIP, 0, 4));
    square->getOrCreateStateSet()->setTextureAttributeAndModes(
        0, new osg::Texture2D(picture.get()));
    osg::ref_ptr<osg::Geode> geode = new osg::Geode;
    geode->addDrawable(square.get());
    tile->addChild(geode.get());
  }
  const bool written =
      WriteSceneFile(*tile, path, OsgbWriteOptions(compressed).get());
  for (const std::string& file : picture_files) unlink(file.c_str());
  return written;
}

// A tile of one square textured with a GIF picture of `side` x `side`
// pixels of one colour held inside the OSGB file at `path` (written beside
// it first, and removed once inside); false when it cannot be written.
inline bool WriteTileWithGifInside(const std::string& path, int side) {
  const std::string file = path + ".picture.gif";
  try {
    FileOutputStream picture = OpenFileForWriting(file);
    picture << FlatGifPicture(side, side);
    FinishFileWriting(&picture, file);
  } catch (const FileWriteError&) {
    return false;
  }
  const bool written = WriteSceneFile(*SquareTexturedBy(file), path,
                                      OsgbWriteOptions(false).get());
  unlink(file.c_str());
  return written;
}

// A mesh of `side` x `side` squares, two triangles each, as one geometry
// with its normals, in the OSGB file at `path`.
inline bool WriteOsgbMesh(const std::string& path, int side, bool compressed) {
  osg::ref_ptr<osg::Vec3Array> corners = new osg::Vec3Array;
  osg::ref_ptr<osg::Vec3Array> normals = new osg::Vec3Array;
  for (int row = 0; row <= side; ++row) {
    for (int column = 0; column <= side; ++column) {
      corners->push_back({static_cast<float>(column), static_cast<float>(row),
                          static_cast<float>((row * 7 + column * 13) % 5)});
      normals->push_back({0, 0, 1});
    }
  }
  osg::ref_ptr<osg::DrawElementsUInt> triangles =
      new osg::DrawElementsUInt(GL_TRIANGLES);
  for (int row = 0; row < side; ++row) {
    for (int column = 0; column < side; ++column) {
      const unsigned int a = row * (side + 1) + column;
      for (const unsigned int corner :
           {a, a + 1, a + side + 2, a, a + side + 2, a + side + 1}) {
        triangles->push_back(corner);
      }
    }
  }
  osg::ref_ptr<osg::Geometry> mesh = new osg::Geometry;
  mesh->setVertexArray(corners.get());
  mesh->setNormalArray(normals.get(), osg::Array::BIND_PER_VERTEX);
  mesh->addPrimitiveSet(triangles.get());
  osg::ref_ptr<osg::Geode> geode = new osg::Geode;
  geode->addDrawable(mesh.get());
  return WriteSceneFile(*geode, path, OsgbWriteOptions(compressed).get());
}

// An OSGB file at `path` of `count` small geometries, a triangle with its
// normals and colours each, every one in a transform of its own.
inline bool WriteOsgbOfSmallGeometries(const std::string& path, int count) {
  osg::ref_ptr<osg::Group> scene = new osg::Group;
  for (int i = 0; i < count; ++i) {
    osg::ref_ptr<osg::Vec3Array> corners = new osg::Vec3Array;
    corners->push_back({0, 0, 0});
    corners->push_back({1, 0, 0});
    corners->push_back({0, 1, 0});
    osg::ref_ptr<osg::Vec3Array> normals = new osg::Vec3Array;
    normals->push_back({0, 0, 1});
    osg::ref_ptr<osg::Vec4Array> colours = new osg::Vec4Array;
    colours->push_back({1, static_cast<float>(i % 7) / 7, 0, 1});
    osg::ref_ptr<osg::Geometry> triangle = new osg::Geometry;
    triangle->setVertexArray(corners.get());
    triangle->setNormalArray(normals.get(), osg::Array::BIND_OVERALL);
    triangle->setColorArray(colours.get(), osg::Array::BIND_OVERALL);
    triangle->addPrimitiveSet(new osg::DrawArrays(GL_TRIANGLES, 0, 3));
    osg::ref_ptr<osg::Geode> geode = new osg::Geode;
    geode->addDrawable(triangle.get());
    osg::ref_ptr<osg::MatrixTransform> place =
        new osg::MatrixTransform(osg::Matrix::translate(i % 300, i / 300, 0));
    place->addChild(geode.get());
    scene->addChild(place.get());
  }
  return WriteSceneFile(*scene, path, OsgbWriteOptions(false).get());
}

// An OSGB file at `path` of one geode of `count` geometries that hold
// nothing, as a producer leaves the parts of a mesh that got no face: the
// most its reader takes for each byte of small objects.
inline bool WriteOsgbOfEmptyGeometries(const std::string& path, int count) {
  osg::ref_ptr<osg::Geode> parts = new osg::Geode;
  for (int i = 0; i < count; ++i) parts->addDrawable(new osg::Geometry);
  return WriteSceneFile(*parts, path);
}

// An OBJ model at `path` of `objects` objects of two faces each.
inline bool WriteObjOfObjects(const std::string& path, int objects) {
  try {
    FileOutputStream model = OpenFileForWriting(path);
    for (int i = 0; i < objects; ++i) {
      const int x = i % 300;
      const int y = i / 300;
      model << "o part" << i << '\n';
      for (int corner = 0; corner < 4; ++corner) {
        model << "v " << x + corner % 2 << ' ' << y + corner / 2 << " 0\n";
      }
      model << "f -4 -3 -1\nf -4 -1 -2\n";
    }
    FinishFileWriting(&model, path);
  } catch (const FileWriteError&) {
    return false;
  }
  return true;
}

// An OBJ model at `path` of a square's four corners and `faces` face lines
// over them ("f 1 2 3" and "f 2 4 3" in turn): the most faces a byte of
// OBJ holds.
inline bool WriteObjOfShortFaceLines(const std::string& path, int faces) {
  try {
    FileOutputStream model = OpenFileForWriting(path);
    model << "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\n";
    for (int i = 0; i < faces; ++i) {
      model << (i % 2 == 0 ? "f 1 2 3\n" : "f 2 4 3\n");
    }
    FinishFileWriting(&model, path);
  } catch (const FileWriteError&) {
    return false;
  }
  return true;
}

// An OSGB file at `path` of a mesh of `side` x `side` squares (`side` below
// 255) drawn as one triangle strip of 16-bit vertex numbers, a row of
// squares each, the rows parted by the number 0xFFFF with primitive
// restart on, as a producer draws many strips in one call.
inline bool WriteOsgbOfRestartedStrips(const std::string& path, int side) {
  constexpr unsigned short kRestart = 0xFFFF;
  osg::ref_ptr<osg::Vec3Array> corners = new osg::Vec3Array;
  for (int row = 0; row <= side; ++row) {
    for (int column = 0; column <= side; ++column) {
      corners->push_back({static_cast<float>(column), static_cast<float>(row),
                          static_cast<float>((row * 7 + column * 13) % 5)});
    }
  }
  osg::ref_ptr<osg::DrawElementsUShort> strips =
      new osg::DrawElementsUShort(GL_TRIANGLE_STRIP);
  for (int row = 0; row < side; ++row) {
    if (row > 0) strips->push_back(kRestart);
    for (int column = 0; column <= side; ++column) {
      strips->push_back(
          static_cast<unsigned short>((row + 1) * (side + 1) + column));
      strips->push_back(static_cast<unsigned short>(row * (side + 1) + column));
    }
  }
  osg::ref_ptr<osg::Geometry> mesh = new osg::Geometry;
  mesh->setVertexArray(corners.get());
  mesh->addPrimitiveSet(strips.get());
  osg::StateSet* state = mesh->getOrCreateStateSet();
  state->setAttributeAndModes(new osg::PrimitiveRestartIndex(kRestart));
  state->setMode(GL_PRIMITIVE_RESTART, osg::StateAttribute::ON);
  osg::ref_ptr<osg::Geode> geode = new osg::Geode;
  geode->addDrawable(mesh.get());
  return WriteSceneFile(*geode, path);
}

// An OSGB file at `path` of `geodes` geodes under one group that all hold
// one triangle's geometry, written once, as a producer repeats one part.
// The scene written is released in a time that grows with the geodes rather
// than with their square, for the tests that write hundreds of thousands.
inline bool WriteOsgbOfGeodesSharingOneGeometry(const std::string& path,
                                                int geodes) {
  osg::ref_ptr<osg::Geometry> shared =
      Triangle()->getChild(0)->asGeode()->getDrawable(0)->asGeometry();
  osg::ref_ptr<osg::Group> scene = new osg::Group;
  for (int i = 0; i < geodes; ++i) {
    osg::ref_ptr<osg::Geode> geode = new osg::Geode;
    geode->addDrawable(shared.get());
    scene->addChild(geode.get());
  }
  const bool written = WriteSceneFile(*scene, path);
  // Each geode would look itself up in the geometry's parents as it goes:
  // held by the scene alone, its lists of parents go first, at once.
  shared = nullptr;
  ForgetParentsWithinScene(scene.get());
  return written;
}

// A scene of 1 + `names` + `names`^2 files in the folder `folder`, as a
// product whose root loads its parts through ProxyNodes: `top.osgb` names
// `names` files, each of which names `names` files of a triangle each (a
// triangle in every file, some 540 bytes). The top file's path; empty when
// it cannot be written.
inline std::string WriteSceneOfNestedFiles(const std::string& folder,
                                           int names) {
  const auto file = [&](const std::string& name,
                        const std::vector<std::string>& children) {
    osg::ref_ptr<osg::Group> scene = Triangle();
    osg::ref_ptr<osg::ProxyNode> proxy = new osg::ProxyNode;
    proxy->setLoadingExternalReferenceMode(osg::ProxyNode::LOAD_IMMEDIATELY);
    for (size_t i = 0; i < children.size(); ++i) {
      proxy->setFileName(static_cast<unsigned int>(i), children[i]);
    }
    if (!children.empty()) scene->addChild(proxy.get());
    return WriteSceneFile(*scene, folder + "/" + name);
  };
  std::vector<std::string> middle;
  for (int i = 0; i < names; ++i) {
    const std::string name = "l1_" + std::to_string(i) + ".osgb";
    std::vector<std::string> leaves;
    for (int j = 0; j < names; ++j) {
      leaves.push_back("l2_" + std::to_string(i) + "_" + std::to_string(j) +
                       ".osgb");
      if (!file(leaves.back(), {})) return std::string();
    }
    if (!file(name, leaves)) return std::string();
    middle.push_back(name);
  }
  return file("top.osgb", middle) ? folder + "/top.osgb" : std::string();
}

// An OBJ model in the folder `folder` of `materials` squares, each with a
// material of its own that names a 4 x 4 PNG picture of its own. The
// model's path; empty when it cannot be written.
inline std::string WriteObjOfTexturedMaterials(const std::string& folder,
                                               int materials) {
  std::ostringstream library;
  std::ostringstream model;
  model << "mtllib materials.mtl\nvt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n";
  for (int i = 0; i < materials; ++i) {
    const std::string picture = "texture" + std::to_string(i) + ".png";
    osg::ref_ptr<osg::Image> image = new osg::Image;
    image->allocateImage(4, 4, 1, GL_RGB, GL_UNSIGNED_BYTE);
    // Each picture of its own pixels.
    for (unsigned int k = 0; k < image->getImageSizeInBytes(); ++k) {
      image->data()[k] = static_cast<unsigned char>(7 * k);
    }
    image->data()[0] = static_cast<unsigned char>(i & 0xff);
    image->data()[1] = static_cast<unsigned char>(i >> 8);
    if (!osgDB::writeImageFile(*image, folder + "/" + picture)) {
      return std::string();
    }
    library << "newmtl m" << i << "\nKd 1 1 1\nmap_Kd " << picture << '\n';
    model << "v " << i << " 0 0\nv " << i + 1 << " 0 0\nv " << i + 1
          << " 1 0\nv " << i << " 1 0\nusemtl m" << i << "\nf";
    for (int corner = 0; corner < 4; ++corner) {
      model << ' ' << 4 * i + corner + 1 << '/' << corner + 1;
    }
    model << '\n';
  }
  try {
    WriteFileContents(folder + "/materials.mtl", library.str());
    WriteFileContents(folder + "/model.obj", model.str());
  } catch (const FileWriteError&) {
    return std::string();
  }
  return folder + "/model.obj";
}

// Writes at `path` an OSGB scene of a ProxyNode for each list of
// `proxies`, each naming its files (names beside `path`), in a group when
// there are several, as a product's root names its tiles; false when it
// cannot be written.
inline bool WriteProxies(const std::string& path,
                         const std::vector<std::vector<std::string>>& proxies) {
  osg::ref_ptr<osg::Group> group = new osg::Group;
  for (const std::vector<std::string>& files : proxies) {
    osg::ref_ptr<osg::ProxyNode> proxy = new osg::ProxyNode;
    for (size_t i = 0; i < files.size(); ++i) {
      proxy->setFileName(static_cast<unsigned int>(i), files[i]);
    }
    group->addChild(proxy.get());
  }
  return WriteSceneFile(
      proxies.size() == 1 ? *group->getChild(0) : *group.get(), path);
}

// Writes at `path` an OBJ model of a textured triangle for each of
// `pictures` (names of picture files beside it), each drawn with a
// material of its own (in the material file `path` + ".mtl") that names
// its picture; `path`, or empty when it cannot be written.
inline std::string WriteObjNaming(const std::string& path,
                                  const std::vector<std::string>& pictures) {
  const std::string material_file = path + ".mtl";
  try {
    FileOutputStream materials = OpenFileForWriting(material_file);
    FileOutputStream model = OpenFileForWriting(path);
    model << "mtllib " << osgDB::getSimpleFileName(material_file)
          << "\nvt 0 0\nvt 1 0\nvt 0 1\n";
    for (size_t i = 0; i < pictures.size(); ++i) {
      materials << "newmtl m" << i << "\nmap_Kd " << pictures[i] << '\n';
      model << "usemtl m" << i << "\nv " << i << " 0 0\nv " << i + 1
            << " 0 0\nv " << i << " 1 0\nf -3/1 -2/2 -1/3\n";
    }
    FinishFileWriting(&materials, material_file);
    FinishFileWriting(&model, path);
  } catch (const FileWriteError&) {
    return std::string();
  }
  return path;
}

// Writes at `path` an OSGB scene of a square textured with the picture file
// `picture`, which it names, written with the image hint `hint`
// ("UseExternal": by its name alone); false when it cannot be written.
inline bool WriteOsgbNaming(const std::string& path, const std::string& picture,
                            const char* hint) {
  return WriteSceneFile(
      *SquareTexturedBy(picture), path,
      new osgDB::Options(std::string("WriteImageHint=") + hint));
}

}  // namespace zephal

#endif  // ZEPHAL_GUI_SCENE_READ_WINDOW_SOUND_PRODUCTS_H_
