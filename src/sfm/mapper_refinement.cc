/*
 * Drives the incremental mapper's refinement steps and prints one console line for each count.
 * Each step rebuilds its mapper, triangulator or bundle-adjustment options from the controller
 * options at the moment of the call. The two round loops take their work as callbacks, through a
 * LocalRoundCounts result or a GlobalRefinementSteps bundle. The overloads that take a mapper fill
 * those callbacks with the other functions here. The global rounds chain adjustment, track merging
 * and completion, and point filtering, and image filtering runs once after the last round.
 */
#include "sfm/mapper_refinement.h"

#include <glog/logging.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <iostream>

#include "base/join_path.h"
#include "base/reconstruction_export.h"
#include "base/reconstruction_io.h"
#include "util/misc.h"

namespace zephal {
namespace {

// "%.6f" as the change lines show it.
std::string Fixed6(const double value) {
  char text[64];
  // Six decimals, so a share of 1/1000 prints as 0.001000 and a share under half a millionth
  // prints as 0.000000.
  std::snprintf(text, sizeof(text), "%.6f", value);
  return text;
}

}  // namespace

BundleAdjuster::Options GlobalBundleAdjustmentOptionsForModel(
    const ControllerOptions& options, const size_t num_reg_images) {
  BundleAdjuster::Options ba_options =
      IncrementalMapperController::GlobalBundleAdjustmentOptions(options);
  // Nine registered images still tighten the tolerances; from ten on, the global options are
  // returned unchanged.
  if (num_reg_images < 10) {
    ceres::Solver::Options& solver = ba_options.solver_options;
    // Strictly above 50: a limit of 50 keeps the function tolerance, while 51 shrinks it, for
    // example from 1e-6 to 1e-7.
    if (options.small_model_ba_max_num_iterations > 50) {
      solver.function_tolerance /= 10;
    }
    solver.gradient_tolerance /= 10;
    solver.parameter_tolerance /= 10;
    // The small-model limit replaces the global iteration count whether it is larger or smaller.
    solver.max_num_iterations = options.small_model_ba_max_num_iterations;
    solver.max_linear_solver_iterations = 200;
  }
  return ba_options;
}

int RunLocalRefinementRounds(
    const ControllerOptions& options,
    const std::function<LocalRoundCounts(const BundleAdjuster::Options&)>&
        adjust) {
  BundleAdjuster::Options ba_options =
      IncrementalMapperController::LocalBundleAdjustmentOptions(options);
  int rounds = 0;
  for (int i = 0; i < options.ba_local_max_refinements; ++i) {
    // Counted before the call, so the round that meets the threshold is included in the result.
    ++rounds;
    const LocalRoundCounts counts = adjust(ba_options);
    std::cout << "  => Merged observations: " << counts.merged << std::endl;
    std::cout << "  => Completed observations: " << counts.completed
              << std::endl;
    std::cout << "  => Filtered observations: " << counts.filtered << std::endl;
    // No adjusted observation gives an infinite or undefined share, which
    // never ends the rounds.
    const double changed =
        static_cast<double>(counts.merged + counts.completed +
                            counts.filtered) /
        static_cast<double>(counts.adjusted);
    std::cout << "  => Changed observations: " << Fixed6(changed) << std::endl;
    // Strictly below: a share exactly equal to the threshold runs another round, up to
    // ba_local_max_refinements.
    if (changed < options.ba_local_max_refinement_change) break;
    // Only the first round uses the robust loss.
    ba_options.loss_function_type = kTrivialLoss;
  }
  return rounds;
}

size_t RunGlobalRefinementRounds(const ControllerOptions& options,
                                 const GlobalRefinementSteps& steps) {
  for (int i = 0; i < options.ba_global_max_refinements; ++i) {
    // Counted before the adjustment, so the share compares this round's changes with the
    // observations the round started with. No observations gives an infinite or undefined share,
    // which never ends the rounds early.
    const size_t num_observations = steps.count_observations();
    steps.adjust();
    const size_t num_changed =
        steps.merge_and_complete() + steps.filter_points();
    const double changed = static_cast<double>(num_changed) /
                           static_cast<double>(num_observations);
    std::cout << "  => Changed observations: " << Fixed6(changed) << " "
              << num_observations << std::endl;
    if (changed < options.ba_global_max_refinement_change) break;
  }
  // Image filtering runs once, after the last round, whichever way the loop ended.
  return steps.filter_images();
}

size_t TriangulateImageAndReport(const ControllerOptions& options,
                                 const image_t image_id,
                                 IncrementalMapper* mapper) {
  const Image& image = mapper->GetReconstruction().Image(image_id);
  // Read before triangulating, so this counts only the points the image already sees.
  std::cout << "  => Continued observations: " << image.NumPoints3D()
            << std::endl;
  const size_t num_tris = mapper->Triangulator().TriangulateImage(
      options.Triangulation(), image_id);
  std::cout << "  => Added observations: " << num_tris << std::endl;
  return num_tris;
}

void RunGlobalBundleAdjustmentAndReport(const ControllerOptions& options,
                                        IncrementalMapper* mapper) {
  // Built from the registered-image count at each call, so the small-model tightening stops once
  // the model reaches ten images.
  const BundleAdjuster::Options ba_options =
      GlobalBundleAdjustmentOptionsForModel(
          options, mapper->GetReconstruction().NumRegImages());
  PrintHeading("Global bundle adjustment");
  // A failed adjustment is not reported; the filters that follow go on.
  mapper->RunGlobalBundleAdjustment(options.Mapper(), ba_options);
}

void RunLocalRefinementRounds(const ControllerOptions& options,
                              const image_t image_id,
                              IncrementalMapper* mapper) {
  IncrementalTriangulator& triangulator = mapper->Triangulator();
  RunLocalRefinementRounds(
      options, [&](const BundleAdjuster::Options& ba_options) {
        // Each round reads the modified-point set afresh from the triangulator.
        const IncrementalMapper::LocalRefinementReport report =
            mapper->RunLocalBundleAdjustment(options.Mapper(), ba_options,
                                             options.Triangulation(), image_id,
                                             triangulator.ModifiedPoints3D());
        LocalRoundCounts counts;
        counts.merged = report.merged_observations;
        counts.completed = report.completed_observations;
        counts.filtered = report.filtered_observations;
        counts.adjusted = report.adjusted_observations;
        return counts;
      });
  // Emptied only after all rounds, so every round works on the points modified since the last
  // clear. The round count returned by the loop is not used.
  triangulator.ClearModifiedPoints3D();
}

size_t RunGlobalRefinementRounds(const ControllerOptions& options,
                                 IncrementalMapper* mapper) {
  // The lambdas hold a reference to options, which stays alive because the steps are used only
  // inside the call below.
  GlobalRefinementSteps steps;
  steps.count_observations = [mapper] {
    return mapper->GetReconstruction().CountObservations();
  };
  steps.adjust = [&options, mapper] {
    RunGlobalBundleAdjustmentAndReport(options, mapper);
  };
  steps.merge_and_complete = [&options, mapper] {
    return MergeAndCompleteTracks(options, mapper);
  };
  steps.filter_points = [&options, mapper] {
    return FilterPointsAndReport(options, mapper);
  };
  steps.filter_images = [&options, mapper] {
    return FilterImagesAndReport(options, mapper);
  };
  return RunGlobalRefinementRounds(options, steps);
}

size_t MergeAndCompleteTracks(const ControllerOptions& options,
                              IncrementalMapper* mapper) {
  const IncrementalTriangulator::Options tri_options = options.Triangulation();
  IncrementalTriangulator& triangulator = mapper->Triangulator();
  // Completion runs first and is counted even when merging is off.
  const size_t num_completed = triangulator.CompleteAllTracks(tri_options);
  std::cout << "  => Completed observations: " << num_completed << std::endl;
  size_t num_merged = 0;
  // With merging off, the merged count stays 0 and is still printed.
  if (options.merge_all_tracks) {
    num_merged = triangulator.MergeAllTracks(tri_options);
  }
  std::cout << "  => Merged observations: " << num_merged << std::endl;
  return num_completed + num_merged;
}

size_t FilterPointsAndReport(const ControllerOptions& options,
                             IncrementalMapper* mapper) {
  const size_t num_filtered = mapper->FilterPoints(options.Mapper());
  std::cout << "  => Filtered observations: " << num_filtered << std::endl;
  return num_filtered;
}

size_t FilterImagesAndReport(const ControllerOptions& options,
                             IncrementalMapper* mapper) {
  const size_t num_filtered = mapper->FilterImages(options.Mapper());
  std::cout << "  => Filtered images: " << num_filtered << std::endl;
  return num_filtered;
}

void ColourImagePoints(
    const IncrementalMapperController::ColourFunction& colour,
    const std::string& image_path, const image_t image_id,
    Reconstruction* reconstruction) {
  // An empty colour function falls back to reading the image's own photograph.
  const bool coloured = colour
                            ? colour(image_id, reconstruction)
                            : ColourPointsFromImage(image_id, reconstruction);
  if (!coloured) {
    // The warning shows image_path exactly as given, next to the image's name.
    std::cout << "WARNING: Could not read image "
              << reconstruction->Image(image_id).Name() << " at path "
              << image_path << "." << std::endl;
  }
}

void WriteSnapshot(const Reconstruction& reconstruction,
                   const std::string& snapshot_path) {
  PrintHeading("Creating snapshot");
  const int64_t milliseconds =
      std::chrono::duration_cast<std::chrono::milliseconds>(
          std::chrono::system_clock::now().time_since_epoch())
          .count();
  char name[16];
  // The low 32 bits are read as a signed number and zero-padded to at least ten characters, so
  // 1234 gives the folder 0000001234. Names recur every 2^32 milliseconds.
  std::snprintf(name, sizeof(name), "%010d",
                static_cast<int32_t>(static_cast<uint32_t>(milliseconds)));
  const std::string path = JoinPath(snapshot_path, name);
  CreateDirectoryIfMissing(path);
  std::cout << "  => Writing to " << path << std::endl;
  // The folder is created first, so the text files are written into it.
  WriteText(reconstruction, path);
}

}  // namespace zephal
