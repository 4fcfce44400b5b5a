/*
 * Builds scenes of textured parallelograms, ray-casts them through RADIAL cameras into bitmaps,
 * and writes those bitmaps as PNG or as JPEG with a hand-built EXIF segment. MakeSyntheticPhotoSet
 * fills a SyntheticPhotoScene with planes and two boxes and places views on a line or a ring.
 * RenderSyntheticPhoto then asks Intersect for the nearest quad at each pixel and shades it with
 * fractal value noise keyed to that quad's seed and surface coordinates, so one surface point
 * looks alike in every view. ProjectToPixel and PixelToWorld use the same cameras and Intersect to
 * give correspondence truth. WriteJpegWithExif writes through Bitmap, then splices an APP1 segment
 * in after the start-of-image marker.
 */
#include "testing/synthetic_photos.h"

#include <FreeImage.h>
#include <glog/logging.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <random>
#include <vector>

namespace zephal {
namespace testing {
namespace {

// Roughness of the texture: the amplitude of a wavelength grows as its
// power, so coarse shapes dominate and fine grain stays visible.
constexpr double kTextureRoughness = 0.4;
// Upper bound on octaves: each one halves the wavelength, so 14 octaves reach scale / 8192, though
// the loop usually stops earlier at the pixel cutoff.
constexpr int kMaxTextureOctaves = 14;
// Wavelengths below this many pixel footprints are left out; up to twice as
// many fade in.
constexpr double kShortestWavelengthInPixels = 2.0;

// Mixes x, then y, into the seeded state with multiplies, a rotate and xor-shifts, so neighbouring
// lattice points get unrelated values; changing any step changes every rendered texture.
uint32_t Hash(int32_t x, int32_t y, uint32_t seed) {
  uint32_t h = seed * 0x9E3779B9u;
  h ^= static_cast<uint32_t>(x) * 0x85EBCA6Bu;
  h = (h << 13) | (h >> 19);
  h ^= static_cast<uint32_t>(y) * 0xC2B2AE35u;
  h ^= h >> 16;
  h *= 0x7FEB352Du;
  h ^= h >> 15;
  h *= 0x846CA68Bu;
  h ^= h >> 16;
  return h;
}

// Lattice value in [-1, 1].
double LatticeValue(int32_t x, int32_t y, uint32_t seed) {
  // Maps the whole uint32 range linearly: 0 gives -1 and 4294967295 gives 1.
  return Hash(x, y, seed) * (2.0 / 4294967295.0) - 1.0;
}

// Quintic 6t^5 - 15t^4 + 10t^3: 0 at 0, 1 at 1, with first and second derivatives zero at both
// ends, so the noise shows no creases along lattice lines; t = 0.5 gives 0.5.
double Fade(double t) { return t * t * t * (t * (t * 6 - 15) + 10); }

// Smooth value noise of wavelength 1, in [-1, 1].
double ValueNoise(double x, double y, uint32_t seed) {
  // floor rather than truncation, so negative coordinates pick the cell below: x = -0.3 gives cell
  // -1 and fraction 0.7.
  const double fx = std::floor(x);
  const double fy = std::floor(y);
  const int32_t ix = static_cast<int32_t>(fx);
  const int32_t iy = static_cast<int32_t>(fy);
  const double u = Fade(x - fx);
  const double v = Fade(y - fy);
  const double a = LatticeValue(ix, iy, seed);
  const double b = LatticeValue(ix + 1, iy, seed);
  const double c = LatticeValue(ix, iy + 1, seed);
  const double d = LatticeValue(ix + 1, iy + 1, seed);
  // Bilinear blend with faded weights, along x on the lower and upper rows and then along y; the
  // weights stay in [0, 1], so the result stays within the corners' range of [-1, 1].
  return (a + (b - a) * u) + ((c + (d - c) * u) - (a + (b - a) * u)) * v;
}

// Fractal noise at a surface point, without the wavelengths shorter than
// the pixel footprint allows. Roughly in [-1, 1].
double FractalTexture(const Eigen::Vector2d& point, double scale,
                      double footprint, uint32_t seed) {
  // Starts at the coarsest wavelength `scale` and halves it each octave; weights ramp from 0 at
  // two pixels to 1 at four. Example: scale 2 and footprint 0.01 give 200, 100, ..., 6.25 pixels
  // at full weight, 3.125 at weight 0.5625, then a stop at 1.5625.
  double sum = 0.0;
  double norm = 0.0;
  double wavelength = scale;
  for (int octave = 0; octave < kMaxTextureOctaves; ++octave) {
    const double in_pixels = wavelength / footprint;
    const double weight = std::clamp(
        (in_pixels - kShortestWavelengthInPixels) / kShortestWavelengthInPixels,
        0.0, 1.0);
    // Amplitude (wavelength / scale)^0.4: 1 for the first octave, about 0.758 for the next, then
    // about 0.574.
    const double amplitude = std::pow(wavelength / scale, kTextureRoughness);
    norm += amplitude;
    // The amplitude of the first octave left out is added to norm before the break, so the sum is
    // divided by slightly more than the weights used.
    if (weight <= 0.0) break;
    // Shift each octave so that lattice points of different octaves do not
    // line up.
    sum += weight * amplitude *
           ValueNoise(point.x() / wavelength + 0.37 * octave,
                      point.y() / wavelength + 0.61 * octave,
                      seed + 101u * octave);
    wavelength *= 0.5;
  }
  // norm is at least 1 from the first octave. The division keeps the sum near [-1, 1], and the
  // factor 2 widens its spread; the renderer's tanh squashes it back.
  return norm > 0 ? 2.0 * sum / norm : 0.0;
}

// Two colours per surface, from its seed.
void SurfaceColours(uint32_t seed, Eigen::Vector3d* dark,
                    Eigen::Vector3d* light) {
  // Seeded only by the surface's seed, so every pixel and every view get the same pair: dark
  // channels in [20, 80), light ones in [170, 250).
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int c = 0; c < 3; ++c) {
    (*dark)[c] = 20 + 60 * unit(rng);
    (*light)[c] = 170 + 80 * unit(rng);
  }
}

Eigen::Vector3d SurfaceNormal(const TexturedQuad& quad) {
  // The sign depends on edge order; the renderer only uses absolute dot products with it, so both
  // sides shade alike.
  return quad.edge_u.cross(quad.edge_v).normalized();
}

// EXIF writing: one little-endian TIFF structure with a main directory that
// points to an Exif directory.
void Append16(std::string* bytes, uint16_t value) {
  // Low byte first, matching the "II" little-endian header.
  bytes->push_back(static_cast<char>(value & 0xFF));
  bytes->push_back(static_cast<char>(value >> 8));
}

void Append32(std::string* bytes, uint32_t value) {
  // Low byte first, four bytes.
  for (int i = 0; i < 4; ++i) {
    bytes->push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  }
}

// One directory entry; values longer than four bytes are stored after the
// directories.
struct ExifEntry {
  // `count` is the TIFF element count, not a byte count (ASCII counts include the terminator);
  // `value` holds the little-endian bytes.
  uint16_t tag;
  uint16_t type;
  uint32_t count;
  std::string value;
};

// TIFF field type codes written into each entry.
constexpr uint16_t kExifAscii = 2;
constexpr uint16_t kExifShort = 3;
constexpr uint16_t kExifLong = 4;
constexpr uint16_t kExifRational = 5;

ExifEntry ShortEntry(uint16_t tag, uint16_t value) {
  ExifEntry entry{tag, kExifShort, 1, {}};
  Append16(&entry.value, value);
  return entry;
}

ExifEntry LongEntry(uint16_t tag, uint32_t value) {
  ExifEntry entry{tag, kExifLong, 1, {}};
  Append32(&entry.value, value);
  return entry;
}

ExifEntry RationalEntry(uint16_t tag, const ExifRational& value) {
  ExifEntry entry{tag, kExifRational, 1, {}};
  Append32(&entry.value, value.numerator);
  Append32(&entry.value, value.denominator);
  return entry;
}

// A 2-byte entry count, 12 bytes per entry and a 4-byte next-directory offset: two entries take 30
// bytes.
uint32_t DirectorySize(const std::vector<ExifEntry>& entries) {
  return static_cast<uint32_t>(2 + 12 * entries.size() + 4);
}

// Appends the directory and returns the bytes of its long values, which the
// caller places at `values_start`.
std::string AppendDirectory(const std::vector<ExifEntry>& entries,
                            uint32_t values_start, std::string* tiff) {
  // Collects the out-of-line values in entry order; their offsets are computed from `values_start`
  // as they are appended.
  std::string values;
  Append16(tiff, static_cast<uint16_t>(entries.size()));
  for (const ExifEntry& entry : entries) {
    Append16(tiff, entry.tag);
    Append16(tiff, entry.type);
    Append32(tiff, entry.count);
    // Values of up to four bytes sit in the entry's own 4-byte field, left-justified and
    // zero-padded: SHORT 3 becomes 03 00 00 00.
    if (entry.value.size() <= 4) {
      std::string inline_value = entry.value;
      inline_value.resize(4, '\0');
      *tiff += inline_value;
    } else {
      // The offset counts from the start of the TIFF header: `values_start` plus what is already
      // collected.
      Append32(tiff, values_start + static_cast<uint32_t>(values.size()));
      values += entry.value;
      // Pads so each out-of-line value starts on an even offset, as TIFF wants word alignment.
      if (values.size() % 2 != 0) values.push_back('\0');
    }
  }
  // A zero next-directory offset: no further directory is chained.
  Append32(tiff, 0);
  return values;
}

// An APP1 segment: a little-endian TIFF structure whose main directory
// holds the camera model and points to an Exif directory with the rest.
ExifEntry AsciiEntry(uint16_t tag, const std::string& text) {
  // The count includes the NUL terminator, so "Cam" takes four bytes and stays inline.
  ExifEntry entry{tag, kExifAscii, static_cast<uint32_t>(text.size() + 1),
                  text};
  entry.value.push_back('\0');
  return entry;
}

std::string ExifSegment(const SyntheticExifTags& tags) {
  // Entries in ascending tag order.
  std::vector<ExifEntry> main;
  // Present tags only; the pointer entry appended later has a larger tag than these two, so
  // appending keeps ascending order.
  if (tags.make) main.push_back(AsciiEntry(0x010F, *tags.make));
  if (tags.model) main.push_back(AsciiEntry(0x0110, *tags.model));
  std::vector<ExifEntry> exif;
  if (tags.focal_length)
    exif.push_back(RationalEntry(0x920A, *tags.focal_length));
  if (tags.pixel_x_dimension) {
    exif.push_back(LongEntry(0xA002, *tags.pixel_x_dimension));
  }
  if (tags.focal_plane_x_resolution) {
    exif.push_back(RationalEntry(0xA20E, *tags.focal_plane_x_resolution));
  }
  if (tags.focal_plane_resolution_unit) {
    exif.push_back(ShortEntry(0xA210, *tags.focal_plane_resolution_unit));
  }
  if (tags.focal_length_35mm) {
    exif.push_back(ShortEntry(0xA405, *tags.focal_length_35mm));
  }

  // Layout: header, main directory (with the Exif pointer), Exif directory,
  // then the long values of both.
  constexpr uint32_t kMainStart = 8;
  // The main directory grows by the Exif pointer entry.
  const uint32_t exif_start = kMainStart + DirectorySize(main) + 12;
  // Appended only after exif_start is fixed; the +12 above reserves it. Example: Make and Model
  // give DirectorySize 30, so exif_start = 8 + 30 + 12 = 50, which matches the real three-entry
  // directory (8 + 42).
  main.push_back(LongEntry(0x8769, exif_start));
  // Long values follow both directories.
  const uint32_t values_start = exif_start + DirectorySize(exif);

  // "II" marks little-endian and 42 is the TIFF magic, then offset 8 of the first directory, right
  // after this 8-byte header.
  std::string tiff = "II";
  Append16(&tiff, 42);
  Append32(&tiff, kMainStart);
  // The main directory's long values come first and the Exif directory's start right after them,
  // matching the order in which both are appended below.
  std::string values = AppendDirectory(main, values_start, &tiff);
  values += AppendDirectory(
      exif, values_start + static_cast<uint32_t>(values.size()), &tiff);
  tiff += values;

  std::string segment = "\xFF\xE1";
  // The big-endian length field counts itself, the 6-byte identifier and the TIFF data, but not
  // the marker.
  const size_t length = 2 + 6 + tiff.size();
  segment.push_back(static_cast<char>(length >> 8));
  segment.push_back(static_cast<char>(length & 0xFF));
  // A count of 6 keeps the embedded NULs, which a C-string append would stop at.
  segment.append("Exif\0\0", 6);
  segment += tiff;
  return segment;
}

// Case-insensitive suffix match, so "PHOTO.JPG" matches ".jpg"; only the path's tail is lowered,
// so `extension` must be given in lower case.
bool HasExtension(const std::string& path, const std::string& extension) {
  if (path.size() < extension.size()) return false;
  std::string tail = path.substr(path.size() - extension.size());
  std::transform(tail.begin(), tail.end(), tail.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  return tail == extension;
}

}  // namespace

void SyntheticPhotoScene::AddPlane(const Eigen::Vector3d& corner,
                                   const Eigen::Vector3d& edge_u,
                                   const Eigen::Vector3d& edge_v,
                                   const uint32_t texture_seed) {
  // Keeps the default texture_scale of 2.0, unlike box faces.
  TexturedQuad quad;
  quad.corner = corner;
  quad.edge_u = edge_u;
  quad.edge_v = edge_v;
  quad.texture_seed = texture_seed;
  quads_.push_back(quad);
}

void SyntheticPhotoScene::AddBox(const Eigen::Vector3d& centre,
                                 const Eigen::Vector3d& sizes,
                                 const Eigen::Matrix3d& rotation,
                                 const uint32_t texture_seed) {
  // Two faces per axis, at -half and +half along it, with edges spanning the other two axes. Face
  // seeds are texture_seed + 0..5 (axis 2, side +1 gives +5), so boxes seeded 10 apart share none.
  const Eigen::Vector3d half = 0.5 * sizes;
  for (int axis = 0; axis < 3; ++axis) {
    const int u_axis = (axis + 1) % 3;
    const int v_axis = (axis + 2) % 3;
    for (const double side : {-1.0, 1.0}) {
      // Starts at the box's (-, -, -) corner in its own frame; only the coordinate along `axis`
      // moves to the face's side.
      Eigen::Vector3d corner = -half;
      corner[axis] = side * half[axis];
      Eigen::Vector3d edge_u = Eigen::Vector3d::Zero();
      Eigen::Vector3d edge_v = Eigen::Vector3d::Zero();
      edge_u[u_axis] = sizes[u_axis];
      edge_v[v_axis] = sizes[v_axis];
      TexturedQuad quad;
      quad.corner = centre + rotation * corner;
      quad.edge_u = rotation * edge_u;
      quad.edge_v = rotation * edge_v;
      quad.texture_seed =
          texture_seed + static_cast<uint32_t>(2 * axis + (side > 0 ? 1 : 0));
      // The coarsest wavelength is half the largest side: sizes (1.6, 1.8, 1.6) give 0.9.
      quad.texture_scale = 0.5 * sizes.maxCoeff();
      quads_.push_back(quad);
    }
  }
}

bool SyntheticPhotoScene::Intersect(const Eigen::Vector3d& origin,
                                    const Eigen::Vector3d& direction,
                                    double* distance, int* quad_index,
                                    Eigen::Vector2d* surface_point) const {
  double nearest = std::numeric_limits<double>::infinity();
  for (size_t q = 0; q < quads_.size(); ++q) {
    const TexturedQuad& quad = quads_[q];
    // The unnormalized normal; d is the ray parameter where the ray meets the quad's plane.
    const Eigen::Vector3d normal = quad.edge_u.cross(quad.edge_v);
    const double denominator = normal.dot(direction);
    // A ray parallel to the plane is skipped rather than divided by a near-zero value.
    if (std::abs(denominator) < 1e-12) continue;
    const double d = normal.dot(quad.corner - origin) / denominator;
    // d <= 1e-9 drops hits behind or at the origin; d >= nearest drops hits no closer than the
    // best so far, so on ties the earlier quad wins.
    if (d <= 1e-9 || d >= nearest) continue;
    const Eigen::Vector3d offset = origin + d * direction - quad.corner;
    // Solve offset = s·edge_u + t·edge_v through the Gram matrix.
    const double uu = quad.edge_u.squaredNorm();
    const double uv = quad.edge_u.dot(quad.edge_v);
    const double vv = quad.edge_v.squaredNorm();
    const double ou = offset.dot(quad.edge_u);
    const double ov = offset.dot(quad.edge_v);
    // The Gram determinant, positive for non-parallel edges; s and t follow by Cramer's rule. A
    // unit square with offset (0.3, 0.4, 0) gives s = 0.3, t = 0.4.
    const double det = uu * vv - uv * uv;
    const double s = (ou * vv - ov * uv) / det;
    const double t = (ov * uu - ou * uv) / det;
    if (s < 0 || s > 1 || t < 0 || t > 1) continue;
    nearest = d;
    *quad_index = static_cast<int>(q);
    *surface_point = Eigen::Vector2d(s * std::sqrt(uu), t * std::sqrt(vv));
  }
  // An infinite `nearest` means no quad passed every test; the outputs are then left untouched.
  if (!std::isfinite(nearest)) return false;
  *distance = nearest;
  return true;
}

Camera MakeRadialCamera(const int width, const int height,
                        const double focal_length, const double k1,
                        const double k2) {
  Camera camera;
  camera.SetCameraId(1);
  camera.ConfigureModelByName("RADIAL", focal_length, width, height);
  camera.Params()[3] = k1;
  camera.Params()[4] = k2;
  return camera;
}

SyntheticPose LookAtPose(const Eigen::Vector3d& centre,
                         const Eigen::Vector3d& target) {
  // The rows of R are the camera axes in world coordinates. Looking along +z gives x = (1, 0, 0),
  // y = (0, 1, 0), and R the identity; a target straight above or below the centre makes the cross
  // product zero.
  const Eigen::Vector3d z = (target - centre).normalized();
  const Eigen::Vector3d x = Eigen::Vector3d::UnitY().cross(z).normalized();
  const Eigen::Vector3d y = z.cross(x);
  SyntheticPose pose;
  pose.R.row(0) = x.transpose();
  pose.R.row(1) = y.transpose();
  pose.R.row(2) = z.transpose();
  // Chosen so that R·centre + t = 0.
  pose.t = -pose.R * centre;
  return pose;
}

Bitmap RenderSyntheticPhoto(const SyntheticPhotoScene& scene,
                            const SyntheticView& view,
                            const SyntheticPhotoOptions& options) {
  const int width = static_cast<int>(view.camera.Width());
  const int height = static_cast<int>(view.camera.Height());
  CHECK_GT(width, 0);
  CHECK_GT(height, 0);
  const double focal_length = view.camera.MeanFocalLength();
  const Eigen::Vector3d centre = view.pose.Center();
  // A fixed light; shading uses |n·light|, so both sides of a quad are lit alike.
  const Eigen::Vector3d kLight = Eigen::Vector3d(0.3, -1.0, -0.5).normalized();
  const Eigen::Vector3d kSky(205, 215, 225);

  // The first pass fills this buffer in parallel. Noise comes in a serial second pass, so the
  // single seeded generator draws in a fixed pixel order and the picture repeats whatever the
  // thread count.
  std::vector<Eigen::Vector3d> colours(static_cast<size_t>(width) * height);
#pragma omp parallel for schedule(dynamic, 4)
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // The ray starts at the pixel centre; the direction is not normalized, so Intersect's
      // distance is in units of its length.
      const Eigen::Vector2d normalized =
          view.camera.PixelToNormalized(Eigen::Vector2d(x + 0.5, y + 0.5));
      const Eigen::Vector3d direction =
          view.pose.R.transpose() * normalized.homogeneous();
      double distance = 0;
      int quad_index = -1;
      Eigen::Vector2d surface_point;
      Eigen::Vector3d colour = kSky;
      if (scene.Intersect(centre, direction, &distance, &quad_index,
                          &surface_point)) {
        const TexturedQuad& quad = scene.Quads()[quad_index];
        const Eigen::Vector3d normal = SurfaceNormal(quad);
        // The world distance, since the direction is not unit length.
        const double range = distance * direction.norm();
        const double incidence =
            std::max(std::abs(normal.dot(direction.normalized())), 0.1);
        // The world size of one pixel on the surface: range 6 with f = 600 face-on gives 0.01; at
        // incidence 0.5 it gives 0.02.
        const double footprint = range / (focal_length * incidence);
        const double value = FractalTexture(surface_point, quad.texture_scale,
                                            footprint, quad.texture_seed);
        // Maps the texture to a mix in (0, 1) with a steep middle: value 0 gives 0.5, and value
        // 0.4 gives about 0.88.
        const double mix = 0.5 + 0.5 * std::tanh(2.5 * value);
        Eigen::Vector3d dark;
        Eigen::Vector3d light;
        SurfaceColours(quad.texture_seed, &dark, &light);
        // Shade runs from 0.65 (edge-on to the light) to 1.0 (facing it).
        const double shade = 0.65 + 0.35 * std::abs(normal.dot(kLight));
        colour = shade * (dark + mix * (light - dark));
      }
      colours[static_cast<size_t>(y) * width + x] = colour;
    }
  }

