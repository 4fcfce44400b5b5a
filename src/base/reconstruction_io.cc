/*
 * Reads and writes a reconstruction as three text files: cameras, images with their 2D points, and
 * 3D points with their tracks. Writers stream each record in the reconstruction's map order, and
 * image names are checked before the image list is opened. Readers parse each file into plain
 * records through per-line parsers that fail via the TextFileReader. ReadText then checks the
 * three files against each other (each camera exists; image links and point tracks match one to
 * one) before anything is added. It rebuilds the model in the order cameras, images, points, so
 * the points' tracks restore the 2D links.
 */
#include "base/reconstruction_io.h"

#include <glog/logging.h>

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

#include "base/camera_models.h"
#include "base/join_path.h"
#include "base/text_file.h"
#include "estimators/pose.h"

namespace zephal {
namespace {

// File names used by the folder forms of WriteText and ReadText.
constexpr char kCamerasFileName[] = "cameras.txt";
constexpr char kImagesFileName[] = "images.txt";
constexpr char kPoints3DFileName[] = "points3D.txt";
// Written in place of a 3D point id for an unlinked 2D point and compared as text when read, so
// any other negative id fails as an unsigned number.
constexpr char kNoPoint3D[] = "-1";

// Sizes are held as int elsewhere (pictures, pixel loops).
constexpr uint64_t kMaxCameraSize = std::numeric_limits<int>::max();
// The id counter hands out the next point id after the largest one read;
// capping read ids leaves it room for 2^63 new points before the all-ones
// marker.
constexpr point3D_t kMaxPoint3DId = std::numeric_limits<int64_t>::max();

// Refuses 0 and anything above 2^63 - 1, which includes the all-ones id; 9223372036854775808
// (2^63) is the smallest id refused from above.
point3D_t CheckedPoint3DId(const TextFileReader& file, const point3D_t id) {
  if (id == 0 || id > kMaxPoint3DId) {
    file.Fail("invalid 3D point id " + std::to_string(id));
  }
  return id;
}

image_t CheckedImageId(const TextFileReader& file, const image_t id) {
  if (id == kInvalidImageId) {
    file.Fail("invalid image id " + std::to_string(id));
  }
  return id;
}

// Gives 0 for no items, so an empty model's headers show 0; 2 observations over 3 points give
// 0.666667 once written.
double Mean(const size_t total, const size_t count) {
  return count == 0 ? 0.0 : static_cast<double>(total) / count;
}

// Key of a 2D point of an image.
uint64_t ObservationKey(const image_t image_id, const point2D_t point2D_idx) {
  // Image id in the high 32 bits, index in the low ones: image 3, index 5 gives 3 * 2^32 + 5.
  // Image ids and track indices are read as 32-bit values, so each pair read gets its own key.
  return (static_cast<uint64_t>(image_id) << 32) | point2D_idx;
}

Camera ReadCameraLine(const TextFileReader& file, const std::string& line) {
  TextFields fields(file, line);
  Camera camera;
  camera.SetCameraId(fields.NextUInt32());
  if (camera.CameraId() == kInvalidCameraId) {
    file.Fail("invalid camera id");
  }
  const std::string model_name = fields.NextText();
  if (CameraModelIdFromName(model_name) == kInvalidCameraModelId) {
    throw std::domain_error("Camera model does not exist");
  }
  camera.SetModelByName(model_name);
  // Width and height are read as 64-bit so an oversized value is reported as too large instead of
  // failing to parse; 2147483648 passes the read and fails the bound.
  camera.SetWidth(fields.NextUInt64());
  camera.SetHeight(fields.NextUInt64());
  if (camera.Width() > kMaxCameraSize || camera.Height() > kMaxCameraSize) {
    file.Fail("camera size " + std::to_string(camera.Width()) + " x " +
              std::to_string(camera.Height()) + " is too large");
  }
  // Checked after the bound, so "0 x 0" gets the picture-size message.
  if (camera.Width() == 0 || camera.Height() == 0) {
    file.Fail("camera size " + std::to_string(camera.Width()) + " x " +
              std::to_string(camera.Height()) + " is not a picture size");
  }
  // Every remaining field is a parameter; NextTrimmedReal trims tabs and carriage returns around
  // each one, a rule the other fields do not get.
  while (!fields.AtEnd()) {
    camera.Params().push_back(fields.NextTrimmedReal());
  }
  // The count must fit the model: a SIMPLE_RADIAL line with three parameters fails here.
  if (!camera.VerifyParams()) {
    file.Fail("wrong number of parameters for " + model_name);
  }
  return camera;
}

Image ReadImageLine(const TextFileReader& file, const std::string& line) {
  TextFields fields(file, line);
  Image image;
  image.SetImageId(CheckedImageId(file, fields.NextUInt32()));
  // Every image read is marked registered, because only registered images are ever written.
  image.SetRegistered(true);
  Eigen::Vector4d qvec;
  for (int i = 0; i < 4; ++i) {
    qvec(i) = fields.NextReal();
  }
  // isZero(0) matches only exact zeros; any other quaternion, even (1e200, 0, 0, 0), is normalised
  // to unit length.
  if (qvec.isZero(0)) {
    file.Fail("zero rotation quaternion");
  }
  image.SetQvec(NormalizeQuaternion(qvec));
  Eigen::Vector3d tvec;
  for (int i = 0; i < 3; ++i) {
    tvec(i) = fields.NextReal();
  }
  image.SetTvec(tvec);
  // Whether this camera exists is checked later, in ReadText, against the camera list.
  const camera_t camera_id = fields.NextUInt32();
  if (camera_id == kInvalidCameraId) {
    file.Fail("invalid camera id");
  }
  image.SetCameraId(camera_id);
  // The name is the rest of the line: photo paths often contain spaces. A
  // carriage return inside it would survive this read but not a write.
  image.SetName(fields.Rest());
  // The writer's own check runs on read too, so a name that reads but would not write back is
  // refused at once.
  const std::string fault = ImageNameFault(image.Name());
  if (!fault.empty()) {
    file.Fail("the name of image " + std::to_string(image.ImageId()) + " " +
              fault);
  }
  return image;
}

// Parses "X Y POINT3D_ID" triples until SkipRepeatedSpaces finds the line's end; runs of spaces
// separate like one, so "10  20 7   11 21   -1" gives two points.
void ReadPoints2DLine(const TextFileReader& file, const std::string& line,
                      Image* image) {
  std::vector<Eigen::Vector2d> points2D;
  std::vector<point3D_t> point3D_ids;
  TextFields fields(file, line);
  while (fields.SkipRepeatedSpaces()) {
    const double x = fields.NextReal();
    fields.SkipRepeatedSpaces();
    const double y = fields.NextReal();
    points2D.emplace_back(x, y);
    fields.SkipRepeatedSpaces();
    // Read as text so "-1" can be told apart; anything else is parsed again as an unsigned 64-bit
    // id and checked.
    const std::string id = fields.NextText();
    if (id == kNoPoint3D) {
      point3D_ids.push_back(kInvalidPoint3DId);
    } else {
      TextFields id_field(file, id);
      point3D_ids.push_back(CheckedPoint3DId(file, id_field.NextUInt64()));
    }
  }
  // All 2D points are set before any link is made, so each link refers to an index that exists.
  image->SetPoints2D(points2D);
  for (point2D_t idx = 0; idx < point3D_ids.size(); ++idx) {
    if (point3D_ids[idx] != kInvalidPoint3DId) {
      image->LinkPoint2DToPoint3D(idx, point3D_ids[idx]);
    }
  }
}

std::pair<point3D_t, Point3D> ReadPoint3DLine(const TextFileReader& file,
                                              const std::string& line) {
  TextFields fields(file, line);
  // Ids are handed out from 1; the all-ones id means "no point".
  const point3D_t point3D_id = CheckedPoint3DId(file, fields.NextUInt64());
  Point3D point3D;
  Eigen::Vector3d xyz;
  for (int i = 0; i < 3; ++i) {
    xyz(i) = fields.NextReal();
  }
  point3D.SetXYZ(xyz);
  Eigen::Vector3ub colour;
  for (int i = 0; i < 3; ++i) {
    // NextColour refuses values outside 0 to 255, such as 300.
    colour(i) = fields.NextColour();
  }
  point3D.SetColour(colour);
  point3D.SetError(fields.NextReal());
  // A run of spaces inside the track separates like one: the track is
  // never cut short silently.
  while (fields.SkipRepeatedSpaces()) {
    const image_t track_image_id = CheckedImageId(file, fields.NextUInt32());
    fields.SkipRepeatedSpaces();
    // The 2D index is not checked here; ReadText matches each element against the image links.
    point3D.Track().AddElement(track_image_id, fields.NextUInt32());
  }
  return {point3D_id, point3D};
}

// Adds the point under its saved id with its colour and error.
void AddSavedPoint3D(const point3D_t point3D_id, const Point3D& point3D,
                     Reconstruction* reconstruction) {
  // AddPoint3DWithId takes only position and track, so colour and error are copied onto the added
  // point afterwards.
  reconstruction->AddPoint3DWithId(point3D_id, point3D.XYZ(), point3D.Track());
  class Point3D& added = reconstruction->Point3D(point3D_id);
  added.SetColour(point3D.Colour());
  added.SetError(point3D.Error());
}

}  // namespace

std::string ImageNameFault(const std::string& name) {
  // The name is the rest of its line, and the line is trimmed when read.
  if (name.empty()) return "is empty";
  // A line end anywhere would split the record; leading and inner blanks pass and read back
  // unchanged.
  if (name.find_first_of("\r\n") != std::string::npos) {
    return "holds a line end";
  }
  if (name.back() == ' ') return "ends in a blank";
  if (name.back() == '\t') return "ends in a tab";
  return "";
}

void WriteCamerasText(const Reconstruction& reconstruction,
                      const std::string& path) {
  FileOutputStream file = OpenTextFileForWriting(path);
  file << "# Camera list with one line of data per camera:" << kTextLineEnd;
  file << "#   CAMERA_ID, MODEL, WIDTH, HEIGHT, PARAMS[]" << kTextLineEnd;
  file << "# Number of cameras: " << reconstruction.NumCameras()
       << kTextLineEnd;
  for (const auto& [camera_id, camera] : reconstruction.Cameras()) {
    file << camera_id << " " << camera.ModelName() << " " << camera.Width()
         << " " << camera.Height();
    for (const double param : camera.Params()) {
      file << " " << param;
    }
    file << kTextLineEnd;
  }
  FinishFileWriting(&file, path);
}

void WriteImagesText(const Reconstruction& reconstruction,
                     const std::string& path) {
  // Refused before the file is touched: a name that does not read back
  // would make the whole list unreadable or misread.
  for (const auto& [image_id, image] : reconstruction.Images()) {
    // Only registered images are checked, as only they are written.
    const std::string fault =
        image.IsRegistered() ? ImageNameFault(image.Name()) : "";
    if (!fault.empty()) {
      throw TextFileError(path + ": the name \"" + image.Name() +
                          "\" of image " + std::to_string(image_id) +
                          " would not read back (it " + fault + ")");
    }
  }
  // Opened only once every name has passed, so a refused name leaves no file behind.
  FileOutputStream file = OpenTextFileForWriting(path);
  file << "# Image list with two lines of data per image:" << kTextLineEnd;
  file << "#   IMAGE_ID, QW, QX, QY, QZ, TX, TY, TZ, CAMERA_ID, NAME"
       << kTextLineEnd;
  file << "#   POINTS2D[] as (X, Y, POINT3D_ID)" << kTextLineEnd;
  // The mean is taken over registered images, the ones this file lists.
  file << "# Number of images: " << reconstruction.NumRegImages()
       << ", mean observations per image: "
       << Mean(reconstruction.CountObservations(),
               reconstruction.NumRegImages())
       << kTextLineEnd;

  for (const auto& [image_id, image] : reconstruction.Images()) {
    if (!image.IsRegistered()) {
      continue;
    }
    const Eigen::Vector4d qvec = NormalizeQuaternion(image.Qvec());
    file << image_id << " " << qvec(0) << " " << qvec(1) << " " << qvec(2)
         << " " << qvec(3) << " " << image.Tvec(0) << " " << image.Tvec(1)
         << " " << image.Tvec(2) << " " << image.CameraId() << " "
         << image.Name() << kTextLineEnd;

    // An empty separator before the first point gives single spaces and no leading one; an image
    // without points gets an empty second line, which the reader takes as no points.
    const char* separator = "";
    for (const Point2D& point2D : image.Points2D()) {
      file << separator << point2D.X() << " " << point2D.Y() << " ";
      if (point2D.HasPoint3D()) {
        file << point2D.Point3DId();
      } else {
        file << kNoPoint3D;
      }
      separator = " ";
    }
    file << kTextLineEnd;
  }
  FinishFileWriting(&file, path);
}

void WritePoints3DText(const Reconstruction& reconstruction,
                       const std::string& path) {
  FileOutputStream file = OpenTextFileForWriting(path);
  file << "# 3D point list with one line of data per point:" << kTextLineEnd;
  file << "#   POINT3D_ID, X, Y, Z, R, G, B, ERROR, TRACK[] as "
          "(IMAGE_ID, POINT2D_IDX)"
       << kTextLineEnd;
  file << "# Number of points: " << reconstruction.NumPoints3D()
       << ", mean track length: "
       << Mean(reconstruction.CountObservations(), reconstruction.NumPoints3D())
       << kTextLineEnd;

  for (const auto& [point3D_id, point3D] : reconstruction.Points3D()) {
    // Colour bytes are cast to int so they print as numbers rather than characters.
    file << point3D_id << " " << point3D.X() << " " << point3D.Y() << " "
         << point3D.Z() << " " << static_cast<int>(point3D.Colour(0)) << " "
         << static_cast<int>(point3D.Colour(1)) << " "
         << static_cast<int>(point3D.Colour(2)) << " " << point3D.Error()
         << " ";
    const char* separator = "";
    for (const TrackElement& track_el : point3D.Track().Elements()) {
      file << separator << track_el.image_id << " " << track_el.point2D_idx;
      separator = " ";
    }
    file << kTextLineEnd;
  }
  FinishFileWriting(&file, path);
}

void WriteText(const Reconstruction& reconstruction,
               const std::string& folder) {
  WriteText(reconstruction, JoinPath(folder, kCamerasFileName),
            JoinPath(folder, kImagesFileName),
            JoinPath(folder, kPoints3DFileName));
}

// Written in the order cameras, images, points; a name refused by WriteImagesText stops the
// sequence after the camera list has been written and before the points file.
void WriteText(const Reconstruction& reconstruction,
               const std::string& cameras_path, const std::string& images_path,
               const std::string& points3D_path) {
  WriteCamerasText(reconstruction, cameras_path);
  WriteImagesText(reconstruction, images_path);
  WritePoints3DText(reconstruction, points3D_path);
}

std::vector<Camera> ReadCamerasText(const std::string& path) {
  TextFileReader file(path);
  std::vector<Camera> cameras;
  std::unordered_set<camera_t> camera_ids;
  std::string line;
  while (file.NextDataLine(&line)) {
    Camera camera = ReadCameraLine(file, line);
    // A later camera with an id already seen is still parsed, and so still checked, but then
    // dropped.
    if (camera_ids.insert(camera.CameraId()).second) {
      cameras.push_back(std::move(camera));
    }
  }
  return cameras;
}

std::vector<Image> ReadImagesText(const std::string& path) {
  TextFileReader file(path);
  std::vector<Image> images;
  std::unordered_set<image_t> image_ids;
  std::string line;
  while (file.NextDataLine(&line)) {
    Image image = ReadImageLine(file, line);
    if (!image_ids.insert(image.ImageId()).second) {
      file.Fail("image " + std::to_string(image.ImageId()) + " listed twice");
    }
    // The second line holds the 2D points, also when it is empty.
    std::string points2D_line;
    // NextLine takes the very next line without skipping '#' lines, so a second line "# 10 20 7"
    // fails as a number; at the end of the file the image keeps no 2D points.
    if (file.NextLine(&points2D_line)) {
      ReadPoints2DLine(file, points2D_line, &image);
    }
    images.push_back(std::move(image));
  }
  return images;
}

std::vector<std::pair<point3D_t, Point3D>> ReadPoints3DText(
    const std::string& path) {
  TextFileReader file(path);
  std::vector<std::pair<point3D_t, Point3D>> points3D;
  std::unordered_set<point3D_t> point3D_ids;
  std::string line;
  while (file.NextDataLine(&line)) {
    points3D.push_back(ReadPoint3DLine(file, line));
    if (!point3D_ids.insert(points3D.back().first).second) {
      file.Fail("3D point " + std::to_string(points3D.back().first) +
                " listed twice");
    }
  }
  return points3D;
}

void ReadText(const std::string& folder, Reconstruction* reconstruction) {
  ReadText(JoinPath(folder, kCamerasFileName),
           JoinPath(folder, kImagesFileName),
           JoinPath(folder, kPoints3DFileName), reconstruction);
}

void ReadText(const std::string& cameras_path, const std::string& images_path,
              const std::string& points3D_path,
              Reconstruction* reconstruction) {
  // A null or non-empty reconstruction stops the process through a glog CHECK rather than an
  // exception.
  CHECK_NOTNULL(reconstruction);
  CHECK_EQ(reconstruction->NumCameras(), 0);
  CHECK_EQ(reconstruction->NumImages(), 0);
  CHECK_EQ(reconstruction->NumPoints3D(), 0);

  // Everything is read and checked before the reconstruction changes.
  const std::vector<Camera> cameras = ReadCamerasText(cameras_path);
  std::vector<Image> images = ReadImagesText(images_path);
  std::vector<std::pair<point3D_t, Point3D>> points3D =
      ReadPoints3DText(points3D_path);

  // Pointers into `cameras`, which is const and never resized, so they stay valid until the images
  // are prepared below.
  std::unordered_map<camera_t, const Camera*> cameras_by_id;
  for (const Camera& camera : cameras) {
    cameras_by_id.emplace(camera.CameraId(), &camera);
  }
  // The links of the image list, which the tracks must match one to one.
  std::unordered_map<uint64_t, point3D_t> links;
  std::unordered_map<image_t, point2D_t> num_points2D;
  for (const Image& image : images) {
    if (cameras_by_id.count(image.CameraId()) == 0) {
      throw TextFileError(images_path + ": image " +
                          std::to_string(image.ImageId()) + " has no camera " +
                          std::to_string(image.CameraId()));
    }
    num_points2D[image.ImageId()] = image.NumPoints2D();
    for (point2D_t idx = 0; idx < image.NumPoints2D(); ++idx) {
      if (image.Point2D(idx).HasPoint3D()) {
        links[ObservationKey(image.ImageId(), idx)] =
            image.Point2D(idx).Point3DId();
      }
    }
  }
  // Each track element must find a link naming this point, and the link is erased once matched. An
  // element used twice, or one naming an unknown image, fails: with 2D point 0 of image 1 linked
  // to 7, a track "1 1" for point 7 is refused.
  for (const auto& [point3D_id, point3D] : points3D) {
    for (const TrackElement& track_el : point3D.Track().Elements()) {
      const auto link =
          links.find(ObservationKey(track_el.image_id, track_el.point2D_idx));
      if (link == links.end() || link->second != point3D_id) {
        throw TextFileError(points3D_path + ": 3D point " +
                            std::to_string(point3D_id) +
                            " is not linked from 2D point " +
                            std::to_string(track_el.point2D_idx) +
                            " of image " + std::to_string(track_el.image_id));
      }
      links.erase(link);
    }
  }
  // Links left over belong to points whose tracks omit them; point 7 with an empty track leaves
  // one.
  if (!links.empty()) {
    throw TextFileError(images_path + ": " + std::to_string(links.size()) +
                        " 2D points link to 3D points whose tracks do not "
                        "list them");
  }

  // The reconstruction is first touched only here, so any failure above leaves it empty.
  for (const Camera& camera : cameras) {
    reconstruction->AddCamera(camera);
  }
  for (Image& image : images) {
    // The links come back with the points' tracks.
    for (point2D_t idx = 0; idx < image.NumPoints2D(); ++idx) {
      if (image.Point2D(idx).HasPoint3D()) {
        image.UnlinkPoint2D(idx);
      }
    }
    // at() cannot miss here, because every image's camera was checked above.
    image.PrepareWithCamera(*cameras_by_id.at(image.CameraId()));
    // The flag copied from the file is cleared so that registration goes through RegisterImage.
    image.SetRegistered(false);
    reconstruction->AddImage(image);
    reconstruction->RegisterImage(image.ImageId());
  }
  // Points come last because their tracks refer to images already added.
  for (const auto& [point3D_id, point3D] : points3D) {
    AddSavedPoint3D(point3D_id, point3D, reconstruction);
  }
}

}  // namespace zephal
