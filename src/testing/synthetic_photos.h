#ifndef ZEPHAL_TESTING_SYNTHETIC_PHOTOS_H_
#define ZEPHAL_TESTING_SYNTHETIC_PHOTOS_H_

// Synthetic photographs with known truth for the feature, matching and
// end-to-end tests: textured planes and boxes, ray-cast through known
// cameras with a RADIAL model (a little distortion) into pictures that SIFT
// finds and matches like real ones, written as PNG or as JPEG carrying an
// EXIF focal length.
//
// Conventions as in synthetic_scene.h: a pose maps a world point X to the
// camera frame as R·X + t, the camera looks down +z with x to the right and
// y down. Pixel (i, j) has its centre at (i + 0.5, j + 0.5), as the
// keypoints of the SIFT kit.
//
// The texture is fractal value noise fixed to each surface (so one surface
// point looks alike in every view), with detail from a few surface units down
// to the pixel: wavelengths shorter than about two pixels on the surface are
// left out, so distant and slanted surfaces do not alias.
//
// Usage:
//   SyntheticPhotoSet set = MakeSyntheticPhotoSet(SyntheticPhotoSetOptions());
//   for (size_t k = 0; k < set.views.size(); ++k) {
//     const Bitmap photo = RenderSyntheticPhoto(set.scene, set.views[k]);
//     WriteSyntheticPhoto(photo, folder + "/photo" + std::to_string(k) +
//                         ".jpg", set.views[k].camera.FocalLength());
//   }
//   // Truth: where a pixel of view 0 lands in view 1.
//   Eigen::Vector3d X;
//   Eigen::Vector2d pixel;
//   if (PixelToWorld(set.scene, set.views[0], keypoint, &X) &&
//       ProjectToPixel(set.views[1], X, &pixel)) ...

#include <Eigen/Core>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/camera.h"
#include "testing/synthetic_scene.h"
#include "util/bitmap.h"

namespace zephal {
namespace testing {

// The parallelogram corner + s·edge_u + t·edge_v, s and t in [0, 1], with a
// texture of its own. Seen from both sides.
struct TexturedQuad {
  Eigen::Vector3d corner = Eigen::Vector3d::Zero();
  Eigen::Vector3d edge_u = Eigen::Vector3d::UnitX();
  Eigen::Vector3d edge_v = Eigen::Vector3d::UnitY();
  uint32_t texture_seed = 1;
  // The coarsest wavelength of the texture, in world units.
  double texture_scale = 2.0;
};

class SyntheticPhotoScene {
 public:
  void AddQuad(const TexturedQuad& quad) { quads_.push_back(quad); }
  // A textured rectangle of the plane through `corner`.
  void AddPlane(const Eigen::Vector3d& corner, const Eigen::Vector3d& edge_u,
                const Eigen::Vector3d& edge_v, uint32_t texture_seed);
  // A box of the given full sizes, rotated by `rotation` about its centre;
  // its six faces get textures from `texture_seed` on.
  void AddBox(const Eigen::Vector3d& centre, const Eigen::Vector3d& sizes,
              const Eigen::Matrix3d& rotation, uint32_t texture_seed);

  const std::vector<TexturedQuad>& Quads() const { return quads_; }

  // The nearest surface hit by the ray origin + d·direction, d > 0: its
  // distance d (in units of |direction|), its quad and its surface
  // coordinates in world units (s·|edge_u|, t·|edge_v|). False when the ray
  // hits nothing.
  bool Intersect(const Eigen::Vector3d& origin,
                 const Eigen::Vector3d& direction, double* distance,
                 int* quad_index, Eigen::Vector2d* surface_point) const;