  Bitmap photo;
  CHECK(photo.Allocate(width, height, options.rgb));
  // Draws one normal value per pixel for grey and three for RGB, so changing `rgb` changes the
  // noise pattern as well as the colour.
  std::mt19937 rng(options.noise_seed);
  std::normal_distribution<double> noise(0.0, 1.0);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      Eigen::Vector3d colour = colours[static_cast<size_t>(y) * width + x];
      if (!options.rgb) {
        // BT.601 luma weights; all three channels then carry the grey value.
        colour.setConstant(0.299 * colour[0] + 0.587 * colour[1] +
                           0.114 * colour[2]);
      }
      if (options.noise > 0) {
        const double grain = options.noise * noise(rng);
        // A grey photo gets the same grain in every channel.
        colour.array() +=
            options.rgb ? Eigen::Array3d(grain, noise(rng) * options.noise,
                                         noise(rng) * options.noise)
                        : Eigen::Array3d::Constant(grain);
      }
      PixelColour<float> pixel;
      pixel.r = static_cast<float>(colour[0]);
      pixel.g = static_cast<float>(colour[1]);
      pixel.b = static_cast<float>(colour[2]);
      photo.SetPixel(x, y, pixel.ToBytes());
    }
  }
  return photo;
}

bool WriteSyntheticPhoto(const Bitmap& photo, const std::string& path,
                         const double focal_length) {
  // Other extensions are left to Bitmap::Write and carry no EXIF data.
  if (!HasExtension(path, ".jpg") && !HasExtension(path, ".jpeg")) {
    return photo.Write(path);
  }
  // FreeImage renders the focal length with one decimal, so it is a round
  // 50 mm and the sensor width carries the value: 50 mm · max_size / f
  // wide, that is f / 5 pixels per centimetre.
  const uint32_t max_size =
      static_cast<uint32_t>(std::max(photo.Width(), photo.Height()));
  const uint32_t kResolutionDenominator = 10000;
  SyntheticExifTags tags;
  tags.focal_length = ExifRational{50, 1};
  tags.pixel_x_dimension = max_size;
  tags.focal_plane_x_resolution =
      ExifRational{static_cast<uint32_t>(std::lround(focal_length / 5.0 *
                                                     kResolutionDenominator)),
                   kResolutionDenominator};
  tags.focal_plane_resolution_unit = 3;
  return WriteJpegWithExif(photo, path, tags);
}

