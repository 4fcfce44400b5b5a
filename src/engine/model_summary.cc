/*
 * Reads a run's model text files back and summarizes each one against the engine input file:
 * counts and means per model, and per camera the refined parameters beside their starting values,
 * the registered photographs of that camera, and the photographs left unregistered. SummarizeRun
 * goes through model indices from 0 while an Images file exists. It reads the input file again
 * whenever a model's first camera uses a different camera model from the one last used, and stops
 * at the first error. ModelSummaryText turns one summary into its lines of text.
 */
#include "engine/model_summary.h"

#include <algorithm>
#include <exception>
#include <set>

#include "base/reconstruction.h"
#include "base/reconstruction_io.h"
#include "engine/input_file.h"
#include "util/misc.h"
#include "util/string.h"

namespace zephal {
namespace {

std::string ModelFile(const std::string& folder, const char* kind,
                      int run_number, int index) {
  // E.g. folder "/p/", "Images", run 7, index 0 gives "/p/Images7_0.txt".
  return folder + FormatString("%s%d_%d.txt", kind, run_number, index);
}

std::string FileNameOf(const std::string& path) {
  // With no separator, find_last_of gives npos and npos + 1 wraps to 0, so the whole path is
  // returned; both slash kinds count.
  return path.substr(path.find_last_of("/\\") + 1);
}

// The model's parameter names ("f", "cx", "k1", ...) in parameter order.
std::vector<std::string> ParamNameList(const Camera& camera) {
  std::vector<std::string> names = SplitString(camera.ParamNames(), ", ");
  // Trimmed or padded with empty names to exactly one name per parameter, so indexing by parameter
  // index stays in range.
  names.resize(camera.NumParams());
  return names;
}

// "f 1201.34" or "fx 1201.34, fy 1198.20": the entries at `indices`.
std::string Entries(const Camera& camera, const std::vector<size_t>& indices,
                    const char* format) {
  const std::vector<std::string> names = ParamNameList(camera);
  std::string text;
  for (const size_t index : indices) {
    if (!text.empty()) text += ", ";
    text += names[index] + " " + FormatString(format, camera.Params()[index]);
  }
  // "none" when there are no indices, e.g. the distortion of a camera model without extra
  // parameters.
  return text.empty() ? "none" : text;
}

bool SummarizeModel(const EngineInput& input, const Reconstruction& model,
                    ModelSummary* summary, std::string* error) {
  summary->registered = model.NumRegImages();
  // All photographs of the input count here, registered or not.
  summary->given = input.photo_paths.size();
  summary->points = model.NumPoints3D();
  summary->mean_track_length = model.MeanTrackLength();
  summary->mean_reprojection_error = model.MeanReprojectionError();

  std::vector<camera_t> camera_ids;
  for (const auto& entry : model.Cameras()) camera_ids.push_back(entry.first);
  // Sorted ids make the cameras appear in increasing id order.
  std::sort(camera_ids.begin(), camera_ids.end());
  const std::vector<image_t>& registered = model.RegImageIds();
  for (const camera_t camera_id : camera_ids) {
    const auto prior = input.cameras.find(camera_id);
    // Every camera of the model must be in the input file; on failure the summary stays partly
    // filled.
    if (prior == input.cameras.end()) {
      *error = "camera " + std::to_string(camera_id) +
               " is not in the engine input file";
      return false;
    }
    CameraSummary camera;
    camera.refined = model.Camera(camera_id);
    camera.prior = prior->second;
    // Only registered images of this camera count.
    camera.photographs = static_cast<size_t>(std::count_if(
        registered.begin(), registered.end(), [&](const image_t image_id) {
          return model.Image(image_id).CameraId() == camera_id;
        }));
    summary->cameras.push_back(camera);
  }

  // Image id k + 1 is photograph k of the input file.
  const std::set<image_t> held(registered.begin(), registered.end());
  for (size_t k = 0; k < input.photo_paths.size(); ++k) {
    // E.g. three photographs with images 1 and 3 registered: photograph 1 (image id 2) is listed,
    // by file name only.
    if (held.count(static_cast<image_t>(k + 1)) == 0) {
      summary->unregistered.push_back(FileNameOf(input.photo_paths[k]));
    }
  }
  return true;
}

std::string CameraText(const CameraSummary& camera) {
  const Camera& refined = camera.refined;
  const Camera& prior = camera.prior;
  std::string text = FormatString(
      "  Camera %u: %s %zu x %zu, %zu photographs\n",
      static_cast<unsigned>(refined.CameraId()), refined.ModelName().c_str(),
      refined.Width(), refined.Height(), camera.photographs);
  text += "    focal length     " +
          Entries(refined, refined.FocalParamIndices(), "%.2f") + " px (" +
          (prior.HasPriorFocalLength() ? "prior " : "no prior; started at ") +
          Entries(prior, prior.FocalParamIndices(), "%.2f") + " px)\n";
  text += "    principal point  " +
          Entries(refined, refined.PrincipalPointParamIndices(), "%.2f") +
          " (started at " +
          Entries(prior, prior.PrincipalPointParamIndices(), "%.2f") + ")\n";
  text += "    distortion       " +
          Entries(refined, refined.ExtraParamIndices(), "%.5f") +
          " (started at " + Entries(prior, prior.ExtraParamIndices(), "%g") +
          ")\n";
  return text;
}

}  // namespace

bool SummarizeRun(const std::string& input_file, const std::string& folder,
                  const int run_number, std::vector<ModelSummary>* models,
                  std::string* error) {
  // On a later failure, the models summarized before it stay in the list.
  models->clear();
  // Read again below when a model's camera model (which the engine gives
  // every camera of a run) is another.
  EngineInput input;
  int input_model_id = RadialCameraModel::kModelId;
  if (!ReadEngineInputFile(input_file, input_model_id, &input, error)) {
    return false;
  }
  // Indices must be consecutive: a missing Images file ends the walk, even if later ones exist.
  for (int index = 0;
       FileExists(ModelFile(folder, "Images", run_number, index)); ++index) {
    Reconstruction model;
    try {
      ReadText(ModelFile(folder, "Cameras", run_number, index),
               ModelFile(folder, "Images", run_number, index),
               ModelFile(folder, "Points3D", run_number, index), &model);
    } catch (const std::exception& e) {
      *error = e.what();
      return false;
    }
    // Only the first camera is looked at, since the engine gives every camera of a run the same
    // model; consecutive models with the same model reuse the input already read.
    if (!model.Cameras().empty() &&
        model.Cameras().begin()->second.ModelId() != input_model_id) {
      input_model_id = model.Cameras().begin()->second.ModelId();
      if (!ReadEngineInputFile(input_file, input_model_id, &input, error)) {
        return false;
      }
    }
    ModelSummary summary;
    summary.index = index;
    if (!SummarizeModel(input, model, &summary, error)) {
      *error = FormatString("model %d: ", index) + *error;
      return false;
    }
    models->push_back(summary);
  }
  return true;
}

std::string ModelSummaryText(const ModelSummary& model) {
  std::string text = FormatString(
      "Model %d: %zu of %zu photographs registered, %zu 3D points, mean "
      "track length %.2f, mean reprojection error %.3f px\n",
      model.index, model.registered, model.given, model.points,
      model.mean_track_length, model.mean_reprojection_error);
  for (const CameraSummary& camera : model.cameras) text += CameraText(camera);
  const std::string left_out = JoinStrings(model.unregistered, ", ");
  // An empty list prints "none", as Entries does for missing parameters.
  text += "  Not registered: " + (left_out.empty() ? "none" : left_out) + "\n";
  return text;
}

}  // namespace zephal
