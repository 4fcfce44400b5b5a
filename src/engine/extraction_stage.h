#ifndef ZEPHAL_ENGINE_EXTRACTION_STAGE_H_
#define ZEPHAL_ENGINE_EXTRACTION_STAGE_H_

// The feature-extraction stage: every photograph of the run through the SIFT
// kit, the image lists of the run state filled in photograph order, progress
// and stop requests over the status channel, and the three feature files.
//
// Photographs are read and extracted in parallel, one per worker of a thread
// pool with a kit of its own that in turn works on the tiles of its
// photograph with several threads; the results are taken in photograph order,
// so the lists, the files, the status records and the console lines come out as
// if the photographs were done one after another. The stop request is polled
// before each photograph is taken, every 100 ms while the stage waits for
// one, and by the kits between their octaves and tiles, so that a stop ends
// the stage within about a second, however large the photographs: the
// photographs done by then stay in the lists and files, the ones under way
// are dropped.
//
// When a display exists the stage makes the offscreen OpenGL context and
// lends it to its worker, as a kit on the graphics card needs; without one it
// warns once and goes on, as the CPU kit needs no context.

#include <Eigen/Core>
#include <functional>
#include <limits>
#include <string>

#include "base/features.h"
#include "engine/feature_extraction.h"
#include "util/bitmap.h"

namespace zephal {

class StatusSender;

// The engine-wide extraction options; the stage sets the feature cap from
// the run parameters.
extern SiftExtractionOptions sift_options;

struct ExtractionStageOptions {
  SiftExtractionOptions sift;
  // Threads of the stage; <= 0: one per hardware thread.
  int num_threads = -1;
  // Threads working on one photograph (on the tiles of its large octaves);
  // the stage extracts num_threads / threads_per_photo photographs at once.
  // <= 0: chosen from the thread count.
  int threads_per_photo = -1;
  // Folder (with its trailing separator) and number of the feature files.
  std::string project_dir;
  int project_number = 1;
  // Make the OpenGL context (needs a display) or run without one.
  bool use_opengl_context = true;
  // Asks whether a stop was requested, from several threads (one at a time);
  // empty: the status sender's stop poll.
  std::function<bool()> poll_stop;
  // False: the stop is polled only before each photograph (a stop then
  // keeps exactly the photographs before it), as for tests that count the
  // polls of a run.
  bool poll_within_photographs = true;
};

// What one photograph gave, kept until its turn in photograph order.
struct PhotographFeatures {
  bool extracted = false;
  // Given up (or never started) for a stop request.
  bool stopped = false;
  FeatureKeypoints keypoints;
  FeatureDescriptors descriptors;
  // The photograph's colour at each keypoint (empty when only the grey
  // picture was given).
  FeatureColours colours;
  // GPS latitude, longitude and altitude; NaN unless all three are known.
  Eigen::Vector3d gps_prior =
      Eigen::Vector3d::Constant(std::numeric_limits<double>::quiet_NaN());
  // Console lines of the photograph for standard output and standard error,
  // printed after its "Processing file" line.
  std::string out;
  std::string err;
  // Why a photograph gave no features, for the console.
  std::string skip_reason;
};

// The features and GPS position of one loaded photograph. A bitmap that is
// not 8-bit grey is not extracted, with a message.
PhotographFeatures ExtractLoadedPhotograph(const SiftExtractionOptions& options,
                                           const Bitmap& bitmap, SiftKit* kit);

// Whether DISPLAY or WAYLAND_DISPLAY names a display.
bool DisplayAvailable();

// The work of the stage on the calling thread, without any context: reads
// `photo_paths` and `photo_records`, appends to `image_names`,
// `image_records`, `image_keypoints` and `image_descriptors`, reports on
// `status` and writes the files. Each photograph that gives no features is
// named on standard error with the reason. Returns 0 when the files were
// written, 2 when the kit is not fully supported (no file written); a file
// that cannot be written raises FileWriteError. Sets `photos_not_reached`
// (0 without a stop). A stop request sets `user_interrupted` and ends the
// work; the files are still written, with the photographs done by then.
int ExtractPhotographs(const ExtractionStageOptions& options,
                       StatusSender* status);

// The stage with its OpenGL context: as ExtractPhotographs, run on a worker
// thread while this (main) thread serves the context. Uses the Qt
// application object if one exists, else makes its own. Once the work has
// ended, raises what the worker raised (a failed write), else VornException
// when a stop request was seen.
int RunExtractionStage(const ExtractionStageOptions& options,
                       StatusSender* status);

// The stage as the run driver calls it: the run's parameters, folder and
// engine-wide status sender; a context when a display exists.
// `poll_within_photographs` as in ExtractionStageOptions.
int GPUExtract(bool poll_within_photographs);

}  // namespace zephal

#endif  // ZEPHAL_ENGINE_EXTRACTION_STAGE_H_