bool WriteJpegWithExif(const Bitmap& photo, const std::string& path,
                       const SyntheticExifTags& tags) {
  // Bitmap writes the JPEG first; the file is then read back whole for splicing.
  if (!photo.Write(path, FIF_JPEG)) return false;
  std::string jpeg;
  {
    std::ifstream file(path, std::ios::binary);
    jpeg.assign(std::istreambuf_iterator<char>(file),
                std::istreambuf_iterator<char>());
  }
  // Without room for the two-byte start-of-image marker there is nothing to splice after.
  if (jpeg.size() < 2) return false;
  // Right after the start-of-image marker.
  jpeg.insert(2, ExifSegment(tags));
  // The file is rewritten whole with the segment inserted.
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(jpeg.data(), static_cast<std::streamsize>(jpeg.size()));
  // Bytes still buffered are written by the close: its failure counts too.
  file.close();
  return static_cast<bool>(file);
}

bool ProjectToPixel(const SyntheticView& view, const Eigen::Vector3d& X,
                    Eigen::Vector2d* pixel) {
  const Eigen::Vector3d in_camera = view.pose.ToCamera(X);
  // A point on the camera plane or behind it is rejected, which also keeps hnormalized from
  // dividing by zero.
  if (in_camera.z() <= 0) return false;
  *pixel = view.camera.NormalizedToPixel(in_camera.hnormalized());
  return true;
}

