#ifndef ZEPHAL_SFM_MAPPER_REFINEMENT_H_
#define ZEPHAL_SFM_MAPPER_REFINEMENT_H_

// The steps through which the reconstruction loop drives the incremental
// mapper, each with its console lines: triangulating a new image, the local
// and global refinement rounds, track merging and completion, the filters,
// colouring and snapshots. Options of the mapper, the triangulator and the
// bundle adjuster are built from the controller's options at each use, so a
// change of a controller field takes effect at the next step.

#include <cstddef>
#include <string>

#include "base/reconstruction.h"
#include "sfm/incremental_mapper.h"
#include "sfm/incremental_mapper_controller.h"

namespace zephal {

using ControllerOptions = IncrementalMapperController::Options;

// The global bundle-adjustment options for a model of `num_reg_images`
// registered images: below 10 images the gradient and parameter tolerances
// shrink tenfold, the function tolerance too when
// `small_model_ba_max_num_iterations` exceeds 50, and the iteration limits
// become that limit and 200 linear-solver iterations.
BundleAdjuster::Options GlobalBundleAdjustmentOptionsForModel(
    const ControllerOptions& options, size_t num_reg_images);

// The counts of one local refinement round.
struct LocalRoundCounts {
  size_t merged = 0;
  size_t completed = 0;
  size_t filtered = 0;
  size_t adjusted = 0;
};

// Up to `ba_local_max_refinements` rounds of `adjust`, the first with the
// Cauchy loss and the later ones with the trivial loss; stops once the
// changed share (merged + completed + filtered) / adjusted falls strictly
// below `ba_local_max_refinement_change`. Returns the rounds run.
int RunLocalRefinementRounds(
    const ControllerOptions& options,
    const std::function<LocalRoundCounts(const BundleAdjuster::Options&)>&
        adjust);

// The steps of the global refinement rounds.
struct GlobalRefinementSteps {
  std::function<size_t()> count_observations;
  std::function<void()> adjust;
  std::function<size_t()> merge_and_complete;
  std::function<size_t()> filter_points;
  std::function<size_t()> filter_images;
};

// Up to `ba_global_max_refinements` rounds of adjustment, track merging and
// completion and point filtering; stops once the changed share of the
// observations counted before the round falls below
// `ba_global_max_refinement_change`. Returns the images filtered at the end.
size_t RunGlobalRefinementRounds(const ControllerOptions& options,
                                 const GlobalRefinementSteps& steps);

// The steps on the mapper's model; each is fatal when the mapper holds none.
size_t TriangulateImageAndReport(const ControllerOptions& options,
                                 image_t image_id, IncrementalMapper* mapper);
void RunGlobalBundleAdjustmentAndReport(const ControllerOptions& options,
                                        IncrementalMapper* mapper);
void RunLocalRefinementRounds(const ControllerOptions& options,
                              image_t image_id, IncrementalMapper* mapper);
size_t RunGlobalRefinementRounds(const ControllerOptions& options,
                                 IncrementalMapper* mapper);
size_t MergeAndCompleteTracks(const ControllerOptions& options,
                              IncrementalMapper* mapper);
size_t FilterPointsAndReport(const ControllerOptions& options,
                             IncrementalMapper* mapper);
size_t FilterImagesAndReport(const ControllerOptions& options,
                             IncrementalMapper* mapper);

// Colours the image's points with `colour` (from its photograph when
// empty); a photograph that cannot be read leaves them as they are and
// prints a warning naming the folder.
void ColourImagePoints(
    const IncrementalMapperController::ColourFunction& colour,
    const std::string& image_path, image_t image_id,
    Reconstruction* reconstruction);

// Writes the model in the three-file text layout into a new folder of
// `snapshot_path` named by the current time in milliseconds (its low 32
// bits, ten digits).
void WriteSnapshot(const Reconstruction& reconstruction,
                   const std::string& snapshot_path);

}  // namespace zephal

#endif  // ZEPHAL_SFM_MAPPER_REFINEMENT_H_
