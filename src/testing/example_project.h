#ifndef ZEPHAL_TESTING_EXAMPLE_PROJECT_H_
#define ZEPHAL_TESTING_EXAMPLE_PROJECT_H_

// The built-in example of the engine and the check of a run against known
// truth: rendered photographs of the synthetic photo scene, and the result
// files of a run compared with the cameras that took them. Serves
// scripts/run.sh (through the program zephal-example) and the end-to-end
// tests.

#include <string>
#include <vector>

#include "testing/synthetic_photos.h"

namespace zephal {
namespace testing {

// Twelve photographs of 640 x 480 pixels taken from a zigzag in front of the
// scene, each looking at its centre.
SyntheticPhotoSetOptions ExamplePhotoSetOptions();

// Sixteen photographs of 640 x 480 pixels with a narrow view (focal length
// 1200 pixels) taken from a ring round the scene's boxes, as a turntable
// set is taken.
SyntheticPhotoSetOptions RingPhotoSetOptions();

// The set of `options` with the principal point `offset` of the width right
// of the centre and `offset` of the height below it (by default 1%), as
// real lenses put it: a set on which holding the principal point at the
// centre is not exact.
constexpr double kDefaultPrincipalPointOffset = 0.01;
SyntheticPhotoSetOptions WithOffCentrePrincipalPoint(
    SyntheticPhotoSetOptions options,
    double offset = kDefaultPrincipalPointOffset);

// "photo00.jpg", "photo01.jpg", ...: the name of photograph k; with
// `extension` ".png" "photo00.png" and on.
std::string ExamplePhotoName(int k, const std::string& extension = ".jpg");

// Writes every view of the set into `folder` (with or without a trailing
// '/'), in view order: as a JPEG with its EXIF focal length, or with
// `extension` ".png" as a PNG without EXIF data. False, with the path in
// `error`, when one cannot be written.
bool RenderExamplePhotos(const SyntheticPhotoSet& set,
                         const std::string& folder, std::string* error,
                         const std::string& extension = ".jpg");

// Writes the true camera of every view into `folder` (ending in '/') as a
// true camera file of photograph ExamplePhotoName(k, extension), for the
// check of a run against truth files (camera_truth.h). FileWriteError when
// one cannot be written.
void WriteExampleTruth(const SyntheticPhotoSet& set, const std::string& folder,
                       const std::string& extension = ".jpg");

// A model of a run compared with the truth. Image id i + 1 is view i (the
// photographs are listed in view order); the model is aligned to the truth
// by the similarity of its camera centres.
struct ModelCheck {
  int registered = 0;
  int photographs = 0;
  size_t points = 0;
  // Mean of the points' reprojection errors, in pixels.
  double mean_reprojection_error = 0.0;
  // Distances of the aligned camera centres from the true ones, in scene
  // units, and the largest distance between two true centres for scale.
  double mean_centre_error = 0.0;
  double max_centre_error = 0.0;
  double camera_spread = 0.0;
  // Largest angle between an aligned and a true camera rotation, degrees.
  double max_rotation_error = 0.0;
};

// "registered 12, 2255 points, reprojection 0.219 px, centres mean ...": one
// line of the figures, for test traces.
std::string ModelCheckText(const ModelCheck& check);

// Reads Cameras<n>_<k>.txt, Images<n>_<k>.txt and Points3D<n>_<k>.txt from
// `folder` (ending in '/') and compares them with the views. False with a
// message when the files do not read, an image id names no view, or fewer
// than three images are registered (no alignment).
bool CheckModel(const std::vector<SyntheticView>& views,
                const std::string& folder, int project_number, int model_index,
                ModelCheck* check, std::string* error);

}  // namespace testing
}  // namespace zephal

#endif  // ZEPHAL_TESTING_EXAMPLE_PROJECT_H_
