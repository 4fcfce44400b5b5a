// Writes the seed corpus of every fuzz target with the project's own
// writers: a small model, its PLY points, camera parameter lists, EXIF texts
// and pictures in each photograph format.
//
// Usage: zephal_fuzz_seeds CORPUS_FOLDER [PHOTOGRAPH]
// A photograph given is shrunk and written with its EXIF block as a JPEG
// seed.

#include <FreeImage.h>

#include <boost/filesystem.hpp>
#include <fstream>
#include <iostream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/camera.h"
#include "base/camera_models.h"
#include "base/ply.h"
#include "base/reconstruction.h"
#include "base/reconstruction_io.h"
#include "seed_files.h"
#include "seed_model.h"
#include "util/bitmap.h"
#include "util/bmp_test_files.h"
#include "util/damaged_picture_test_helpers.h"

namespace zephal {
namespace {

namespace fs = boost::filesystem;
using fuzz::FileContents;
using fuzz::WriteSeed;

// WriteText puts the model's three text files in the scratch folder; each becomes its own target's
// seed, and model_folder gets all three in the order cameras, images, points, joined by lines
// "--".
void WriteModelSeeds(const fs::path& corpus, const fs::path& scratch) {
  Reconstruction reconstruction;
  fuzz::BuildSeedModel(&reconstruction);
  WriteText(reconstruction, scratch.string());
  const std::string cameras = FileContents((scratch / "cameras.txt").string());
  const std::string images = FileContents((scratch / "images.txt").string());
  const std::string points = FileContents((scratch / "points3D.txt").string());
  WriteSeed(corpus / "cameras_text", "model", cameras);
  WriteSeed(corpus / "images_text", "model", images);
  WriteSeed(corpus / "points3D_text", "model", points);
  WriteSeed(corpus / "model_folder", "model",
            cameras + "\n--\n" + images + "\n--\n" + points);

  // Each 3D point goes into the PLY file with its position and colour, so this seed holds the
  // model's two points.
  std::vector<PlyPoint> ply_points;
  for (const auto& [point3D_id, point3D] : reconstruction.Points3D()) {
    ply_points.push_back({point3D.XYZ(), point3D.Colour()});
  }
  const std::string ply_path = (scratch / "points.ply").string();
  WritePlyPoints(ply_path, ply_points);
  WriteSeed(corpus / "ply", "points", FileContents(ply_path));
}

// Every camera model gets the same arguments, so the seeds differ only in the parameter list each
// model makes; the model's name names the file.
void WriteTextSeeds(const fs::path& corpus) {
  for (const int model_id :
       {SimplePinholeCameraModel::kModelId, SimpleRadialCameraModel::kModelId,
        OpenCVCameraModel::kModelId}) {
    Camera camera;
    camera.ConfigureModel(model_id, 1000, 640, 480);
    WriteSeed(corpus / "camera_text", camera.ModelName(), camera.ParamsToCSV());
  }
  // Texts of different shapes: colon-separated parts, a fraction, lengths with a unit and a bare
  // number; the seeds are named 0 to 4 by position.
  const char* const kExifTexts[] = {"48:51:29.60", "1234/10", "28 mm", "4.3 mm",
                                    "4000"};
  for (size_t i = 0; i < std::size(kExifTexts); ++i) {
    WriteSeed(corpus / "exif_text", std::to_string(i), kExifTexts[i]);
  }
  // Three paths in one input, split by lines "--": dots in a folder name with a double extension,
  // a lone dot, and the root.
  WriteSeed(corpus / "path_string", "path",
            "dir.old/archive.tar.gz\n--\n.\n--\n/");
}

void WritePictureSeeds(const fs::path& corpus, const fs::path& scratch,
                       const std::string& photograph) {
  Bitmap picture;
  picture.Allocate(8, 6, /*as_rgb=*/true);
  // The gradient keeps every channel in range: red is 30x (at most 210 at x = 7), green is 40y (at
  // most 200 at y = 5), and blue stays 7.
  for (int y = 0; y < 6; ++y) {
    for (int x = 0; x < 8; ++x) {
      picture.SetPixel(
          x, y,
          {static_cast<uint8_t>(30 * x), static_cast<uint8_t>(40 * y), 7});
    }
  }
  const Bitmap grey = picture.CloneAsGrey();
  struct Seed {
    const char* name;
    int format;
    const Bitmap* bitmap;
  };
  const Seed kSeeds[] = {
      {"rgb.jpg", FIF_JPEG, &picture},   {"rgb.png", FIF_PNG, &picture},
      {"rgb.tif", FIF_TIFF, &picture},   {"rgb.bmp", FIF_BMP, &picture},
      {"rgb.webp", FIF_WEBP, &picture},  {"grey.pgm", FIF_PGMRAW, &grey},
      {"grey.png", FIF_PNG, &grey},      {"grey.bmp", FIF_BMP, &grey},
      {"rgb.ppm", FIF_PPMRAW, &picture}, {"plain.ppm", FIF_PPM, &picture},
      {"plain.pgm", FIF_PGM, &grey},
  };
  for (const Seed& seed : kSeeds) {
    const std::string path = (scratch / seed.name).string();
    // A format this build's writer cannot produce leaves no seed rather than stopping the program.
    if (seed.bitmap->Write(path, seed.format)) {
      // The first byte of an input chooses grey or RGB reading.
      WriteSeed(corpus / "photograph", seed.name, "\1" + FileContents(path));
    }
  }
  // BMP files with the later info headers, as editors write them.
  WriteSeed(corpus / "photograph", "v4.bmp",
            "\1" + EditorBmpFile(108, 24, /*top_down=*/false,
                                 /*bit_fields=*/false));
  WriteSeed(corpus / "photograph", "v5.bmp",
            "\1" + EditorBmpFile(124, 32, /*top_down=*/true,
                                 /*bit_fields=*/true));
  // A progressive JPEG, and one whose frame claims 16000 x 16000 pixels,
  // for the header read of JPEG markers.
  const std::string progressive = (scratch / "progressive.jpg").string();
  // This write throws instead, because the claims-16000 seed is built from its bytes.
  if (!picture.Write(progressive, FIF_JPEG, JPEG_PROGRESSIVE)) {
    throw std::runtime_error("cannot write " + progressive);
  }
  WriteSeed(corpus / "photograph", "progressive.jpg",
            "\1" + FileContents(progressive));
  WriteSeed(corpus / "photograph", "claims-16000.jpg",
            "\1" + JpegClaimingSize(FileContents(progressive), 16000, 16000));
  // Bitmaps, which the writers above do not make.
  WriteSeed(corpus / "photograph", "plain.pbm",
            "\1P1\n# a comment\n3 2\n0 1 0\n1 0 1\n");
  // With P4, a row of 9 pixels fills two bytes, so the two rows need the four data bytes; the
  // length of 12 also counts the selector byte and the header.
  WriteSeed(corpus / "photograph", "raw.pbm",
            std::string("\1P4\n9 2\n\x40\x80\x40\x80", 12));
  if (!photograph.empty()) {
    Bitmap photo;
    if (photo.Read(photograph, /*as_rgb=*/true)) {
      // Shrinking to 64 x 48 and saving at low quality keeps the seed small; a photograph that
      // cannot be read or written adds no seed and raises no error.
      photo.Rescale(64, 48);
      const std::string path = (scratch / "exif.jpg").string();
      if (photo.Write(path, FIF_JPEG, JPEG_QUALITYBAD)) {
        // A zero first byte, unlike the \1 of every other picture seed, takes the other reading
        // mode.
        WriteSeed(corpus / "photograph", "exif.jpg",
                  std::string(1, '\0') + FileContents(path));
      }
    }
  }
}

}  // namespace
}  // namespace zephal

int main(int argc, char** argv) {
  // Without a second argument the photograph is empty and WritePictureSeeds skips it;
  // RunSeedWriter itself rejects a missing corpus folder.
  const std::string photograph = argc > 2 ? argv[2] : "";
  return zephal::fuzz::RunSeedWriter(
      argc, argv, "CORPUS_FOLDER [PHOTOGRAPH]",
      [&photograph](const boost::filesystem::path& corpus,
                    const boost::filesystem::path& scratch) {
        // The three groups share one scratch folder with distinct file names; an exception in one
        // stops the later groups and makes the exit code 1.
        zephal::WriteModelSeeds(corpus, scratch);
        zephal::WriteTextSeeds(corpus);
        zephal::WritePictureSeeds(corpus, scratch, photograph);
      });
}
