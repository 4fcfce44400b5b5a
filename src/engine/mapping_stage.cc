#include "engine/mapping_stage.h"

#include <ceres/context.h>

#include <memory>
#include <utility>

#include "base/run_state.h"
#include "base/scene_graph.h"
#include "engine/debug_snapshot.h"
#include "engine/keypoint_colours.h"
#include "engine/mapping_options.h"
#include "engine/mapping_results.h"
#include "engine/scene_database.h"
#include "engine/status_sender.h"
#include "sfm/incremental_mapper_controller.h"
#include "sfm/run_parameters.h"

namespace zephal {

int ReconstructLoadedImages(const MappingInput& input,
                            OptionManager* option_manager,
                            KeypointColours* colours,
                            ReconstructionManager* models,
                            StatusSender* status) {
  IncrementalMapperController::Options& options = *option_manager->mapper;
  if (input.images->size() < static_cast<size_t>(options.min_model_size)) {
    return 2;
  }

  ApplyRunParameters(&options);
  options.ba_global_max_refinements = 5;

  IncrementalMapperController controller(&options, *option_manager->image_path,
                                         *option_manager->database_path, input,
                                         models);
  controller.SetProgressFunction([status](const std::vector<int32_t>& values) {
    status->SendThrottled(kStatusMapProgress,
                          static_cast<int32_t>(values.size()), values.data());
  });
  controller.SetColourFunction(
      [colours](const image_t image_id, Reconstruction* reconstruction) {
        return colours->ColourPoints(image_id, reconstruction);
      });
  controller.SetDebugSnapshotFunction([](const Reconstruction& reconstruction,
                                         const int sequence, const int stage) {
    WriteDebugSnapshot(reconstruction, static_cast<unsigned int>(sequence),
                       stage);
  });

  // A stop request reaches the loop as the bundle adjuster's VornException;
  // the run state records it on the way out.
  try {
    ReconstructWithRelaxation(
        options.Mapper(), [models] { return models->Size() > 0; },
        [&controller](const IncrementalMapper::Options& init_mapper_options) {
          controller.Reconstruct(init_mapper_options);
        });
  } catch (const VornException&) {
    user_interrupted = 1;
    throw;
  }
  return 0;
}

std::vector<int32_t> ReconstructAndExport(std::shared_ptr<StopPoll> stop_poll) {
  OptionManager option_manager;
  option_manager.AddDatabaseOptions();
  option_manager.AddImageOptions();
  option_manager.AddMapperOptions();
  option_manager.mapper->stop_poll = std::move(stop_poll);
  // One thread pool for every bundle adjustment of the run.
  option_manager.mapper->solver_context.reset(ceres::Context::Create());

  // The graph lives while the stage runs, also when a stop request ends it.
  const std::unique_ptr<SceneGraph> graph(new SceneGraph);
  active_scene_graph = graph.get();
  struct GraphRelease {
    ~GraphRelease() { active_scene_graph = nullptr; }
  } release;

  LoadSceneDatabase();

  MappingInput input;
  input.cameras = &camera_records;
  input.images = &loaded_images;
  input.scene_graph = graph.get();
  input.num_extracted_images = image_names.size();
  // Each photograph decoded at most once for the points' colours, not at
  // each registration and again at the end of each model.
  KeypointColours colours = KeypointColours::FromRunState();
  ReconstructionManager models;
  if (ReconstructLoadedImages(input, &option_manager, &colours, &models,
                              &EngineStatusSender()) != 0) {
    return {};
  }
  return ExportModels(models, project_dir, project_number);
}

}  // namespace zephal