bool PixelToWorld(const SyntheticPhotoScene& scene, const SyntheticView& view,
                  const Eigen::Vector2d& pixel, Eigen::Vector3d* X) {
  // Builds the same ray as the renderer, so a pixel maps to the surface point rendered there.
  const Eigen::Vector3d direction =
      view.pose.R.transpose() *
      view.camera.PixelToNormalized(pixel).homogeneous();
  double distance = 0;
  int quad_index = -1;
  Eigen::Vector2d surface_point;
  if (!scene.Intersect(view.pose.Center(), direction, &distance, &quad_index,
                       &surface_point)) {
    return false;
  }
  *X = view.pose.Center() + distance * direction;
  return true;
}

namespace {

// The views on a line in front of the boxes, alternately above and below it.
std::vector<SyntheticPose> LinePoses(const SyntheticPhotoSetOptions& options) {
  const Eigen::Vector3d target(0, 0, 6);
  std::vector<SyntheticPose> poses;
  for (int k = 0; k < options.num_views; ++k) {
    // Centred on x = 0: three views with baseline 0.6 sit at -0.6, 0 and 0.6.
    const double x = (k - 0.5 * (options.num_views - 1)) * options.baseline;
    // Even views get -vertical_offset (world y points down, so above), odd views +vertical_offset,
    // around y = -0.3 at z = 0.
    const double y =
        k % 2 == 0 ? -options.vertical_offset : options.vertical_offset;
    poses.push_back(LookAtPose(Eigen::Vector3d(x, -0.3 + y, 0), target));
  }
  return poses;
}

// The views on a circle round the boxes, looking down at them.
std::vector<SyntheticPose> RingPoses(const SyntheticPhotoSetOptions& options,
                                     const Eigen::Vector3d& target) {
  // With 30 degrees and radius r: across = 0.866 r horizontally and up = 0.5 r above the target.
  const double elevation = options.ring_elevation * M_PI / 180.0;
  const double across = options.ring_radius * std::cos(elevation);
  // World y points down.
  const double up = options.ring_radius * std::sin(elevation);
  std::vector<SyntheticPose> poses;
  for (int k = 0; k < options.num_views; ++k) {
    // View 0 sits on the target's -z side, as the line views do; the rest follow evenly round the
    // circle.
    const double angle = 2.0 * M_PI * k / options.num_views;
    const Eigen::Vector3d centre =
        target + Eigen::Vector3d(-across * std::sin(angle), -up,
                                 -across * std::cos(angle));
    poses.push_back(LookAtPose(centre, target));
  }
  return poses;
}

}  // namespace

