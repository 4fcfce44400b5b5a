/*
 * Writes a reconstruction to the NVM, Bundler, PLY and VRML text formats, reads PLY points back,
 * colours 3D points from image pixels and creates the folders that image names need. The NVM and
 * Bundler writers first check every registered camera's model and return false with a warning
 * before opening any file. Both list registered images in RegImageIds order and refer to them in
 * observations by that position, found through RegisteredImageIndices. Colouring either fills,
 * from one image, only the points that are still black, or averages over every readable registered
 * image and overwrites all points.
 */
#include "base/reconstruction_export.h"

#include <glog/logging.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <iostream>
#include <set>
#include <sstream>
#include <unordered_map>
#include <vector>

#include "base/camera_models.h"
#include "base/join_path.h"
#include "base/ply.h"
#include "base/text_file.h"
#include "util/bitmap.h"
#include "util/misc.h"
#include "util/string.h"

namespace zephal {
namespace {

// Position of each registered image in registration order.
std::unordered_map<image_t, size_t> RegisteredImageIndices(
    const Reconstruction& reconstruction) {
  // Built once per writer. The writers look positions up with at(), which throws std::out_of_range
  // for an observation in an image that is not registered.
  std::unordered_map<image_t, size_t> indices;
  const std::vector<image_t>& reg_image_ids = reconstruction.RegImageIds();
  for (size_t i = 0; i < reg_image_ids.size(); ++i) {
    indices.emplace(reg_image_ids[i], i);
  }
  return indices;
}

bool AllRegisteredCamerasHaveModel(const Reconstruction& reconstruction,
                                   const std::set<int>& model_ids) {
  // Only registered images are written, so only their cameras need a supported model.
  for (const image_t image_id : reconstruction.RegImageIds()) {
    const Camera& camera =
        reconstruction.Camera(reconstruction.Image(image_id).CameraId());
    if (model_ids.count(camera.ModelId()) == 0) {
      return false;
    }
  }
  return true;
}

// Focal length and two radial distortion parameters in Bundler's form.
Eigen::Vector3d BundlerIntrinsics(const Camera& camera) {
  const std::vector<double>& params = camera.Params();
  // SIMPLE_RADIAL gives params[0] and params[3] with a zero second term, and RADIAL gives
  // params[0], [3] and [4]. Any other model, which the caller limits to the two pinhole ones, gets
  // its mean focal length and no distortion.
  switch (camera.ModelId()) {
    case SimpleRadialCameraModel::kModelId:
      return {params[0], params[3], 0};
    case RadialCameraModel::kModelId:
      return {params[0], params[3], params[4]};
    default:  // SIMPLE_PINHOLE and PINHOLE
      return {camera.MeanFocalLength(), 0, 0};
  }
}

// The camera pyramid of the VRML image file for the image scale, in camera
// coordinates.
std::array<Eigen::Vector3d, 9> VrmlFrustumTemplate(const double image_scale) {
  // a and b are the half-width and half-height of the base and d is its depth; at image_scale 1
  // they are 0.15, 0.1 and 0.3. Vertices 0 to 3 are the base corners, 4 is the apex at the camera
  // centre, and 5 to 8 form an inner rectangle a third the size.
  const double a = 0.15 * image_scale;
  const double b = 0.1 * image_scale;
  const double d = 2 * a;
  return {Eigen::Vector3d(-a, -b, d),        Eigen::Vector3d(a, -b, d),
          Eigen::Vector3d(a, b, d),          Eigen::Vector3d(-a, b, d),
          Eigen::Vector3d(0, 0, 0),          Eigen::Vector3d(-a / 3, -b / 3, d),
          Eigen::Vector3d(a / 3, -b / 3, d), Eigen::Vector3d(a / 3, b / 3, d),
          Eigen::Vector3d(-a / 3, b / 3, d)};
}

void WriteVrmlImage(const Image& image,
                    const std::array<Eigen::Vector3d, 9>& frustum,
                    const Eigen::Vector3d& colour, std::ostream* file_ptr) {
  std::ostream& file = *file_ptr;
  // Camera coordinates go to the world as X = R^T (x - tvec), which inverts x = R·X + tvec.
  const Eigen::Matrix3d rotation_transposed =
      image.RotationMatrix().transpose();
  const auto line = [&](const char* text) { file << text << kTextLineEnd; };
  line("Shape{");
  line(" appearance Appearance {");
  line("  material DEF Default-ffRffGffB Material {");
  line("  ambientIntensity 0");
  file << "  diffuseColor  " << colour(0) << " " << colour(1) << " "
       << colour(2) << kTextLineEnd;
  line("  emissiveColor 0.1 0.1 0.1 } }");
  line(" geometry IndexedFaceSet {");
  line(" solid FALSE ");
  line(" colorPerVertex TRUE ");
  line(" ccw TRUE ");
  line(" coord Coordinate {");
  line(" point [");
  for (const Eigen::Vector3d& corner : frustum) {
    const Eigen::Vector3d world = rotation_transposed * (corner - image.Tvec());
    file << world(0) << " " << world(1) << " " << world(2) << kTextLineEnd;
  }
  line(" ] }");
  line("color Color {color [");
  // colorPerVertex is TRUE, so there is one colour line per vertex, nine in all.
  for (size_t i = 0; i < frustum.size(); ++i) {
    file << " " << colour(0) << " " << colour(1) << " " << colour(2)
         << kTextLineEnd;
  }
  line("");
  line("] }");
  line("coordIndex [");
  // Face 0 is the base; the four triangles join each edge of the inner rectangle to the apex.
  line(" 0, 1, 2, 3, -1");
  line(" 5, 6, 4, -1");
  line(" 6, 7, 4, -1");
  line(" 7, 8, 4, -1");
  line(" 8, 5, 4, -1");
  line(" ");
  line("] ");
  line(" texCoord TextureCoordinate { point [");
  line("  1 1,");
  line("  0 1,");
  line("  0 0,");
  line("  1 0,");
  // Four corner coordinates plus five zeros give one texture point per vertex.
  for (int i = 0; i < 5; ++i) {
    line("  0 0,");
  }
  line(" ] }");
  line("} }");
}

}  // namespace

bool WriteNvmFile(const Reconstruction& reconstruction,
                  const std::string& path) {
  if (!AllRegisteredCamerasHaveModel(reconstruction,
                                     {SimpleRadialCameraModel::kModelId})) {
    std::cout << "WARNING: NVM only supports `SIMPLE_RADIAL` camera model."
              << std::endl;
    return false;
  }

  FileOutputStream file = OpenTextFileForWriting(path);
  file << "NVM_V3" << kTextLineEnd << kTextLineEnd;
  file << reconstruction.NumRegImages() << kTextLineEnd;
  for (const image_t image_id : reconstruction.RegImageIds()) {
    const Image& image = reconstruction.Image(image_id);
    const Camera& camera = reconstruction.Camera(image.CameraId());
    const Eigen::Vector3d centre = image.ProjectionCenter();
    // Each line holds the name, params[0], the four qvec entries, the projection centre rather
    // than tvec, the negated params[3] and a final 0.
    file << image.Name() << " " << camera.Params()[0] << " " << image.Qvec(0)
         << " " << image.Qvec(1) << " " << image.Qvec(2) << " " << image.Qvec(3)
         << " " << centre(0) << " " << centre(1) << " " << centre(2) << " "
         << -camera.Params()[3] << " " << 0 << kTextLineEnd;
  }

  const std::unordered_map<image_t, size_t> image_indices =
      RegisteredImageIndices(reconstruction);
  // Every point is counted and written, including one with an empty track, which gets zero
  // observations.
  file << kTextLineEnd << reconstruction.NumPoints3D() << kTextLineEnd;
  for (const auto& [point3D_id, point3D] : reconstruction.Points3D()) {
    // One observation per image: the first in track order.
    std::set<image_t> seen_image_ids;
    std::ostringstream observations;
    // The classic locale keeps '.' as the decimal point whatever the global locale, which the
    // stream would otherwise take.
    observations.imbue(std::locale::classic());
    // Empty before the first observation, so the list has no leading space.
    const char* separator = "";
    for (const TrackElement& track_el : point3D.Track().Elements()) {
      if (!seen_image_ids.insert(track_el.image_id).second) {
        continue;
      }
      const Point2D& point2D =
          reconstruction.Image(track_el.image_id).Point2D(track_el.point2D_idx);
      observations << separator << image_indices.at(track_el.image_id) << " "
                   << track_el.point2D_idx << " " << point2D.X() << " "
                   << point2D.Y();
      separator = " ";
    }
    file << point3D.X() << " " << point3D.Y() << " " << point3D.Z() << " "
         << static_cast<int>(point3D.Colour(0)) << " "
         << static_cast<int>(point3D.Colour(1)) << " "
         << static_cast<int>(point3D.Colour(2)) << " " << seen_image_ids.size()
         << " " << observations.str() << kTextLineEnd;
  }
  FinishFileWriting(&file, path);
  return true;
}

bool WriteBundlerFiles(const Reconstruction& reconstruction,
                       const std::string& bundle_path,
                       const std::string& list_path) {
  // Four models are accepted: the two radial ones, and the two pinhole ones, which
  // BundlerIntrinsics writes with zero distortion.
  if (!AllRegisteredCamerasHaveModel(
          reconstruction,
          {SimplePinholeCameraModel::kModelId, PinholeCameraModel::kModelId,
           SimpleRadialCameraModel::kModelId, RadialCameraModel::kModelId})) {
    std::cout << "WARNING: Bundler only supports `SIMPLE_RADIAL` and "
                 "`RADIAL` camera models."
              << std::endl;
    return false;
  }

  FileOutputStream file = OpenTextFileForWriting(bundle_path);
  FileOutputStream list_file = OpenTextFileForWriting(list_path);
  file << "# Bundle file v0.3" << kTextLineEnd;
  file << reconstruction.NumRegImages() << " " << reconstruction.NumPoints3D()
       << kTextLineEnd;

  for (const image_t image_id : reconstruction.RegImageIds()) {
    const Image& image = reconstruction.Image(image_id);
    const Camera& camera = reconstruction.Camera(image.CameraId());
    const Eigen::Vector3d intrinsics = BundlerIntrinsics(camera);
    file << intrinsics(0) << " " << intrinsics(1) << " " << intrinsics(2)
         << kTextLineEnd;
    // Bundler's camera looks down -z with y up: rows 2 and 3 flip sign.
    const Eigen::Matrix3d R = image.RotationMatrix();
    for (int row = 0; row < 3; ++row) {
      const double sign = row == 0 ? 1 : -1;
      file << sign * R(row, 0) << " " << sign * R(row, 1) << " "
           << sign * R(row, 2) << kTextLineEnd;
    }
    // tvec takes the same flip as the rotation rows, so the stored pose is diag(1, -1, -1) applied
    // to R·X + tvec.
    file << image.Tvec(0) << " " << -image.Tvec(1) << " " << -image.Tvec(2)
         << kTextLineEnd;
    // One line per registered image, in the same order as the cameras, so list line i names camera
    // i.
    list_file << image.Name() << kTextLineEnd;
  }

  const std::unordered_map<image_t, size_t> image_indices =
      RegisteredImageIndices(reconstruction);
  for (const auto& [point3D_id, point3D] : reconstruction.Points3D()) {
    file << point3D.X() << " " << point3D.Y() << " " << point3D.Z()
         << kTextLineEnd;
    file << static_cast<int>(point3D.Colour(0)) << " "
         << static_cast<int>(point3D.Colour(1)) << " "
         << static_cast<int>(point3D.Colour(2)) << kTextLineEnd;
    // Unlike NVM, every track element is written, including several in the same image.
    file << point3D.Track().Length();
    for (const TrackElement& track_el : point3D.Track().Elements()) {
      const Image& image = reconstruction.Image(track_el.image_id);
      const Camera& camera = reconstruction.Camera(image.CameraId());
      const Point2D& point2D = image.Point2D(track_el.point2D_idx);
      // Pixel coordinates relative to the principal point with y pointing up: principal point
      // (320, 240) and keypoint (330, 200) give 10 40.
      file << " " << image_indices.at(track_el.image_id) << " "
           << track_el.point2D_idx << " "
           << point2D.X() - camera.PrincipalPointX() << " "
           << camera.PrincipalPointY() - point2D.Y();
    }
    file << kTextLineEnd;
  }
  FinishFileWriting(&file, bundle_path);
  FinishFileWriting(&list_file, list_path);
  return true;
}

void WritePlyPoints(const Reconstruction& reconstruction,
                    const std::string& path) {
  std::vector<PlyPoint> points;
  points.reserve(reconstruction.NumPoints3D());
  for (const auto& [point3D_id, point3D] : reconstruction.Points3D()) {
    // Only position and colour are kept; tracks and ids are lost.
    points.push_back({point3D.XYZ(), point3D.Colour()});
  }
  WritePlyPoints(path, points);
}

void ImportPlyPoints(const std::string& path, Reconstruction* reconstruction) {
  const std::vector<PlyPoint> points = ReadPlyPoints(path);
  // Deleting unlinks the images' 2D points as well.
  for (const point3D_t point3D_id : reconstruction->Point3DIds()) {
    reconstruction->DeletePoint3D(point3D_id);
  }
  for (const PlyPoint& point : points) {
    // With an empty track the point is observed by no image. Ids continue after the largest ever
    // used, so they differ from the ones the model had.
    const point3D_t point3D_id = reconstruction->AddPoint3D(point.xyz, Track());
    reconstruction->Point3D(point3D_id).SetColour(point.colour);
  }
}

void WriteVrmlFiles(const Reconstruction& reconstruction,
                    const std::string& images_path,
                    const std::string& points3D_path, const double image_scale,
                    const Eigen::Vector3d& image_colour) {
  {
    FileOutputStream images_file = OpenTextFileForWriting(images_path);
    const std::array<Eigen::Vector3d, 9> frustum =
        VrmlFrustumTemplate(image_scale);
    // Unlike the other writers, this one takes images in map order and skips unregistered ones.
    for (const auto& [image_id, image] : reconstruction.Images()) {
      if (image.IsRegistered()) {
        WriteVrmlImage(image, frustum, image_colour, &images_file);
      }
    }
    FinishFileWriting(&images_file, images_path);
  }

  FileOutputStream points3D_file = OpenTextFileForWriting(points3D_path);
  const auto line = [&](const char* text) {
    points3D_file << text << kTextLineEnd;
  };
  line("#VRML V2.0 utf8");
  line("Background { skyColor [1.0 1.0 1.0] } ");
  line("Shape{ appearance Appearance {");
  line(" material Material {emissiveColor 1 1 1} }");
  line(" geometry PointSet {");
  line(" coord Coordinate {");
  line("  point [");
  for (const auto& [point3D_id, point3D] : reconstruction.Points3D()) {
    points3D_file << point3D.X() << ", " << point3D.Y() << ", " << point3D.Z()
                  << kTextLineEnd;
  }
  line(" ] }");
  line(" color Color { color [");
  // A second pass over the unchanged map visits points in the same order as the first, so colour i
  // belongs to point i; byte values are scaled to 0..1.
  for (const auto& [point3D_id, point3D] : reconstruction.Points3D()) {
    points3D_file << point3D.Colour(0) / 255.0 << ", "
                  << point3D.Colour(1) / 255.0 << ", "
                  << point3D.Colour(2) / 255.0 << kTextLineEnd;
  }
  line(" ] } } }");
  FinishFileWriting(&points3D_file, points3D_path);
}

bool ColourPointsFromImage(const image_t image_id,
                           Reconstruction* reconstruction) {
  const Image& image = reconstruction->Image(image_id);
  Bitmap bitmap;
  // The name is used as the path as it stands, without a folder. An unreadable image changes
  // nothing and returns false.
  if (!bitmap.Read(image.Name(), /*as_rgb=*/true)) {
    return false;
  }
  ColourPointsFromPointColours(image_id, SamplePointColours(bitmap, image),
                               reconstruction);
  return true;
}

FeatureColours SamplePointColours(const Bitmap& rgb, const class Image& image) {
  std::vector<Eigen::Vector2d> positions;
  positions.reserve(image.NumPoints2D());
  for (const Point2D& point2D : image.Points2D()) {
    positions.push_back(point2D.XY());
  }
  return SampleColours(rgb, positions);
}

FeatureColours SampleColours(const Bitmap& rgb,
                             const std::vector<Eigen::Vector2d>& positions) {
  // Positions that bilinear interpolation cannot sample stay black, which
  // ColourPointsFromPointColours treats as not yet coloured.
  FeatureColours colours(positions.size(), Eigen::Vector3ub::Zero());
  for (size_t i = 0; i < positions.size(); ++i) {
    PixelColour<float> sample;
    if (rgb.InterpolateBilinear(positions[i].x(), positions[i].y(), &sample)) {
      const PixelColour<uint8_t> colour = sample.ToBytes();
      colours[i] = Eigen::Vector3ub(colour.r, colour.g, colour.b);
    }
  }
  return colours;
}

void ColourPointsFromPointColours(const image_t image_id,
                                  const FeatureColours& colours,
                                  Reconstruction* reconstruction) {
  const Image& image = reconstruction->Image(image_id);
  // One colour per 2D point, indexed like Points2D; any other count is fatal.
  CHECK_EQ(colours.size(), image.NumPoints2D());
  const Eigen::Vector3ub kBlack = Eigen::Vector3ub::Zero();
  const std::vector<Point2D>& points2D = image.Points2D();
  for (size_t i = 0; i < points2D.size(); ++i) {
    if (!points2D[i].HasPoint3D()) {
      continue;
    }
    class Point3D& point3D = reconstruction->Point3D(points2D[i].Point3DId());
    // Only points that are still black take the colour, so the first image to colour a point keeps
    // it; a point coloured black stays open to later images.
    if (point3D.Colour() == kBlack) {
      point3D.SetColour(colours[i]);
    }
  }
}

void ColourPointsFromAllImages(const std::string& folder,
                               Reconstruction* reconstruction) {
  struct ColourSum {
    Eigen::Vector3d sum = Eigen::Vector3d::Zero();
    size_t count = 0;
  };
  // For each point, the sum of the sampled colours and the number of samples, gathered across all
  // registered images.
  std::unordered_map<point3D_t, ColourSum> colour_sums;
  for (const image_t image_id : reconstruction->RegImageIds()) {
    const Image& image = reconstruction->Image(image_id);
    const std::string path = JoinPath(folder, image.Name());
    Bitmap bitmap;
    // An unreadable image is reported and skipped; the other images still contribute.
    if (!bitmap.Read(path, /*as_rgb=*/true)) {
      std::cout << FormatString("Could not read image %s at path %s.",
                                image.Name().c_str(), path.c_str())
                << std::endl;
      continue;
    }
    for (const Point2D& point2D : image.Points2D()) {
      PixelColour<float> sample;
      if (point2D.HasPoint3D() &&
          bitmap.InterpolateBilinear(point2D.X(), point2D.Y(), &sample)) {
        ColourSum& colour_sum = colour_sums[point2D.Point3DId()];
        colour_sum.sum += Eigen::Vector3d(sample.r, sample.g, sample.b);
        colour_sum.count += 1;
      }
    }
  }

  // Every point is recoloured: one that no image sampled becomes black, losing any earlier colour.
  for (const point3D_t point3D_id : reconstruction->Point3DIds()) {
    Eigen::Vector3ub colour = Eigen::Vector3ub::Zero();
    const auto colour_sum = colour_sums.find(point3D_id);
    if (colour_sum != colour_sums.end()) {
      // Truncated, not rounded; the mean of bytes stays within 0..255.
      const Eigen::Vector3d mean =
          colour_sum->second.sum / colour_sum->second.count;
      colour = mean.cast<uint8_t>();
    }
    reconstruction->Point3D(point3D_id).SetColour(colour);
  }
}

void CreateImageFolders(const Reconstruction& reconstruction,
                        const std::string& folder) {
  std::set<std::string> image_folders;
  for (const auto& [image_id, image] : reconstruction.Images()) {
    const std::vector<std::string> parts = SplitString(image.Name(), "/");
    // Names with a '..' component are skipped, so no folder is made for them.
    if (std::find(parts.begin(), parts.end(), "..") != parts.end()) {
      continue;
    }
    std::string image_folder = folder;
    // The last part is the file name; every folder prefix is added, so a/b/c.jpg gives folder/a
    // and folder/a/b.
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
      image_folder = JoinPath(image_folder, parts[i]);
      image_folders.insert(image_folder);
    }
  }
  // A parent sorts before its children.
  for (const std::string& image_folder : image_folders) {
    CreateDirectoryIfMissing(image_folder);
  }
}

}  // namespace zephal
