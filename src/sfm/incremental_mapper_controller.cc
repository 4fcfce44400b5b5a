/*
 * Drives incremental structure-from-motion. Run repeats Reconstruct through
 * ReconstructWithRelaxation, loosening the initial-pair thresholds until a model exists or a stop
 * is asked for. Reconstruct spends its trials on models one at a time: StartModel seeds a model
 * from an initial pair, GrowModel adds one image per round, and FinishModel refines the model,
 * keeps or discards it, and decides whether another model follows. LoopState carries the mapper,
 * the counts at the last global refinement and snapshot, and the debug attempt number across these
 * steps. The options record is shared with the caller and is written to, because principal-point
 * refinement gets switched on during the loop.
 */
#include "sfm/incremental_mapper_controller.h"

#include <glog/logging.h>

#include <algorithm>
#include <iostream>
#include <unordered_set>

#include "sfm/mapper_refinement.h"
#include "util/misc.h"
#include "util/string.h"

namespace zephal {
namespace {

// Fixed limits of the loop (the options' max_num_models and
// max_model_overlap are not consulted).
const size_t kMaxNumModels = 4;
// GrowModel compares this with the mapper's SharedRegisteredImages after every round, whether or
// not the image registered.
const size_t kMaxSharedRegistrations = 6;
// From this 0-based candidate position on, a failure ends the round while
// the model is below min_model_size.
const size_t kMaxCandidatesOfSmallModel = 30;

// The thinning limit: doubled while the model has at most 3 images.
int MaxPointsPerImage(const int max_points_per_image,
                      const Reconstruction& reconstruction) {
  // For example, with a limit of 200, a model with 3 registered images keeps up to 400 points per
  // image, and one with 4 keeps 200.
  return reconstruction.NumRegImages() <= 3 ? 2 * max_points_per_image
                                            : max_points_per_image;
}

// Marks the points that the per-image selection keeps and returns the
// unmarked ones.
std::vector<point3D_t> UnselectedPoints(const int max_points_per_image,
                                        Reconstruction* reconstruction) {
  // Clears every flag first, so points marked by an earlier call are not counted as kept again;
  // AfterRegistration calls this twice per registration.
  for (const point3D_t point3D_id : reconstruction->Point3DIds()) {
    reconstruction->Point3D(point3D_id).SetSelected(0);
  }
  std::unordered_set<point3D_t> selected;
  reconstruction->SelectPointsPerImage(
      MaxPointsPerImage(max_points_per_image, *reconstruction), &selected);
  std::vector<point3D_t> unselected;
  // A point is reported when its flag is still 0 after the selection.
  for (const auto& point3D : reconstruction->Points3D()) {
    if (point3D.second.Selected() == 0) unselected.push_back(point3D.first);
  }
  return unselected;
}

// The options use -1 for "no fixed image"; this maps it to the invalid id.
image_t OptionImageId(const int image_id) {
  return image_id == -1 ? kInvalidImageId : static_cast<image_t>(image_id);
}

}  // namespace

IncrementalMapperController::IncrementalMapperController(
    Options* options, const std::string& image_path,
    const std::string& database_path, const MappingInput& input,
    ReconstructionManager* reconstruction_manager)
    : options_(options),
      image_path_(image_path),
      database_path_(database_path),
      input_(input),
      reconstruction_manager_(reconstruction_manager) {
  // Invalid options abort here, so every later step can rely on Check having passed.
  CHECK(options_->Check());
  // Registers the three callback ids that InvokeCallbacks is later called with.
  RegisterCallback(kInitialImagePairRegisteredCallback);
  RegisterCallback(kNextImageRegisteredCallback);
  RegisterCallback(kLastImageRegisteredCallback);
}

void ReconstructWithRelaxation(
    IncrementalMapper::Options init_mapper_options,
    const std::function<bool()>& done,
    const std::function<void(const IncrementalMapper::Options&)>& attempt) {
  attempt(init_mapper_options);
  for (int round = 0; round < 2; ++round) {
    // Checked before each relaxed attempt, so once a model exists no further threshold is
    // loosened.
    if (done()) break;
    std::cout << "  => Relaxing the initialization constraints." << std::endl;
    // The halvings accumulate. For example, 100 inliers and a 16 degree angle go to 50, then 8
    // degrees, then 25, then 4 degrees, over five attempts.
    init_mapper_options.init_min_num_inliers /= 2;
    attempt(init_mapper_options);
    if (done()) break;
    std::cout << "  => Relaxing the initialization constraints." << std::endl;
    init_mapper_options.init_min_tri_angle *= 0.5;
    attempt(init_mapper_options);
  }
}

void IncrementalMapperController::Run() {
  // The manager holds only kept models, because discarded ones are deleted, so a non-zero size
  // means a result exists.
  ReconstructWithRelaxation(
      options_->Mapper(),
      [this] { return reconstruction_manager_->Size() > 0 || IsStopped(); },
      [this](const IncrementalMapper::Options& init_mapper_options) {
        Reconstruct(init_mapper_options);
      });
  std::cout << std::endl;
  GetTimer().PrintMinutes();
}

// What the reconstruction loop carries from model to model and from round to
// round of one model.
struct IncrementalMapperController::LoopState {
  // initial_reconstruction_given reads the manager's size before StartModel adds a model, so it
  // only reflects models present before this call.
  LoopState(const IncrementalMapper::Options& init_mapper_options,
            const MappingInput& input, const ReconstructionManager& models,
            const Options& options)
      : mapper(input),
        init_mapper_options(init_mapper_options),
        initial_reconstruction_given(models.Size() > 0),
        num_extracted_images(input.num_extracted_images),
        init_pair_searched(options.init_image_id1 == -1 ||
                           options.init_image_id2 == -1) {}