SyntheticPhotoSet MakeSyntheticPhotoSet(
    const SyntheticPhotoSetOptions& options) {
  SyntheticPhotoSet set;
  // Multiplying by 1000 keeps the +1 to +25 offsets of different sets apart: seed 1 uses 1001 to
  // 1025, seed 2 uses 2001 to 2025.
  const uint32_t seed = options.seed * 1000u;
  const bool ring = options.ring_radius > 0;
  if (ring) {
    set.scene.AddPlane(Eigen::Vector3d(-10, 1.5, -4), Eigen::Vector3d(20, 0, 0),
                       Eigen::Vector3d(0, 0, 20), seed + 2);
  } else {
    // Back wall and floor.
    set.scene.AddPlane(Eigen::Vector3d(-8, -6, 9), Eigen::Vector3d(16, 0, 0),
                       Eigen::Vector3d(0, 7.5, 0), seed + 1);
    set.scene.AddPlane(Eigen::Vector3d(-8, 1.5, 2), Eigen::Vector3d(16, 0, 0),
                       Eigen::Vector3d(0, 0, 7), seed + 2);
  }
  // Box rotations come from the same seed, in call order; reordering the two AddBox calls swaps
  // their rotations.
  std::mt19937 rng(seed);
  set.scene.AddBox(Eigen::Vector3d(-1.2, 0.6, 5.5),
                   Eigen::Vector3d(1.6, 1.8, 1.6), RandomRotation(&rng, 0.6),
                   seed + 10);
  set.scene.AddBox(Eigen::Vector3d(1.4, 0.9, 6.5),
                   Eigen::Vector3d(1.2, 1.2, 2.0), RandomRotation(&rng, 0.6),
                   seed + 20);

  const std::vector<SyntheticPose> poses =
      ring ? RingPoses(options, Eigen::Vector3d(0.1, 0.75, 6.0))
           : LinePoses(options);
  for (size_t k = 0; k < poses.size(); ++k) {
    SyntheticView view;
    view.camera =
        MakeRadialCamera(options.width, options.height, options.focal_length,
                         options.k1, options.k2);
    // Each view gets its own 1-based camera id, replacing the 1 set by MakeRadialCamera.
    view.camera.SetCameraId(static_cast<camera_t>(k + 1));
    // Replaces the centred principal point: width 640 with offset 0.01 gives cx = 640 · 0.51 =
    // 326.4.
    view.camera.SetPrincipalPointX(options.width *
                                   (0.5 + options.principal_point_offset.x()));
    view.camera.SetPrincipalPointY(options.height *
                                   (0.5 + options.principal_point_offset.y()));
    view.pose = poses[k];
    set.views.push_back(view);
  }
  return set;
}

std::vector<uint8_t> RenderGreyPhotoBytes(const int width, const int height,
                                          const int view) {
  // The other options keep their defaults, three views, so `view` must be 0, 1 or 2.
  SyntheticPhotoSetOptions set_options;
  set_options.width = width;
  set_options.height = height;
  set_options.focal_length = 0.9 * width;
  const SyntheticPhotoSet set = MakeSyntheticPhotoSet(set_options);
  SyntheticPhotoOptions photo_options;
  photo_options.rgb = false;
  return RenderSyntheticPhoto(set.scene, set.views[view], photo_options)
      .ToRowMajorBytes();
}

}  // namespace testing
}  // namespace zephal
