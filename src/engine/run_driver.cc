#include "engine/run_driver.h"

#include <glog/logging.h>

#include <algorithm>
#include <exception>
#include <iostream>
#include <memory>

#include "base/camera_models.h"
#include "base/reconstruction_io.h"
#include "base/run_state.h"
#include "engine/command_line.h"
#include "engine/engine_output_lines.h"
#include "engine/engine_tokens.h"
#include "engine/input_file.h"
#include "engine/project_folder_lock.h"
#include "engine/result_names.h"
#include "engine/status_protocol.h"
#include "sfm/run_parameters.h"
#include "util/file_writing.h"
#include "util/stderr_logging.h"
#include "util/string.h"

namespace zephal {
namespace {

constexpr int kMaxReportedModels = 4;

void StartLogging(const std::string& program_name) {
  // The logging library keeps the pointer for the life of the process.
  static const std::string* const name = new std::string(program_name);
  StartLoggingToStandardError(name->c_str());
}

std::string DescribeStage(int stage) {
  switch (stage) {
    case kStageFlannExhaustive:
      return "feature extraction, kd-tree matching with every earlier image";
    case kStageFlannSequential:
      return "feature extraction, kd-tree matching within the sequential "
             "window";
    case kStageCascadeExhaustive:
      return "feature extraction, cascade-hashing matching with every "
             "earlier image";
    case kStageCascadeSequential:
      return "feature extraction, cascade-hashing matching within the "
             "sequential window";
    default:
      return "features and matches of the earlier run";
  }
}

// What the run read, so a person (or a test) sees the engine's view of the
// input before the stages start.
void PrintRunSummary(int requested_stage, int stage, const std::string& model,
                     std::ostream& out) {
  out << kEngineWorkStartPrefix << project_xml_path << "\n"
      << "Project folder: " << project_dir << "\n"
      << "Cameras: " << camera_records.size() << " (" << model << ")\n";
  for (const auto& entry : camera_records) {
    const Camera& camera = entry.second;
    out << "  Camera " << camera.CameraId() << ": " << camera.ModelName() << " "
        << camera.Width() << " x " << camera.Height() << ", focal length "
        << camera.InitialFocalLength()
        << (camera.HasPriorFocalLength() ? ", prior" : ", no prior") << "\n";
  }
  out << "Photographs: " << photo_records.size() << "\n";
  for (size_t i = 0; i < photo_records.size(); ++i) {
    out << "  Photograph " << i << ": camera " << photo_records[i].camera_id
        << ", " << photo_records[i].width << " x " << photo_records[i].height
        << ", " << photo_paths[i] << "\n";
  }
  out << "Stage " << stage;
  if (stage != requested_stage) {
    out << " (asked " << requested_stage << "; small photographs)";
  }
  out << ": " << DescribeStage(stage) << "\n" << std::flush;
}

// The engine writes every result into the project folder: one that takes no
// new file would lose all the work of the run at its end.
bool CheckProjectFolderTakesFiles(StatusSender* sender) {
  std::string reason;
  if (FolderAcceptsNewFiles(project_dir, &reason)) {
    return true;
  }
  std::cerr << kEngineErrorPrefix
            << "cannot create files in the project folder \"" << project_dir
            << "\" (" << reason
            << "); the engine writes its results there. Make the folder "
               "writable or move the project to a folder that is."
            << std::endl;
  sender->Send(kStatusSparseFinished, {kResultFailed, 0});
  return false;
}

// One engine per project folder: a second one would write the same files.
// Holds the folder in `lock` for the rest of the run; false (after the
// failure record) when another engine holds it or the lock file cannot be
// opened. A file system without locks only costs the check.
bool LockProjectFolder(StatusSender* sender,
                       std::unique_ptr<ProjectFolderLock>* lock) {
  std::string reason;
  switch (ProjectFolderLock::TryAcquire(project_dir, lock, &reason)) {
    case ProjectFolderLock::Result::kLocked:
      return true;
    case ProjectFolderLock::Result::kNoLocking:
      std::cerr << "WARNING: " << reason
                << ". Another engine on the project folder would go "
                   "unnoticed."
                << std::endl;
      return true;
    case ProjectFolderLock::Result::kHeldElsewhere:
      std::cerr << kEngineErrorPrefix
                << "another engine is running on the project folder \""
                << project_dir
                << "\"; this run would write over its files. Wait for it to "
                   "end (or stop it) and start this run again."
                << std::endl;
      break;
    case ProjectFolderLock::Result::kNoLockFile:
      std::cerr << kEngineErrorPrefix << reason
                << ". The engine locks that file to keep a second engine off "
                   "the project folder while it runs."
                << std::endl;
      break;
  }
  sender->Send(kStatusSparseFinished, {kResultFailed, 0});
  return false;
}

// The run writes its results at the end of its work: a name among them that
// cannot take a file (a FIFO, a folder, another user's link or file in a
// folder everyone may write, a file the run may not write) would fail it
// then, or, for a FIFO, hold it for good.
bool CheckResultNames(int stage, StatusSender* sender) {
  const bool extracts =
      stage >= kStageFlannExhaustive && stage <= kStageCascadeSequential;
  std::string path;
  std::string reason;
  if (ResultFilesCanBeWritten(
          ResultFilesOfRun(project_dir, project_number, extracts), &path,
          &reason)) {
    return true;
  }
  std::cerr << kEngineErrorPrefix << "the result file \"" << path
            << "\" cannot be written: " << reason
            << "; the run would fail at its end. Remove what is in its "
               "place (or ask its owner to) and start the run again."
            << std::endl;
  sender->Send(kStatusSparseFinished, {kResultFailed, 0});
  return false;
}

// How many of the photographs of the input file gave features (or were
// reloaded with them), for the end of the console output; those a stop
// kept the extraction from are not counted as giving none.
void PrintPhotographsUsed(std::ostream& out) {
  const size_t listed = photo_paths.size();
  const size_t used = std::min(image_records.size(), listed);
  const size_t not_reached = std::min(photos_not_reached, listed - used);
  const size_t without_features = listed - used - not_reached;
  out << kEnginePhotographsUsedPrefix << used << " of the " << listed
      << " listed";
  if (without_features > 0) {
    out << "; " << without_features
        << " gave no features (see the warnings above)";
  }
  if (not_reached > 0) {
    out << "; " << not_reached << " not reached (the run was stopped)";
  }
  out << "." << std::endl;
}

// Steps 10 to 12 of a run: the stages, code 14 and the mapping stage; the
// registered images of each model written.
std::vector<int32_t> RunStages(int stage, const EngineStages& stages,
                               StatusSender* sender) {
  if (stage >= kStageFlannExhaustive && stage <= kStageCascadeSequential) {
    const int use_kd_tree = stage <= kStageFlannSequential ? 1 : 0;
    const int all_earlier_images =
        (stage == kStageFlannExhaustive || stage == kStageCascadeExhaustive)
            ? 1
            : 0;
    stages.extract();
    stages.match(use_kd_tree, all_earlier_images);
    stages.export_matches();
    sender->Send(kStatusFeaturesDone, {1, 0});
  } else {
    stages.load_previous_results();
    // A reload of 4 or more goes straight on to mapping, as the application
    // expects of a re-run; a negative stage reports its features as done.
    if (stage < 0) {
      sender->Send(kStatusFeaturesDone, {1, 0});
    }
  }
  return stages.reconstruct_and_export();
}

// {2, n + 2, registered images of each of the first n <= 4 models}.
int SendFinishedRecord(const std::vector<int32_t>& registered_image_counts,
                       StatusSender* sender) {
  const int models = std::min(static_cast<int>(registered_image_counts.size()),
                              kMaxReportedModels);
  int32_t values[2 + kMaxReportedModels] = {kResultSucceeded, models + 2};
  std::copy(registered_image_counts.begin(),
            registered_image_counts.begin() + models, values + 2);
  return sender->Send(kStatusSparseFinished, models + 2, values);
}

}  // namespace

int StageAfterSmallImageRule(int stage,
                             const std::map<camera_t, Camera>& cameras) {
  if (cameras.empty() ||
      (stage != kStageCascadeExhaustive && stage != kStageCascadeSequential)) {
    return stage;
  }
  // 128 bits: a sum of pixel counts from outside must not wrap.
  unsigned __int128 total_area = 0;
  for (const auto& entry : cameras) {
    total_area += static_cast<unsigned __int128>(entry.second.Width()) *
                  entry.second.Height();
  }
  const unsigned __int128 mean_area = total_area / cameras.size();
  if (mean_area < static_cast<unsigned __int128>(kSmallImageArea)) {
    return stage - 2;
  }
  return stage;
}

int RunEngine(const std::vector<std::string>& tokens,
              const EngineStages& stages, StatusSender* sender,
              const std::string& queue_error) {
  const std::string program_name = tokens.empty() ? "Tavrin" : tokens[0];
  if (tokens.size() != static_cast<size_t>(kEngineTokenCount)) {
    std::cerr << "Expected " << kEngineTokenCount << " tokens, got "
              << tokens.size() << ".\n"
              << EngineUsage(program_name);
    return 1;
  }
  if (!queue_error.empty()) {
    std::cerr << kEngineErrorPrefix << queue_error
              << "\nThe engine reports over the status queues \""
              << kStatusQueueName << "\" and \"" << kStopQueueName
              << "\", which its caller creates; start it through tavrin-run "
                 "or the desktop application.\n";
    return 3;
  }
  StartLogging(program_name);

  const std::string model_name =
      CameraModelNameOfCode(tokens[kEngineCameraModelToken]);

  project_xml_path = tokens[1];
  if (!ProjectFolderOf(project_xml_path, &project_dir)) {
    std::cerr << kEngineErrorPrefix << "the input file \"" << project_xml_path
              << "\" has no folder part; give its path with a '/'.\n";
    return 2;
  }
  // The photographs usually lie in the project folder, and the result
  // files name them by their paths.
  const std::string folder_fault = ImageNameFault(project_dir);
  if (!folder_fault.empty()) {
    std::cerr << kEngineErrorPrefix << "the path of the project folder \""
              << OneLineText(project_dir) << "\" " << folder_fault
              << ", which the result files cannot hold in the names of the "
                 "photographs; rename the folder.\n";
    return 3;
  }

  EngineInput input;
  std::string error;
  if (!ReadEngineInputFile(project_xml_path, CameraModelIdFromName(model_name),
                           &input, &error)) {
    std::cerr << kEngineErrorPrefix << error << "\n";
    return 3;
  }
  camera_records = std::move(input.cameras);
  photo_paths = std::move(input.photo_paths);
  photo_records = std::move(input.photo_records);

  if (!CheckProjectFolderTakesFiles(sender)) {
    return 3;
  }
  std::unique_ptr<ProjectFolderLock> folder_lock;
  if (!LockProjectFolder(sender, &folder_lock)) {
    return 3;
  }

  const int requested_stage = StoreRunParameters(tokens, std::cerr);
  const int stage = StageAfterSmallImageRule(requested_stage, camera_records);
  if (!CheckResultNames(stage, sender)) {
    return 3;
  }
  PrintRunSummary(requested_stage, stage, model_name, std::cout);

  std::vector<int32_t> registered_image_counts;
  try {
    registered_image_counts = RunStages(stage, stages, sender);
  } catch (const VornException&) {
    std::cout << kEngineStopLine << std::endl;
    PrintPhotographsUsed(std::cout);
    sender->Send(kStatusSparseFinished, {kResultCancelled, 0});
    return 1;
  } catch (const std::exception& e) {
    std::cerr << kEngineErrorPrefix << e.what() << "\n"
              << kEngineRunFailedLine << std::endl;
    sender->Send(kStatusSparseFinished, {kResultFailed, 0});
    return 2;
  } catch (...) {
    std::cerr << kEngineErrorPrefix << "unknown exception\n"
              << kEngineRunFailedLine << std::endl;
    sender->Send(kStatusSparseFinished, {kResultFailed, 0});
    return 2;
  }
  PrintPhotographsUsed(std::cout);
  return SendFinishedRecord(registered_image_counts, sender) == 1 ? 0 : 3;
}

}  // namespace zephal