  IncrementalMapper mapper;
  // Holds a reference, so the options passed to Reconstruct must outlive the state; they do,
  // because the state is local to that call.
  const IncrementalMapper::Options& init_mapper_options;
  // A model given to resume from: only that one is grown.
  const bool initial_reconstruction_given;
  const size_t num_extracted_images;
  // Whether the mapper looks for the initial pair (else the options fix it).
  const bool init_pair_searched;

  // The model being made: its place in the manager.
  size_t reconstruction_idx = 0;
  // Its counts at the last global refinement and at the last snapshot.
  size_t ba_prev_num_reg_images = 0;
  size_t ba_prev_num_points = 0;
  size_t snapshot_prev_num_reg_images = 0;
  // Sequence number of the debug snapshots: one per registration try.
  int attempt = 2;

  Reconstruction& Model() const { return mapper.GetReconstruction(); }
};

void IncrementalMapperController::Reconstruct(
    const IncrementalMapper::Options& init_mapper_options) {
  // Aborts when more than one model is present at the start.
  CHECK_LE(reconstruction_manager_->Size(), 1)
      << "Can only resume from a single reconstruction, but multiple are "
         "given.";
  LoopState state(init_mapper_options, input_, *reconstruction_manager_,
                  *options_);

  // A trial ends in kTryAnotherPair, kGiveUp or a grown model; only kTryAnotherPair moves on to
  // the next trial without growing.
  for (int num_trials = 0; num_trials < options_->init_num_trials;
       ++num_trials) {
    WaitWhilePaused();
    if (IsStopped()) break;

    const ModelStart start = StartModel(&state);
    if (start == ModelStart::kTryAnotherPair) continue;
    if (start == ModelStart::kGiveUp) break;
    InvokeCallbacks(kInitialImagePairRegisteredCallback);

    GrowModel(&state);
    // On a stop the partial model is kept as it is, without the final refinement of FinishModel.
    if (IsStopped()) {
      state.mapper.EndReconstruction(/*discard=*/false);
      break;
    }
    if (!FinishModel(&state)) break;
  }
}

IncrementalMapperController::ModelStart IncrementalMapperController::StartModel(
    LoopState* state) {
  // The index is kept in the state so that DiscardModel can delete this same model later.
  state->reconstruction_idx = reconstruction_manager_->Add();
  Reconstruction& reconstruction =
      reconstruction_manager_->Get(state->reconstruction_idx);
  state->mapper.BeginReconstruction(&reconstruction);
  // A model given to resume from is grown as it is.
  if (reconstruction.NumRegImages() == 0) {
    const ModelStart start = RegisterInitialPair(state);
    if (start != ModelStart::kStarted) return start;
  }
  // These baselines make the first global-refinement test in AfterRegistration measure growth from
  // the model's starting size.
  state->ba_prev_num_reg_images = reconstruction.NumRegImages();
  state->ba_prev_num_points = reconstruction.NumPoints3D();
  state->snapshot_prev_num_reg_images = reconstruction.NumRegImages();
  // The initial-pair snapshots use sequence 2, so the first registration try increments the count
  // to 3.
  state->attempt = 2;
  return ModelStart::kStarted;
}

IncrementalMapperController::ModelStart
IncrementalMapperController::RegisterInitialPair(LoopState* state) {
  IncrementalMapper& mapper = state->mapper;
  Reconstruction& reconstruction = state->Model();
  image_t image_id1 = OptionImageId(options_->init_image_id1);
  image_t image_id2 = OptionImageId(options_->init_image_id2);
  // When searching, the mapper writes the chosen ids; a fixed pair is only checked for existence.
  if (state->init_pair_searched) {
    if (!mapper.FindInitialImagePair(state->init_mapper_options, &image_id1,
                                     &image_id2)) {
      std::cout << "  => No good initial image pair found." << std::endl;
      DiscardModel(state);
      return ModelStart::kGiveUp;
    }
  } else if (!reconstruction.ExistsImage(image_id1) ||
             !reconstruction.ExistsImage(image_id2)) {
    std::cout << FormatString(
                     "  => Initial image pair #%d and #%d do not exist.",
                     image_id1, image_id2)
              << std::endl;
    DiscardModel(state);
    return ModelStart::kGiveUp;
  }

  PrintHeading(FormatString("Initializing with image pair #%d and #%d",
                            image_id1, image_id2));
  if (!mapper.RegisterInitialImagePair(state->init_mapper_options, image_id1,
                                       image_id2)) {
    std::cout << "  => Initialization failed - possible solutions:" << std::endl
              << "     - try to relax the initialization constraints"
              << std::endl
              << "     - manually select an initial image pair" << std::endl;
    DiscardModel(state);
    return ModelStart::kGiveUp;
  }

  // Debug stages 0 and 1 bracket the global adjustment of the pair.
  DebugSnapshot(reconstruction, 2, 0);
  RunGlobalBundleAdjustmentAndReport(*options_, &mapper);
  DebugSnapshot(reconstruction, 2, 1);
  // Filtering can remove every image or point, which the next test catches.
  FilterPointsAndReport(*options_, &mapper);
  FilterImagesAndReport(*options_, &mapper);

  if (reconstruction.NumRegImages() == 0 || reconstruction.NumPoints3D() == 0) {
    DiscardModel(state);
    // A searched pair is not offered again; a fixed one would be.
    return state->init_pair_searched ? ModelStart::kTryAnotherPair
                                     : ModelStart::kGiveUp;
  }

  if (options_->extract_colors) {
    // Only the first image of the pair is coloured here.
    ColourImagePoints(colour_, image_path_, image_id1, &reconstruction);
  }
  return ModelStart::kStarted;
}

void IncrementalMapperController::GrowModel(LoopState* state) {
  IncrementalMapper& mapper = state->mapper;
  bool reg_next_success = true;
  bool prev_reg_next_success = true;
  // A failed round triggers one global refinement and forces another round. A second failure in a
  // row leaves the flag false and ends the loop; any success resets this.
  while (reg_next_success) {
    WaitWhilePaused();
    if (IsStopped()) break;
    SendProgress();

    const std::vector<image_t> next_images =
        mapper.FindNextImages(options_->Mapper());
    if (next_images.empty()) break;
    reg_next_success = RegisterNextImage(next_images, state);

    if (mapper.SharedRegisteredImages() >= kMaxSharedRegistrations) break;
    if (reg_next_success) {
      prev_reg_next_success = true;
    } else if (prev_reg_next_success) {
      // One global refinement may give the failed candidates a chance.
      prev_reg_next_success = false;
      RunGlobalRefinementRounds(*options_, &mapper);
      reg_next_success = true;
    }
  }
}

bool IncrementalMapperController::RegisterNextImage(
    const std::vector<image_t>& candidates, LoopState* state) {
  Reconstruction& reconstruction = state->Model();
  // Candidates are tried in the order the mapper ranked them.
  for (size_t i = 0; i < candidates.size(); ++i) {
    const image_t next_image_id = candidates[i];
    const Image& next_image = reconstruction.Image(next_image_id);
    PrintHeading(
        FormatString("Registering image #%d (%d)", next_image_id,
                     static_cast<int>(reconstruction.NumRegImages() + 1)));
    std::cout << FormatString("  => Image sees %d / %d points",
                              next_image.NumVisiblePoints3D(),
                              next_image.NumObservations())
              << std::endl;

    const bool registered =
        state->mapper.RegisterNextImage(options_->Mapper(), next_image_id);
    // Counts every try, successful or not, so the debug sequence numbers tell tries apart.
    ++state->attempt;
    if (registered) {
      AfterRegistration(next_image_id, state);
      return true;
    }
    std::cout << "  => Could not register, trying another image." << std::endl;
    // For example, with min_model_size 3 and 2 registered images, failures at positions 0 to 29 go
    // on and a failure at 30 ends the round; a model of 3 or more images tries every candidate.
    if (i >= kMaxCandidatesOfSmallModel &&
        reconstruction.NumRegImages() <
            static_cast<size_t>(options_->min_model_size)) {
      break;
    }
  }
  return false;
}

bool IncrementalMapperController::FinishModel(LoopState* state) {
  IncrementalMapper& mapper = state->mapper;
  Reconstruction& reconstruction = state->Model();
  // Runs only with at least two images and when both the image count and the point count changed
  // since the last global refinement. It switches principal-point refinement on in the shared
  // options for the rest of the run.
  if (reconstruction.NumRegImages() >= 2 &&
      reconstruction.NumRegImages() != state->ba_prev_num_reg_images &&
      reconstruction.NumPoints3D() != state->ba_prev_num_points) {
    options_->ba_refine_principal_point = true;
    RunGlobalRefinementRounds(*options_, &mapper);
  }

  // The limit is capped by the images available. For example, min_model_size 3 with 2 extracted
  // images gives 2.
  const size_t min_model_size =
      std::min(static_cast<size_t>(options_->min_model_size),
               state->num_extracted_images);
  // Without multiple_models any model with at least one image is kept; with it, the model must
  // also reach the capped size.
  const bool kept = reconstruction.NumRegImages() > 0 &&
                    !(options_->multiple_models &&
                      reconstruction.NumRegImages() < min_model_size);
  if (kept) {
    mapper.EndReconstruction(/*discard=*/false);
  } else {
    DiscardModel(state);
  }
  // Fires whether the model was kept or discarded.
  InvokeCallbacks(kLastImageRegisteredCallback);

  // Needs at least two images that no model has registered yet. For example, with 10 extracted
  // images, 8 registered allows another model (9 < 10) but 9 registered does not.
  const bool another_model =
      !state->initial_reconstruction_given && options_->multiple_models &&
      reconstruction_manager_->Size() < kMaxNumModels &&
      mapper.TotalRegisteredImages() + 1 < state->num_extracted_images;
  // The last kept model has the points of all its registered images coloured.
  if (!another_model && kept) {
    for (const image_t image_id : reconstruction.RegImageIds()) {
      ColourImagePoints(colour_, image_path_, image_id, &reconstruction);
    }
  }
  return another_model;
}

void IncrementalMapperController::DiscardModel(LoopState* state) {
  // The mapper is ended before the manager deletes the model it works on.
  state->mapper.EndReconstruction(/*discard=*/true);
  reconstruction_manager_->Delete(state->reconstruction_idx);
}

void IncrementalMapperController::AfterRegistration(const image_t image_id,
                                                    LoopState* state) {
  IncrementalMapper* mapper = &state->mapper;
  const int attempt = state->attempt;
  Reconstruction& reconstruction = mapper->GetReconstruction();

  // Compared as an unsigned count: a negative limit never switches it on.
  if (options_->refine_principal_point_min_images >= 0 &&
      reconstruction.NumRegImages() >=
          static_cast<size_t>(options_->refine_principal_point_min_images)) {
    options_->ba_refine_principal_point = true;
  }

  // Debug stages 0 and 1 bracket the triangulation of the new image.
  DebugSnapshot(reconstruction, attempt, 0);
  TriangulateImageAndReport(*options_, image_id, mapper);
  DebugSnapshot(reconstruction, attempt, 1);
  RunLocalRefinementRounds(*options_, image_id, mapper);

  // First thinning pass: only counts what the selection would drop.
  const size_t num_delete =
      UnselectedPoints(options_->max_points_per_image, &reconstruction).size();
  std::cout << "nDelete:" << num_delete << std::endl;

  const size_t num_reg_images = reconstruction.NumRegImages();
  // Subtracts the points the thinning would drop, so point growth is judged on the points that
  // would survive it.
  const size_t num_points = reconstruction.NumPoints3D() - num_delete;
  const ControllerOptions& options = *options_;
  // For example, with 20 images at the last refinement and a ratio of 1.1, 22 images make a
  // refinement due; with 10000 points, 11000 would.
  if (num_reg_images >=
          options.ba_global_images_ratio *
              static_cast<double>(state->ba_prev_num_reg_images) ||
      num_reg_images >=
          state->ba_prev_num_reg_images +
              static_cast<size_t>(options.ba_global_images_freq) ||
      num_points >= options.ba_global_points_ratio *
                        static_cast<double>(state->ba_prev_num_points) ||
      num_points >= state->ba_prev_num_points +
                        static_cast<size_t>(options.ba_global_points_freq)) {
    PrintHeading("Retriangulation");
    // Tracks are merged and completed before retriangulation, so it works on the joined tracks.
    MergeAndCompleteTracks(options, mapper);
    const size_t num_retriangulated =
        mapper->Triangulator().Retriangulate(options.Triangulation());
    std::cout << "  => Retriangulated observations: " << num_retriangulated
              << std::endl;

    // Second thinning pass: the points the selection drops are deleted.
    const size_t num_points_before = reconstruction.NumPoints3D();
    for (const point3D_t point3D_id :
         UnselectedPoints(options.max_points_per_image, &reconstruction)) {
      reconstruction.DeletePoint3D(point3D_id);
    }
    std::cout << "DeletePoint3D:" << reconstruction.NumPoints3D() << "/"
              << num_points_before << std::endl;

    DebugSnapshot(reconstruction, attempt, 2);
    RunGlobalRefinementRounds(options, mapper);
    // New baselines are taken after the thinning and refinement, so the next growth test starts
    // from the reduced counts.
    state->ba_prev_num_points = reconstruction.NumPoints3D();
    state->ba_prev_num_reg_images = reconstruction.NumRegImages();
  }

  const Image& image = reconstruction.Image(image_id);
  std::cout << FormatString("  => Image sees2 %d / %d points",
                            image.NumPoints3D(), image.NumVisiblePoints3D())
            << std::endl;
  if (options.extract_colors) {
    ColourImagePoints(colour_, image_path_, image_id, &reconstruction);
  }
  DebugSnapshot(reconstruction, attempt, 3);

  // For example, with a frequency of 5 and the last snapshot at 10 images, the next one is written
  // at 15.
  if (options.snapshot_images_freq > 0 &&
      reconstruction.NumRegImages() >=
          state->snapshot_prev_num_reg_images +
              static_cast<size_t>(options.snapshot_images_freq)) {
    state->snapshot_prev_num_reg_images = reconstruction.NumRegImages();
    WriteSnapshot(reconstruction, options.snapshot_path);
  }
  InvokeCallbacks(kNextImageRegisteredCallback);
}

void IncrementalMapperController::SendProgress() const {
  if (!progress_) return;
  // The values are the image total, the model count capped at 4, then each model's registered
  // images. For example, 50 images and models with 12 and 5 images give {50, 2, 12, 5}.
  const size_t num_models =
      std::min(reconstruction_manager_->Size(), kMaxNumModels);
  std::vector<int32_t> values;
  values.push_back(static_cast<int32_t>(input_.images->size()));
  values.push_back(static_cast<int32_t>(num_models));
  for (size_t i = 0; i < num_models; ++i) {
    values.push_back(
        static_cast<int32_t>(reconstruction_manager_->Get(i).NumRegImages()));
  }
  progress_(values);
}

void IncrementalMapperController::DebugSnapshot(
    const Reconstruction& reconstruction, const int sequence,
    const int stage) const {
  // Does nothing unless a snapshot function was set.
  if (debug_snapshot_) debug_snapshot_(reconstruction, sequence, stage);
}

}  // namespace zephal