 private:
  std::vector<TexturedQuad> quads_;
};

// A camera that takes a photograph: a RADIAL camera (f, cx, cy, k1, k2) and
// its pose.
struct SyntheticView {
  Camera camera;
  SyntheticPose pose;
};

// A RADIAL camera of the given size with the principal point at the centre.
Camera MakeRadialCamera(int width, int height, double focal_length, double k1,
                        double k2);

// The pose of a camera at `centre` looking at `target`, image rows running
// along world +y.
SyntheticPose LookAtPose(const Eigen::Vector3d& centre,
                         const Eigen::Vector3d& target);

struct SyntheticPhotoOptions {
  bool rgb = true;
  // Standard deviation of the Gaussian sensor noise, in grey levels.
  double noise = 1.0;
  unsigned int noise_seed = 1;
};

// Ray-casts one photograph of the scene (a pixel that sees nothing gets a
// flat sky colour).
Bitmap RenderSyntheticPhoto(
    const SyntheticPhotoScene& scene, const SyntheticView& view,
    const SyntheticPhotoOptions& options = SyntheticPhotoOptions());

// Writes the photograph by the path's extension. A ".jpg" or ".jpeg" file
// carries EXIF tags (FocalLength, PixelXDimension, FocalPlaneXResolution in
// centimetres) from which Bitmap::EstimateFocalLengthFromExif gives
// `focal_length` pixels back to within 0.01; a PNG carries none.
bool WriteSyntheticPhoto(const Bitmap& photo, const std::string& path,
                         double focal_length);

// An unsigned EXIF rational.
struct ExifRational {
  uint32_t numerator = 0;
  uint32_t denominator = 1;
};

// EXIF tags of a JPEG written by WriteJpegWithExif, each with the type a
// camera gives it; a tag without a value is left out.
struct SyntheticExifTags {
  std::optional<std::string> make;           // main directory "Make"
  std::optional<std::string> model;          // main directory "Model"
  std::optional<ExifRational> focal_length;  // millimetres
  std::optional<uint32_t> pixel_x_dimension;
  std::optional<ExifRational> focal_plane_x_resolution;  // pixels per unit
  // 2 inches, 3 centimetres.
  std::optional<uint16_t> focal_plane_resolution_unit;
  std::optional<uint16_t> focal_length_35mm;  // millimetres
};

// Writes the photograph as a JPEG (whatever the path's extension) carrying
// the tags.
bool WriteJpegWithExif(const Bitmap& photo, const std::string& path,
                       const SyntheticExifTags& tags);

// The distorted pixel of a world point; false behind the camera.
bool ProjectToPixel(const SyntheticView& view, const Eigen::Vector3d& X,
                    Eigen::Vector2d* pixel);

// The surface point seen at a pixel; false when the ray hits nothing.
bool PixelToWorld(const SyntheticPhotoScene& scene, const SyntheticView& view,
                  const Eigen::Vector2d& pixel, Eigen::Vector3d* X);

struct SyntheticPhotoSetOptions {
  int num_views = 3;
  int width = 640;
  int height = 480;
  double focal_length = 600.0;
  double k1 = -0.02;
  double k2 = 0.005;
  // Views sit on the x axis, `baseline` apart and centred on the origin,
  // each looking at the scene centre (0, 0, 6).
  double baseline = 0.6;
  // Views alternate this far above and below the line (0: all on it), so
  // that their centres span a plane.
  double vertical_offset = 0.0;
  // A ring instead of the line: views evenly spread on a full circle of this
  // radius round the boxes, looking down at them from `ring_elevation`
  // degrees above the floor's plane (0: the line of views).
  double ring_radius = 0.0;
  double ring_elevation = 30.0;
  // The principal point's offset from the picture's centre, as fractions of
  // the width and the height (real lenses put it a little off the centre).
  Eigen::Vector2d principal_point_offset = Eigen::Vector2d::Zero();
  uint32_t seed = 1;
};

// A scene with a back wall (z = 9), a floor (y = 1.5) and two boxes between
// 4.5 and 7 in depth, seen by the views of the options. A ring of views sees
// the boxes on a wider floor without the wall, which would hide them from
// half the ring.
struct SyntheticPhotoSet {
  SyntheticPhotoScene scene;
  std::vector<SyntheticView> views;
};

SyntheticPhotoSet MakeSyntheticPhotoSet(
    const SyntheticPhotoSetOptions& options = SyntheticPhotoSetOptions());

// View `view` of the default set at width x height pixels (focal length 0.9
// width) as 8-bit grey rows, packed: what the SIFT kit is handed.
std::vector<uint8_t> RenderGreyPhotoBytes(int width, int height, int view = 0);

}  // namespace testing
}  // namespace zephal

#endif  // ZEPHAL_TESTING_SYNTHETIC_PHOTOS_H_
