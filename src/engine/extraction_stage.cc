#include "engine/extraction_stage.h"

#include <glog/logging.h>

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <functional>
#include <future>
#include <iostream>
#include <limits>
#include <memory>
#include <mutex>
#include <sstream>
#include <vector>

#include "base/reconstruction_export.h"
#include "base/run_state.h"
#include "engine/feature_files.h"
#include "engine/status_sender.h"
#include "sfm/run_parameters.h"
#include "util/bitmap.h"
#include "util/opengl_utils.h"
#include "util/string.h"
#include "util/threading.h"

namespace zephal {

SiftExtractionOptions sift_options;

namespace {

// Photographs extracted at once when the stage chooses: a few, so that
// reading and the small octaves of one overlap the tiles of another, each
// with its share of the threads for its tiles.
constexpr int kDefaultPhotosAtOnce = 2;

// How often the stage polls for a stop while it waits for a photograph.
constexpr std::chrono::milliseconds kStopPollInterval(100);

// The stop requests of one stage, asked by its loop, its workers and the
// kits' threads, one at a time. The first request seen holds for the rest of
// the stage.
class StopRequests {
 public:
  explicit StopRequests(std::function<bool()> poll) : poll_(std::move(poll)) {}

  bool Seen() const { return seen_; }

  bool Poll() {
    if (seen_) return true;
    std::lock_guard<std::mutex> lock(mutex_);
    if (!seen_ && poll_()) seen_ = true;
    return seen_;
  }

 private:
  const std::function<bool()> poll_;
  std::mutex mutex_;
  std::atomic<bool> seen_{false};
};

// Waits for a photograph, polling for a stop meanwhile; false when a stop
// came first.
bool AwaitPhotograph(const std::future<PhotographFeatures>& result,
                     StopRequests* stop) {
  while (result.wait_for(kStopPollInterval) != std::future_status::ready) {
    if (stop->Poll()) return false;
  }
  return true;
}

bool IsReady(const std::future<PhotographFeatures>& result) {
  return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

PhotographFeatures ExtractPhotograph(const SiftExtractionOptions& options,
                                     const std::string& path, SiftKit* kit) {
  // A missing file, an unknown format or a picture that does not load is
  // skipped, and the console says why.
  Bitmap grey;
  Bitmap rgb;
  PhotographFeatures skipped;
  if (!Bitmap::ReadGreyAndRGB(path, &grey, &rgb, kMaxBitmapPixels,
                              &skipped.skip_reason)) {
    return skipped;
  }
  PhotographFeatures result = ExtractLoadedPhotograph(options, grey, kit);
  // The colours for the points of the models, while the photograph is at
  // hand: mapping need not decode it again.
  if (result.extracted) {
    result.colours = SampleColours(rgb, KeypointsToPoints2D(result.keypoints));
  }
  return result;
}

// The image record of photograph `photo_index`.
Image MakeImage(int photo_index, const PhotographFeatures& result) {
  Image image;
  image.SetImageId(static_cast<image_t>(photo_index + 1));
  image.SetCameraId(
      static_cast<camera_t>(photo_records[photo_index].camera_id));
  image.SetName(photo_paths[photo_index]);
  image.SetTvecPrior(result.gps_prior);
  return image;
}

// The engine's own application object. The engine shows no window: on the
// offscreen platform the display is asked for nothing but the OpenGL
// context, and one that cannot be reached (a DISPLAY left from another
// session, a virtual server restarting) leaves the stage without a context,
// where the desktop platform would end the program. A platform the user
// names is kept.
std::unique_ptr<QGuiApplication> MakeEngineApplication() {
  // Qt keeps the arguments for the object's life and takes out those it
  // reads: they are set again for each object.
  static char name[] = "App";
  static char platform_option[] = "-platform";
  static char offscreen[] = "offscreen";
  static char* argv[4];
  static int argc;
  argv[0] = name;
  argv[1] = platform_option;
  argv[2] = offscreen;
  argv[3] = nullptr;
  argc = qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") ? 3 : 1;
  if (argc == 1) argv[1] = nullptr;
  return std::make_unique<QGuiApplication>(argc, argv);
}

bool OpenGLContextCanBeMade() {
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) {
    return false;
  }
  QOffscreenSurface surface;
  surface.create();
  QOpenGLContext context;
  if (!surface.isValid() || !context.create() ||
      !context.makeCurrent(&surface)) {
    return false;
  }
  context.doneCurrent();
  return true;
}

// The worker of the stage: takes the context over, then does the work.
class TestThread : public Thread {
 public:
  TestThread(OpenGLContextManager* opengl_context,
             const ExtractionStageOptions& options, StatusSender* status)
      : opengl_context_(opengl_context), options_(options), status_(status) {}

