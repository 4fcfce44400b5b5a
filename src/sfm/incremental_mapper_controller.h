#ifndef ZEPHAL_SFM_INCREMENTAL_MAPPER_CONTROLLER_H_
#define ZEPHAL_SFM_INCREMENTAL_MAPPER_CONTROLLER_H_

// The reconstruction loop: models one after another, each grown from an
// initial image pair by registering one further image per round, with
// triangulation, local and global refinement and point thinning, kept in the
// manager or discarded at its end. Also the settings of the loop: the one
// record that the "Mapper." option keys bind and the mapping stage lays the
// run parameters over, its validation, and the options of the mapper, the
// triangulator and the bundle adjuster that it gives at each point of use.
//
// The mapping stage calls Reconstruct on its own thread; Run (the thread
// body) adds the relaxation of the initial-pair thresholds.

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/mapping_input.h"
#include "base/reconstruction_manager.h"
#include "sfm/bundle_adjustment.h"
#include "sfm/incremental_mapper.h"
#include "sfm/incremental_triangulator.h"
#include "util/threading.h"

namespace zephal {

class IncrementalMapperController : public Thread {
 public:
  enum {
    kInitialImagePairRegisteredCallback = 0,
    kNextImageRegisteredCallback = 1,
    kLastImageRegisteredCallback = 2,
  };

  // Progress of the models: images prepared for mapping, m = the models so far
  // (at most 4), and the registered images of each of the m models.
  using ProgressFunction = std::function<void(const std::vector<int32_t>&)>;
  // A debug snapshot of the model at an attempt number and stage.
  using DebugSnapshotFunction =
      std::function<void(const Reconstruction&, int sequence, int stage)>;
  // Colours the still black points of an image; false when its photograph
  // cannot be read.
  using ColourFunction = std::function<bool(image_t, Reconstruction*)>;

  struct Options {
    // Validated; no step of the reconstruction reads it.
    int min_num_matches = 15;
    // Not read.
    bool ignore_watermarks = false;
    // Whether small models are discarded and further models are made.
    bool multiple_models = true;
    // Validated, not read: the loop makes at most 4 models and stops a model
    // after 6 shared registrations.
    int max_num_models = 50;
    int max_model_overlap = 20;
    // Fewest registered images of a kept model (with multiple_models).
    int min_model_size = 3;
    // A fixed initial pair; -1 lets the mapper search.
    int init_image_id1 = -1;
    int init_image_id2 = -1;
    // Most model trials of one reconstruction call.
    int init_num_trials = 200;
    // Colour the points after each registration.
    bool extract_colors = true;
    // Threads of the solver and of the absolute-pose estimation.
    int num_threads = -1;
    // Copied into the mapper and triangulation options.
    double min_focal_length_ratio = 0.1;
    double max_focal_length_ratio = 10.0;
    double max_extra_param = 1.0;
    // Refine flags of every bundle adjustment; the loop switches the
    // principal point on once a model is large enough.
    bool ba_refine_focal_length = true;
    bool ba_refine_principal_point = false;
    bool ba_refine_extra_params = true;
    // Validated; the mapper's local image count is `mapper`'s.
    int ba_local_num_images = 6;
    int ba_local_max_num_iterations = 25;
    // Not read.
    bool ba_global_use_pba = true;
    int ba_global_pba_gpu_index = -1;
    // Growth of the model (factor or step) that makes a global refinement
    // due.
    double ba_global_images_ratio = 1.1;
    double ba_global_points_ratio = 1.1;
    int ba_global_images_freq = 500;
    int ba_global_points_freq = 250000;
    int ba_global_max_num_iterations = 50;
    // Rounds of the local and global refinement and the changed share of
    // observations below which they stop.
    int ba_local_max_refinements = 2;
    double ba_local_max_refinement_change = 0.001;
    int ba_global_max_refinements = 5;
    double ba_global_max_refinement_change = 0.0005;
    // Parent folder of the snapshots, and a snapshot every this many new
    // registered images (0 = never).
    std::string snapshot_path;
    int snapshot_images_freq = 0;
    // Carried for callers; no step fills or reads it.
    std::set<std::string> image_names;
    // Given to every bundle adjustment of the run (see BundleAdjuster's
    // options); not bound to option keys.
    std::shared_ptr<StopPoll> stop_poll;
    std::shared_ptr<ceres::Context> solver_context;

