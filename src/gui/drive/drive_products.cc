/*
 * Writes a test project whose products are large, paged, self-naming or damaged scenes and meshes,
 * together with photo sets, engine input files and a project file. WriteDriveProject makes the
 * dense output folder, writes each product from a table and records a DriveProduct with what the
 * viewer is expected to do with it, then writes the AT results of reconstruction 3, the photo sets
 * and the project tree. The first failing write stops it with a reason in `error`; products
 * already pushed stay in the list.
 */
#include "gui/drive/drive_products.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <osg/Image>
#include <osg/MatrixTransform>
#include <osg/PagedLOD>
#include <osg/Texture2D>
#include <osgDB/Options>
#include <osgDB/ReadFile>
#include <osgDB/WriteFile>
#include <string>

#include "gui/core/engine_input_file.h"
#include "gui/core/project_file.h"
#include "gui/core/result_tabs.h"
#include "gui/core/step_items.h"
#include "gui/scene_read/scene_read.h"
#include "gui/scene_read/window/sound_products.h"
#include "util/damaged_picture_test_helpers.h"
#include "util/file_writing.h"

namespace zephal {
namespace {

// Indices into kOutputFormats, giving both a product's file extension and the dense step's output
// value.
constexpr int kObjFormat = 0;
constexpr int kPlyFormat = 1;
constexpr int kOsgbFormat = 3;

// Converts a Qt path to the local 8-bit encoding that osgDB and the file helpers take as
// std::string.
std::string Local(const QString& path) {
  return QFile::encodeName(path).toStdString();
}

// A picture of coloured noise, which JPEG cannot make small.
osg::ref_ptr<osg::Image> NoisePicture(int side) {
  osg::ref_ptr<osg::Image> picture = new osg::Image;
  picture->allocateImage(side, side, 1, GL_RGB, GL_UNSIGNED_BYTE);
  // A fixed seed makes every run write the same bytes; the top byte of each step is kept because
  // the low bits of a linear congruential generator repeat quickly.
  unsigned int state = 12345;
  unsigned char* pixel = picture->data();
  for (int i = 0; i < side * side * 3; ++i) {
    state = state * 1103515245u + 12345u;
    pixel[i] = static_cast<unsigned char>(state >> 24);
  }
  return picture;
}

// A unit square in the z = 0 plane with its texture coordinates, drawn as a
// strip.
osg::ref_ptr<osg::Geode> TexturedSquare() {
  osg::ref_ptr<osg::Geometry> square = TexturedUnitSquare();
  // The four corners drawn as one strip give the square's two triangles.
  square->addPrimitiveSet(new osg::DrawArrays(GL_TRIANGLE_STRIP, 0, 4));
  osg::ref_ptr<osg::Geode> geode = new osg::Geode;
  geode->addDrawable(square.get());
  return geode;
}

// A binary PLY mesh at `path` of `side` x `side` squares, two triangles
// each, as a dense program writes its product.
bool WritePlyGrid(const std::string& path, int side) {
  // Counted in 64 bits: side 2000 gives 2001 * 2001 = 4,004,001 corners and 2 * 2000 * 2000 =
  // 8,000,000 faces.
  const int64_t corners = static_cast<int64_t>(side + 1) * (side + 1);
  try {
    FileOutputStream mesh = OpenFileForWriting(path);
    mesh << "ply\nformat binary_little_endian 1.0\nelement vertex " << corners
         << "\nproperty float x\nproperty float y\nproperty float z\n"
         << "element face " << 2LL * side * side
         << "\nproperty list uchar int vertex_indices\nend_header\n";
    for (int64_t i = 0; i < corners; ++i) {
      // Corner i sits at column i % (side + 1) and row i / (side + 1), with a height from (i * 7)
      // % 5; for side 2, corner 4 is at (1, 1, 0.15).
      const float xyz[3] = {static_cast<float>(i % (side + 1)),
                            static_cast<float>(i / (side + 1)),
                            static_cast<float>((i * 7) % 5) * 0.05f};
      mesh.write(reinterpret_cast<const char*>(xyz), sizeof(xyz));
    }
    for (int row = 0; row < side; ++row) {
      for (int column = 0; column < side; ++column) {
        // a is the corner at (column, row); a + 1 is the next column, a + side + 1 the next row
        // and a + side + 2 the diagonal.
        const int a = row * (side + 1) + column;
        const int triangles[2][3] = {{a, a + 1, a + side + 2},
                                     {a, a + side + 2, a + side + 1}};
        for (const auto& triangle : triangles) {
          // Each face is a count byte of 3 followed by three ints, as the header's list type
          // declares.
          mesh.put(3);
          mesh.write(reinterpret_cast<const char*>(triangle), sizeof(triangle));
        }
      }
    }
    // A FileWriteError from opening, writing or finishing turns into false.
    FinishFileWriting(&mesh, path);
  } catch (const FileWriteError&) {
    return false;
  }
  return true;
}

// A paged product of four tiles in `folder`/<name>_tiles, each a PagedLOD
// that draws a coarse square and loads its tile (two 2048 x 2048
// photographs inside) from everywhere, as a tile producer's root names its
// tiles.
bool WritePagedTileProduct(const QString& folder, const QString& name) {
  const QString tiles = name + QStringLiteral("_tiles");
  // The tiles folder is made below `folder`, and the tiles are named relative to it.
  if (!QDir(folder).mkpath(tiles)) return false;
  osg::ref_ptr<osg::Group> root = new osg::Group;
  for (int t = 0; t < 4; ++t) {
    const QString tile = tiles + QStringLiteral("/Tile_%1.osgb").arg(t);
    // Each tile is its own OSGB holding two 2048 x 2048 pictures; one failure abandons the
    // product.
    if (!WriteTileWithPicturesInside(Local(folder + '/' + tile), 2, 2048, 2048,
                                     false)) {
      return false;
    }
    osg::ref_ptr<osg::PagedLOD> paged = new osg::PagedLOD;
    // Child 0 is the coarse square, kept over the whole range 0 to 1e7.
    paged->addChild(TexturedSquare().get(), 0, 1e7);
    // Entry 1 names the tile by its path relative to the product, and its range also spans 0 to
    // 1e7, so the tile is wanted from any distance.
    paged->setFileName(1, Local(tile));
    paged->setRange(1, 0, 1e7);
    osg::ref_ptr<osg::MatrixTransform> place = new osg::MatrixTransform(
        osg::Matrix::translate(2.5 * (t % 2), 1.5 * (t / 2), 0));
    place->addChild(paged.get());
    root->addChild(place.get());
  }
  return WriteSceneFile(*root, Local(folder + '/' + name));
}

// A textured square whose picture is the file `picture` beside the scene,
// named, not held: the scene is a few hundred bytes. The picture is a
// JPEG whose frame claims 16000 x 16000 pixels and holds 512 x 512.
bool WriteSceneNamingDamagedPicture(const QString& folder, const QString& name,
                                    const QString& picture) {
  const QString small = folder + QStringLiteral("/small.jpg");
  // The noise is saved as a JPEG through osgDB, read back whole and the file removed; only its
  // bytes are kept.
  if (!osgDB::writeImageFile(*NoisePicture(512), Local(small))) return false;
  std::ifstream file(Local(small), std::ios::binary);
  const std::string jpeg((std::istreambuf_iterator<char>(file)),
                         std::istreambuf_iterator<char>());
  file.close();
  QFile::remove(small);
  const std::string claiming = JpegClaimingSize(jpeg, 16000, 16000);
  // An empty result from JpegClaimingSize is taken as failure, like a failed write.
  if (claiming.empty() ||
      !WriteDriveFile(folder + '/' + picture,
                      QByteArray::fromStdString(claiming))) {
    return false;
  }
  osg::ref_ptr<osg::Image> image = new osg::Image;
  // The 1 x 1 pixels are not what the scene saves: with the UseExternal hint the writer records
  // the image's file name, which is relative to the scene.
  image->allocateImage(1, 1, 1, GL_RGB, GL_UNSIGNED_BYTE);
  image->setFileName(Local(picture));
  osg::ref_ptr<osg::Geode> geode = TexturedSquare();
  geode->getOrCreateStateSet()->setTextureAttributeAndModes(
      0, new osg::Texture2D(image.get()));
  osg::ref_ptr<osgDB::Options> options =
      new osgDB::Options("WriteImageHint=UseExternal");
  return WriteSceneFile(*geode, Local(folder + '/' + name), options.get());
}

// Steps of a reconstruction whose runs are done: AT with `models` models,
// then, when `dense_format` is not negative, a dense run in that format.
std::vector<StepItem> DoneSteps(int models, int dense_format) {
  // Two steps without a dense run, four with one; step 1 holds the model count and step 3 the
  // dense format.
  std::vector<StepItem> steps(dense_format < 0 ? 2 : 4);
  for (StepItem& step : steps) step.values[kStatusValue] = kStepDone;
  steps[1].values[kReconCountValue] = models;
  if (dense_format >= 0) steps[3].values[kOutputValue] = dense_format;
  return steps;
}

// The engine input files of the photo root and of each reconstruction,
// with two small photographs of the project folder.
bool WritePhotoSets(const QString& folder, const std::vector<int>& recons) {
  std::vector<PhotoRow> rows;
  // Two 64 x 64 noise photographs in the project folder; each row gives a prior focal of 70 and a
  // user focal of 0.00, meaning none.
  for (int i = 0; i < 2; ++i) {
    const QString path = folder + QStringLiteral("/photo%1.jpg").arg(i);
    if (!osgDB::writeImageFile(*NoisePicture(64), Local(path))) return false;
    PhotoRow row;
    row[kPhotoName] = QStringLiteral("photo%1.jpg").arg(i);
    row[kPhotoWidth] = QStringLiteral("64");
    row[kPhotoHeight] = QStringLiteral("64");
    row[kPhotoPriorFocal] = QStringLiteral("70");
    row[kPhotoUserFocal] = QStringLiteral("0.00");
    row[kPhotoGroup] = QString::fromUtf8("1组");
    row[kPhotoPath] = path;
    rows.push_back(row);
  }
  // The photo root's input file, selected by -1, is written first; each reconstruction then gets
  // the same rows.
  if (!WriteEngineInputFile(EngineInputFilePath(folder, -1), rows)) {
    return false;
  }
  for (const int recon : recons) {
    if (!WriteEngineInputFile(EngineInputFilePath(folder, recon), rows)) {
      return false;
    }
  }
  return true;
}

// The results of an AT run of one model: its scene, named below the
// project folder, and empty camera and image lists.
bool WriteAtResults(const QString& folder, int recon,
                    const std::function<bool(const QString&)>& write_scene) {
  // For reconstruction 3 the lists become Cameras3_0.txt and Images3_0.txt directly in the project
  // folder.
  const QString model = QStringLiteral("%1_0.txt").arg(recon);
  // The && chain stops at the first failure, leaving the later files unwritten.
  return write_scene(SfmSceneFilePath(folder, recon)) &&
         WriteDriveFile(folder + QStringLiteral("/Cameras") + model, {}) &&
         WriteDriveFile(folder + QStringLiteral("/Images") + model, {});
}

}  // namespace

bool WriteDriveFile(const QString& path, const QByteArray& bytes) {
  try {
    WriteFileContents(Local(path), bytes.toStdString());
  } catch (const FileWriteError& error) {
    // The error is printed to stderr before returning false, since callers see only the bool.
    std::fprintf(stderr, "%s\n", error.what());
    return false;
  }
  return true;
}

bool WriteDriveProject(const QString& folder,
                       std::vector<DriveProduct>* products, QString* error) {
  const QString output = DenseOutputFolder(folder);
  // Product1_4's scene names this picture, and its DriveProduct points at the picture, not the
  // scene.
  const QString damaged_picture = QStringLiteral("Product1_4_picture.jpg");
  if (!QDir().mkpath(output)) {
    *error = QStringLiteral("cannot make ") + output;
    return false;
  }
  // For example recon 2, index 0 and kPlyFormat give "Product2_0." followed by kOutputFormats[1].
  const auto product_name = [](int recon, int index, int format) {
    return QStringLiteral("Product%1_%2.%3")
        .arg(recon)
        .arg(index)
        .arg(QString::fromLatin1(kOutputFormats[format]));
  };
  const auto in_output = [&](const QString& name) {
    return Local(output + '/' + name);
  };
  // One dense product: its label, reconstruction, index within it, format, a writer called with
  // the product's file name, and the expected outcome.
  struct Made {
    const char* what;
    int recon;
    int index;
    int format;
    std::function<bool(const QString& name)> write;
    DriveExpectation expected;
    // The file the expectation is about, when not the product's own.
    QString file;
  };
  const std::vector<Made> dense = {
      {"tile, four 3072 x 2048 photographs inside",
       1,
       0,
       kOsgbFormat,
       [&](const QString& name) {
         return WriteTileWithPicturesInside(in_output(name), 4, 3072, 2048,
                                            false);
       },
       DriveExpectation::kDrawn,
       {}},
      {"paged product of four tiles, pictures inside",
       1,
       1,
       kOsgbFormat,
       [&](const QString& name) { return WritePagedTileProduct(output, name); },
       DriveExpectation::kDrawn,
       {}},
      {"zlib OSGB mesh, 2.1 M triangles",
       1,
       2,
       kOsgbFormat,
       [&](const QString& name) {
         return WriteOsgbMesh(in_output(name), 1024, true);
       },
       DriveExpectation::kDrawn,
       {}},
      {"paged scene naming itself",
       1,
       3,
       kOsgbFormat,
       [&](const QString& name) {
         // The last argument is the product's own bare file name, so the paged scene names itself;
         // the depth argument is kSceneDeepestNode - 2.
         return WritePagedScene(in_output(name), kSceneDeepestNode - 2,
                                Local(name));
       },
       DriveExpectation::kDrawnNamingItsLoop,
       {}},
      {"scene naming a JPEG claiming 16000 x 16000", 1, 4, kOsgbFormat,
       [&](const QString& name) {
         return WriteSceneNamingDamagedPicture(output, name, damaged_picture);
       },
       DriveExpectation::kPictureNamedDamaged, damaged_picture},
      {"tile, a flat 4096 x 4096 GIF inside",
       1,
       5,
       kOsgbFormat,
       [&](const QString& name) {
         return WriteTileWithGifInside(in_output(name), 4096);
       },
       DriveExpectation::kDrawn,
       {}},
      {"300,000 geodes sharing one geometry",
       1,
       6,
       kOsgbFormat,
       [&](const QString& name) {
         return WriteOsgbOfGeodesSharingOneGeometry(in_output(name), 300000);
       },
       DriveExpectation::kDrawn,
       {}},
      {"triangle strips parted by restart index 0xFFFF",
       1,
       7,
       kOsgbFormat,
       [&](const QString& name) {
         return WriteOsgbOfRestartedStrips(in_output(name), 200);
       },
       DriveExpectation::kDrawn,
       {}},
      {"PLY of 8 M triangles",
       2,
       0,
       kPlyFormat,
       [&](const QString& name) { return WritePlyGrid(in_output(name), 2000); },
       DriveExpectation::kDrawn,
       {}},
      {"OBJ of 2,000,000 short face lines over four corners",
       4,
       0,
       kObjFormat,
       [&](const QString& name) {
         return WriteObjOfShortFaceLines(in_output(name), 2000000);
       },
       DriveExpectation::kDrawn,
       {}},
  };
  // Products are written in table order; the first failure reports its path and leaves the earlier
  // entries in `products`.
  for (const Made& made : dense) {
    const QString name = product_name(made.recon, made.index, made.format);
    if (!made.write(name)) {
      *error = QStringLiteral("cannot write ") + output + '/' + name;
      return false;
    }
    // The boolean is false here and true for the AT scene below; `file` falls back to the
    // product's own name.
    products->push_back({QString::fromUtf8(made.what), made.recon, false,
                         made.index, made.expected,
                         made.file.isEmpty() ? name : made.file});
  }
  // The AT scene of reconstruction 3 names its own file, the same way as Product1_3.
  const bool at_written = WriteAtResults(folder, 3, [](const QString& scene) {
    return WritePagedScene(Local(scene), kSceneDeepestNode - 2,
                           Local(QFileInfo(scene).fileName()));
  });
  if (!at_written) {
    *error = QStringLiteral("cannot write the AT results of 重建3");
    return false;
  }
  products->push_back({QString::fromUtf8("AT scene sfm3.osgb naming itself"), 3,
                       true, 0, DriveExpectation::kDrawnNamingItsLoop,
                       QFileInfo(SfmSceneFilePath(folder, 3)).fileName()});
  // Entry 0 has no steps; reconstructions 1, 2 and 4 have dense runs in their products' formats,
  // and 3 has only AT, like the files written above.
  const std::vector<ProjectTreeEntry> tree = {
      {0, {}},
      {1, DoneSteps(8, kOsgbFormat)},
      {2, DoneSteps(1, kPlyFormat)},
      {3, DoneSteps(1, -1)},
      {4, DoneSteps(1, kObjFormat)},
  };
  // Photo sets for all four reconstructions come first; || skips the project file if they fail.
  if (!WritePhotoSets(folder, {1, 2, 3, 4}) ||
      !WriteProjectFile(ProjectFilePathOfFolder(folder), tree)) {
    *error = QStringLiteral("cannot write the project in ") + folder;
    return false;
  }
  return true;
}

}  // namespace zephal