  int result() const { return result_; }
  std::exception_ptr error() const { return error_; }

 protected:
  void Run() override {
    if (opengl_context_ != nullptr) {
      opengl_context_->MakeCurrent();
    }
    try {
      result_ = ExtractPhotographs(options_, status_);
    } catch (...) {
      // A feature file that could not be written, say: the run's failure,
      // raised again on the main thread once this one has ended.
      error_ = std::current_exception();
    }
  }

 private:
  OpenGLContextManager* opengl_context_;
  const ExtractionStageOptions options_;
  StatusSender* status_;
  int result_ = 0;
  std::exception_ptr error_;
};

}  // namespace

PhotographFeatures ExtractLoadedPhotograph(const SiftExtractionOptions& options,
                                           const Bitmap& bitmap, SiftKit* kit) {
  PhotographFeatures result;
  // The kit takes 8-bit grey only; anything else is this photograph's
  // problem, not the run's.
  if (!bitmap.HasData() || !bitmap.IsGrey()) {
    result.err = "  ERROR: Could not convert the image to 8-bit grey.\n";
    result.skip_reason = "it is not an 8-bit grey picture";
    return result;
  }

  std::ostringstream out;
  if (!ExtractSiftGpu(options, bitmap, kit, &result.keypoints,
                      &result.descriptors, &out)) {
    result.out = out.str();
    result.err = "  ERROR: Could not extract features.\n";
    result.skip_reason = "the SIFT kit could not extract its features";
    return result;
  }
  result.extracted = true;

  double latitude = 0;
  double longitude = 0;
  double altitude = 0;
  if (bitmap.ReadGpsLatitude(&latitude) &&
      bitmap.ReadGpsLongitude(&longitude) &&
      bitmap.ReadGpsAltitude(&altitude)) {
    result.gps_prior = Eigen::Vector3d(latitude, longitude, altitude);
    out << FormatString("  EXIF GPS:       LAT=%.3f, LON=%.3f, ALT=%.3f\n",
                        latitude, longitude, altitude);
  }
  result.out = out.str();
  return result;
}

bool DisplayAvailable() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && value[0] != '\0') return true;
  }
  return false;
}