    // The run's say, set by the mapping stage from the run parameters and
    // switches; not bound to option keys, the defaults are the
    // application's. Points kept per image by the thinning (twice as many
    // while a model has at most 3 images).
    int max_points_per_image = 200;
    // From this many registered images on the principal point is refined;
    // negative: never on that account.
    int refine_principal_point_min_images = 6;
    // The iteration limit of a global adjustment below 10 images.
    int small_model_ba_max_num_iterations = 100;
    // Whether the global refinement rounds merge all tracks.
    bool merge_all_tracks = true;
    // Whether a camera's focal length, principal point and extra parameters
    // may move at all: the refine flags above count only where these allow
    // it, in bundle adjustment and in pose refinement.
    bool allow_refine_focal_length = true;
    bool allow_refine_principal_point = true;
    bool allow_refine_extra_params = true;
    // The bounds of the cameras in every bundle adjustment and pose
    // refinement.
    CameraParameterBoundsOptions camera_bounds;
    // Whether the bundle adjustments hold a principal point on its bound
    // while the photographs pull it beyond (BundleAdjuster's option).
    bool hold_principal_point_on_bound = false;
    // Bases of the converted options.
    IncrementalMapper::Options mapper;
    IncrementalTriangulator::Options triangulation;

    // `mapper` with this record's camera limits and bounds, refine flags
    // and threads.
    IncrementalMapper::Options Mapper() const;
    // `triangulation` with this record's camera limits.
    IncrementalTriangulator::Options Triangulation() const;

    // Writes a message for the first field out of range, then checks the
    // converted mapper and triangulation options, and returns false on the
    // first failure.
    bool Check() const;
  };

  // The bundle-adjustment options of a local refinement (Cauchy loss) and of
  // a global one (trivial loss, function tolerance 1e-6, progress shown).
  static BundleAdjuster::Options LocalBundleAdjustmentOptions(
      const Options& options);
  static BundleAdjuster::Options GlobalBundleAdjustmentOptions(
      const Options& options);

  // `options` (shared with the caller, who keeps it alive; the loop switches
  // its ba_refine_principal_point on) must pass Check, fatally otherwise.
  // `image_path` only appears in the colouring warning. Every model is made
  // from `input` (see MappingInput), whose cameras, images and graph must
  // outlive the controller.
  IncrementalMapperController(Options* options, const std::string& image_path,
                              const std::string& database_path,
                              const MappingInput& input,
                              ReconstructionManager* reconstruction_manager);

  // The engine's status channel and debug snapshots lie above this layer;
  // without them the loop reports nothing and writes no debug snapshot.
  void SetProgressFunction(ProgressFunction progress) {
    progress_ = std::move(progress);
  }
  void SetDebugSnapshotFunction(DebugSnapshotFunction snapshot) {
    debug_snapshot_ = std::move(snapshot);
  }
  // Without one the points are coloured from the photographs, read each
  // time (ColourPointsFromImage).
  void SetColourFunction(ColourFunction colour) { colour_ = std::move(colour); }

  // Makes models until one of the stop rules holds; `init_mapper_options`
  // serve the initial pair only. The models kept are in the manager.
  void Reconstruct(const IncrementalMapper::Options& init_mapper_options);

 protected:
  // Reconstruct, then while no model results up to two rounds relaxing the
  // inlier count and then the angle of the initial pair; prints the minutes.
  void Run() override;

 private:
  struct LoopState;
  enum class ModelStart { kStarted, kTryAnotherPair, kGiveUp };

  // The steps of Reconstruct, one model at a time. Starts a model in the
  // manager: from the initial pair, or as given to resume from.
  ModelStart StartModel(LoopState* state);
  // Finds, registers and refines the initial pair; a pair that fails
  // discards the model.
  ModelStart RegisterInitialPair(LoopState* state);
  // Rounds of registering one further image until none is left, two rounds
  // in a row fail, too many registrations repeat earlier models' images or
  // a stop is asked for.
  void GrowModel(LoopState* state);
  // Tries the ranked candidates until one registers; whether one did.
  bool RegisterNextImage(const std::vector<image_t>& candidates,
                         LoopState* state);
  // The work after image `image_id` registered.
  void AfterRegistration(image_t image_id, LoopState* state);
  // Refines the grown model a last time, keeps or discards it; whether
  // another model is to be made.
  bool FinishModel(LoopState* state);
  void DiscardModel(LoopState* state);

  void SendProgress() const;
  void DebugSnapshot(const Reconstruction& reconstruction, int sequence,
                     int stage) const;

  Options* options_;
  std::string image_path_;
  std::string database_path_;
  MappingInput input_;
  ReconstructionManager* reconstruction_manager_;
  ProgressFunction progress_;
  DebugSnapshotFunction debug_snapshot_;
  ColourFunction colour_;
};

// The attempts of a reconstruction with a relaxed initial pair: `attempt`
// with `init_mapper_options`, then, while `done` is false before each step,
// up to two rounds of two steps, each printing "  => Relaxing the
// initialization constraints." before its attempt: the inlier minimum
// halved (integer division), then the angle minimum halved. The halvings
// accumulate, so there are at most five attempts.
void ReconstructWithRelaxation(
    IncrementalMapper::Options init_mapper_options,
    const std::function<bool()>& done,
    const std::function<void(const IncrementalMapper::Options&)>& attempt);

}  // namespace zephal

#endif  // ZEPHAL_SFM_INCREMENTAL_MAPPER_CONTROLLER_H_
