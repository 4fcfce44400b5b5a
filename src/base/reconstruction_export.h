#ifndef ZEPHAL_BASE_RECONSTRUCTION_EXPORT_H_
#define ZEPHAL_BASE_RECONSTRUCTION_EXPORT_H_

// A reconstruction in outside formats, its point cloud from a PLY file, the
// colours of its points from the photographs, and the folders its image
// names imply.
//
// The NVM and Bundler formats number the registered images by their position
// in registration order. All writers use CR LF line ends and 6 significant
// digits, raise FileWriteError (util/file_writing.h) naming the file when
// one cannot be written, and leave the reconstruction unchanged.

#include <Eigen/Core>
#include <string>

#include "base/features.h"
#include "base/reconstruction.h"
#include "util/bitmap.h"

namespace zephal {

// NVM_V3 with one line per registered image (name, focal length, rotation
// quaternion as stored, projection centre, negated radial distortion) and
// one line per point (colour, and the first observation in each image).
// Only SIMPLE_RADIAL cameras fit the format: with any other camera a warning
// is printed and false returned before anything is written.
bool WriteNvmFile(const Reconstruction& reconstruction,
                  const std::string& path);

// A bundle file (v0.3; Bundler's camera frame, y and z flipped, and
// observations relative to the principal point with y up) and a list of the
// image names. SIMPLE_PINHOLE, PINHOLE, SIMPLE_RADIAL and RADIAL cameras fit
// the format; with any other camera a warning is printed and false returned
// before anything is written.
bool WriteBundlerFiles(const Reconstruction& reconstruction,
                       const std::string& bundle_path,
                       const std::string& list_path);

// The points with their colours as an ASCII PLY file.
void WritePlyPoints(const Reconstruction& reconstruction,
                    const std::string& path);

// Replaces the 3D points (and the images' links to them) by the vertices of
// a PLY file, with new ids and empty tracks. Raises TextFileError for a file
// that cannot be read, leaving the reconstruction unchanged.
void ImportPlyPoints(const std::string& path, Reconstruction* reconstruction);

// Two VRML files: the registered images as small camera pyramids of the
// given scale (0.3 · scale wide, 0.2 · scale high, 0.3 · scale deep) and
// colour (components 0 to 1), and the points with their colours.
void WriteVrmlFiles(const Reconstruction& reconstruction,
                    const std::string& images_path,
                    const std::string& points3D_path, double image_scale,
                    const Eigen::Vector3d& image_colour);

// Colours the still black points observed in one image with a bilinear
// sample of its photograph, read from the image's name as a path. Points
// that have a colour keep it. False when the photograph cannot be read.
bool ColourPointsFromImage(image_t image_id, Reconstruction* reconstruction);

// The bilinear sample of an RGB picture at each position, rounded to bytes;
// black where none can be taken (at the border or outside).
FeatureColours SampleColours(const Bitmap& rgb,
                             const std::vector<Eigen::Vector2d>& positions);

// SampleColours at the positions of the image's 2D points.
FeatureColours SamplePointColours(const Bitmap& rgb, const class Image& image);

// As ColourPointsFromImage with the colours of the image's 2D points given
// (SampleColours of its photograph at their positions, one per 2D point in
// the image's order).
void ColourPointsFromPointColours(image_t image_id,
                                  const FeatureColours& colours,
                                  Reconstruction* reconstruction);

// Gives every point the mean colour of its samples in the photographs of the
// registered images (read from `folder` joined with the image names),
// truncated to bytes; a point without any sample becomes black. Photographs
// that cannot be read are reported and skipped.
void ColourPointsFromAllImages(const std::string& folder,
                               Reconstruction* reconstruction);

// Creates under `folder` the sub-folders named by the images' names
// ("a/b/c.jpg" makes a and a/b), parents first. Names with a ".." part are
// skipped, so nothing is created outside `folder`.
void CreateImageFolders(const Reconstruction& reconstruction,
                        const std::string& folder);

}  // namespace zephal

#endif  // ZEPHAL_BASE_RECONSTRUCTION_EXPORT_H_