int ExtractPhotographs(const ExtractionStageOptions& options,
                       StatusSender* status) {
  CHECK_NOTNULL(status);
  CHECK_EQ(photo_paths.size(), photo_records.size());
  const int num_photos = static_cast<int>(photo_paths.size());
  const int num_threads = EffectiveThreadCount(options.num_threads);
  const int threads_per_photo =
      options.threads_per_photo > 0
          ? options.threads_per_photo
          : std::max(1, num_threads / kDefaultPhotosAtOnce);
  const int num_workers = std::max(
      1, std::min(num_threads / std::min(threads_per_photo, num_threads),
                  num_photos));

  StopRequests stop(options.poll_stop ? options.poll_stop : [status] {
    return status->PollStop() == 1;
  });
  // One kit per worker: a kit holds the features of its last picture.
  std::vector<std::unique_ptr<SiftKit>> kits;
  for (int i = 0; i < num_workers; ++i) {
    kits.push_back(CreateSiftKit(threads_per_photo));
    if (!MakeSiftGpuExtractor(options.sift, kits.back().get())) {
      std::cerr << "ERROR: SiftGPU not fully supported." << std::endl;
      return 2;
    }
    if (options.poll_within_photographs) {
      kits.back()->SetStopCheck([&stop] { return stop.Poll(); });
    }
  }

  std::cout << (user_interrupted ? "stop" : "no stop") << std::endl;

  std::vector<std::future<PhotographFeatures>> results;
  std::vector<int> photo_indices;
  // Used or skipped for a reason of their own; the others a stop kept from.
  int photos_reached = 0;
  {
    ThreadPool pool(num_workers);
    for (int i = 0; i < num_photos; ++i) {
      results.push_back(pool.AddTask([&, i]() {
        PhotographFeatures result;
        if (!(options.poll_within_photographs ? stop.Poll() : stop.Seen())) {
          SiftKit* kit = kits[pool.CurrentThreadIndex()].get();
          result = ExtractPhotograph(options.sift, photo_paths[i], kit);
        }
        // A kit that gave up at a stop failed for the stop's sake.
        result.stopped = !result.extracted && stop.Seen();
        return result;
      }));
    }

    // After a stop, only the photographs already done are taken.
    for (int i = 0; i < num_photos; ++i) {
      const bool stopping = stop.Poll();
      if (stopping &&
          (!options.poll_within_photographs || !IsReady(results[i]))) {
        continue;
      }
      const std::string line =
          FormatString("Processing file [%d/%d]", i + 1, num_photos);
      if (!stopping) {
        std::cout << line << std::endl;
        if (!options.poll_within_photographs) {
          results[i].wait();
        } else if (!AwaitPhotograph(results[i], &stop)) {
          continue;
        }
      }
      PhotographFeatures result = results[i].get();
      if (result.stopped) continue;
      ++photos_reached;
      if (stopping) std::cout << line << std::endl;
      std::cout << result.out << std::flush;
      std::cerr << result.err << std::flush;
      if (!result.extracted) {
        std::cerr << FormatString("  WARNING: Skipping photograph [%d/%d] ",
                                  i + 1, num_photos)
                  << photo_paths[i] << ": " << result.skip_reason << "."
                  << std::endl;
        continue;
      }

      image_keypoints.push_back(std::move(result.keypoints));
      image_descriptors.push_back(std::move(result.descriptors));
      image_colours.resize(image_keypoints.size() - 1);
      image_colours.push_back(std::move(result.colours));
      image_records.push_back(MakeImage(i, result));
      image_names.push_back(photo_paths[i]);
      photo_indices.push_back(i);
      status->SendThrottled(kStatusExtractProgress, {i + 1, num_photos});
    }
    // The photographs not started are dropped; the running ones see the
    // stop at their next step.
    pool.Stop();
  }
  if (stop.Seen()) user_interrupted = 1;
  // Set by every extraction: none are left unreached without a stop, and a
  // count of an earlier one must not outlive it.
  photos_not_reached = static_cast<size_t>(num_photos - photos_reached);

  // The lists may hold images of an earlier extraction before this one's;
  // the files hold this one's.
  const size_t first = image_keypoints.size() - photo_indices.size();
  const std::vector<FeatureKeypoints> keypoints(image_keypoints.begin() + first,
                                                image_keypoints.end());
  const std::vector<FeatureDescriptors> descriptors(
      image_descriptors.begin() + first, image_descriptors.end());
  WriteFeatureFiles(options.project_dir, options.project_number, keypoints,
                    descriptors, photo_indices);
  return 0;
}

int RunExtractionStage(const ExtractionStageOptions& options,
                       StatusSender* status) {
  std::unique_ptr<QGuiApplication> own_application;
  std::unique_ptr<OpenGLContextManager> opengl_context;
  if (options.use_opengl_context) {
    if (QCoreApplication::instance() == nullptr) {
      own_application = MakeEngineApplication();
    }
    if (OpenGLContextCanBeMade()) {
      opengl_context = std::make_unique<OpenGLContextManager>();
    }
  }
  if (opengl_context == nullptr) {
    std::cerr << "WARNING: No OpenGL context can be made (no display); "
                 "extracting features on the CPU without one."
              << std::endl;
  }

  TestThread thread(opengl_context.get(), options, status);
  if (opengl_context != nullptr) {
    RunThreadWithEventLoop(&thread);
  } else {
    thread.Start();
    thread.Wait();
  }
  opengl_context.reset();
  if (thread.error() != nullptr) {
    std::rethrow_exception(thread.error());
  }
  ThrowIfUserInterrupted();
  return thread.result();
}

int GPUExtract(bool poll_within_photographs) {
  sift_options.max_num_features = arg_sift_extraction_max_num_features;
  ExtractionStageOptions options;
  options.sift = sift_options;
  options.project_dir = project_dir;
  options.project_number = project_number;
  options.use_opengl_context = DisplayAvailable();
  options.poll_within_photographs = poll_within_photographs;
  return RunExtractionStage(options, &EngineStatusSender());
}

}  // namespace zephal
