// zephal-example: the built-in example of scripts/run.sh, the projects of a
// folder of photographs and the summary of a run.
//
//   zephal-example render [--off-centre[=PERCENT]] FOLDER
//       renders the example's photographs into FOLDER and writes the engine
//       input file FOLDER/工程1.xml (one group, EXIF focal length) with the
//       run command's default engine parameters in FOLDER/parameters.txt;
//   zephal-example render-ring [--off-centre[=PERCENT]] FOLDER
//       renders a ring of sixteen views round the scene into FOLDER as PNG
//       files without EXIF data (a set to try the run command on);
//       both write the true cameras into FOLDER/truth/ (see check --truth),
//       and with --off-centre the principal point lies 1% of the width and
//       of the height off the picture's centre, as real lenses put it
//       (--off-centre=0.6: 0.6%; a negative percentage puts it left of and
//       above the centre);
//   zephal-example check [--ring] [--off-centre[=PERCENT]] FOLDER
//       compares the results of run 1 in FOLDER with the truth of the
//       example (or of the ring); exit 0 when every photograph is
//       registered in one model, the mean reprojection error is below 1
//       pixel, the camera centres lie within 1% of the cameras' spread of
//       the truth and the rotations within 1 degree;
//   zephal-example check --truth TRUTH FOLDER
//       scores model 0 of run 1 in FOLDER against the true camera files in
//       TRUTH (camera_truth.h), matched by photograph name (truth_check.h);
//       exit 0 when every true camera's photograph is registered, the
//       centres lie within 1% of the largest distance between two true
//       centres and the rotations within 1 degree;
//   zephal-example project [OPTIONS] PHOTOS FOLDER
//       writes FOLDER/工程1.xml for the photographs in PHOTOS (see
//       run_command_project.h for which share a camera) and the engine
//       parameters of the options, one line, to FOLDER/parameters.txt;
//   zephal-example summary FOLDER
//       the models of run 1 in FOLDER (see model_summary.h);
//   zephal-example compare FOLDER REFERENCE
//       compares model 0 of run 1 in FOLDER with the one in REFERENCE (a
//       run of the same photographs that registered them all) as the check
//       compares with the truth.

#include <QString>
#include <algorithm>
#include <boost/filesystem.hpp>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "base/reconstruction.h"
#include "base/reconstruction_io.h"
#include "engine/model_summary.h"
#include "engine/run_command_options.h"
#include "gui/core/engine_input_file.h"
#include "gui/core/left_out_photos.h"
#include "gui/core/photo_groups.h"
#include "gui/core/photo_import.h"
#include "gui/core/run_command_project.h"
#include "testing/camera_truth.h"
#include "testing/example_project.h"
#include "testing/truth_check.h"
#include "util/file_writing.h"
#include "util/string.h"

namespace zephal {
namespace {

namespace fs = boost::filesystem;
using testing::CheckModel;
using testing::ModelCheck;

constexpr int kRunNumber = 1;
constexpr double kMaxReprojectionError = 1.0;
constexpr double kMaxRelativeCentreError = 0.01;
constexpr double kMaxRotationError = 1.0;
const char kParametersFile[] = "parameters.txt";
const char kTruthFolder[] = "truth/";

std::string Folder(const std::string& path) {
  return fs::absolute(path).lexically_normal().string() + "/";
}

std::string InputFilePath(const std::string& folder) {
  return folder + "工程" + std::to_string(kRunNumber) + ".xml";
}

bool WriteInputFile(const std::string& folder,
                    const std::vector<PhotoRow>& rows) {
  const std::string path = InputFilePath(folder);
  if (!WriteEngineInputFile(QString::fromStdString(path), rows)) {
    std::cerr << "Error: could not write " << path << "\n";
    return false;
  }
  std::cout << path << "\n";
  return true;
}

bool WriteParameters(const std::string& folder,
                     const RunCommandOptions& options) {
  std::string line;
  for (const std::string& parameter : RunCommandParameters(options)) {
    line += (line.empty() ? "" : " ") + parameter;
  }
  try {
    WriteFileContents(folder + kParametersFile, line + "\n");
  } catch (const FileWriteError& error) {
    std::cerr << "Error: " << error.what() << "\n";
    return false;
  }
  return true;
}

// `offset`: the principal point's, as a fraction of the width and of the
// height (0: at the centre).
testing::SyntheticPhotoSetOptions SetOptions(const bool ring,
                                             const double offset) {
  const testing::SyntheticPhotoSetOptions options =
      ring ? testing::RingPhotoSetOptions() : testing::ExamplePhotoSetOptions();
  return offset != 0.0 ? testing::WithOffCentrePrincipalPoint(options, offset)
                       : options;
}

// The photographs of the set and their true cameras in folder/truth/.
bool RenderPhotos(const testing::SyntheticPhotoSet& set,
                  const std::string& folder, const std::string& extension) {
  fs::create_directories(folder + kTruthFolder);
  std::string error;
  if (!testing::RenderExamplePhotos(set, folder, &error, extension)) {
    std::cerr << "Error: " << error << "\n";
    return false;
  }
  try {
    testing::WriteExampleTruth(set, folder + kTruthFolder, extension);
  } catch (const FileWriteError& error) {
    std::cerr << "Error: " << error.what() << "\n";
    return false;
  }
  return true;
}

int Render(const std::string& folder, const double offset) {
  const testing::SyntheticPhotoSet set =
      testing::MakeSyntheticPhotoSet(SetOptions(/*ring=*/false, offset));
  if (!RenderPhotos(set, folder, ".jpg")) return 1;
  // One group of the photographs as the application imports them, with
  // the focal length from their EXIF tags.
  std::vector<PhotoRow> rows;
  for (size_t k = 0; k < set.views.size(); ++k) {
    const QString path = QString::fromStdString(
        folder + testing::ExamplePhotoName(static_cast<int>(k)));
    PhotoFacts facts;
    if (!ReadPhotoFacts(path, &facts)) {
      std::cerr << "Error: cannot read " << path.toStdString() << "\n";
      return 1;
    }
    PhotoRow row = NewPhotoRow(path, facts);
    row[kPhotoGroup] = GroupText(1);
    rows.push_back(row);
  }
  return WriteParameters(folder, RunCommandOptions()) &&
                 WriteInputFile(folder, rows)
             ? 0
             : 1;
}

int RenderRing(const std::string& folder, const double offset) {
  const testing::SyntheticPhotoSet set =
      testing::MakeSyntheticPhotoSet(SetOptions(/*ring=*/true, offset));
  if (!RenderPhotos(set, folder, ".png")) return 1;
  std::cout << folder << "\n";
  return 0;
}

void PrintProjectUsage(std::ostream& out) {
  out << "Usage: zephal-example project [OPTIONS] PHOTOS FOLDER\n\n"
         "Writes FOLDER/工程1.xml for the photographs in PHOTOS and the "
         "engine parameters of\nthe options to FOLDER/"
      << kParametersFile
      << ". Photographs with an EXIF focal length are grouped as the\n"
         "desktop application imports them (one camera per camera model, "
         "picture size and\nfocal length); those without one share one "
         "camera per picture size and EXIF make\nand model.\n\nOptions:\n"
      << RunCommandOptionsHelp();
}

int Project(const std::vector<std::string>& arguments) {
  RunCommandOptions options;
  std::vector<std::string> rest;
  std::string error;
  for (const std::string& argument : arguments) {
    if (argument == "--help" || argument == "-h") {
      PrintProjectUsage(std::cout);
      return 0;
    }
  }
  if (!ParseRunCommandOptions(arguments, &options, &rest, &error)) {
    std::cerr << "Error: " << error << "\n\n";
    PrintProjectUsage(std::cerr);
    return 2;
  }
  if (rest.size() != 2) {
    PrintProjectUsage(std::cerr);
    return 2;
  }
  const std::string& photos = rest[0];
  const std::string folder = Folder(rest[1]);
  QStringList paths;
  CollectPhotoFiles(QString::fromStdString(photos), &paths,
                    /*recursive=*/false);
  const RunProjectRows project =
      RunCommandPhotoRows(paths, ReadRunPhotoFacts, options.focal_length);
  // A photograph named as one but not read is left out of the project: the
  // user is told which, and why, before the count.
  for (const LeftOutPhoto& photo : project.left_out) {
    std::cerr << LeftOutPhotoRunLine(photo).toStdString() << "\n";
  }
  if (project.rows.size() < 3) {
    std::cerr << "Error: " << photos
              << " holds fewer than three readable photographs\n";
    return 1;
  }
  const std::string left_out =
      project.left_out.empty()
          ? ""
          : FormatString(" (%zu left out: see the warnings above)",
                         project.left_out.size());
  std::cerr << FormatString(
      "%zu photographs%s: %d camera(s) from EXIF focal lengths, %d camera(s) "
      "shared by the %d without one%s\n",
      project.rows.size(), left_out.c_str(), project.exif_groups,
      project.shared_groups, project.without_exif_focal,
      options.focal_length > 0 && project.without_exif_focal > 0
          ? FormatString(" (prior focal length %.2f px)", options.focal_length)
                .c_str()
          : "");
  fs::create_directories(folder);
  return WriteParameters(folder, options) &&
                 WriteInputFile(folder, project.rows)
             ? 0
             : 1;
}

bool HasModel(const std::string& folder, int model_index) {
  return fs::exists(folder +
                    FormatString("Images%d_%d.txt", kRunNumber, model_index));
}

// Model 0 of run 1 in `folder`.
void ReadFirstModel(const std::string& folder, Reconstruction* model) {
  const auto file = [&](const char* kind) {
    return folder + FormatString("%s%d_0.txt", kind, kRunNumber);
  };
  ReadText(file("Cameras"), file("Images"), file("Points3D"), model);
}

int Check(const std::string& folder, const bool ring, const double offset) {
  if (!HasModel(folder, 0)) {
    std::cout << "No model was made.\n";
    return 1;
  }
  const testing::SyntheticPhotoSet set =
      testing::MakeSyntheticPhotoSet(SetOptions(ring, offset));
  ModelCheck check;
  std::string error;
  if (!CheckModel(set.views, folder, kRunNumber, 0, &check, &error)) {
    std::cout << "Model 0: " << error << "\n";
    return 1;
  }
  const double relative_error = check.max_centre_error / check.camera_spread;
  std::printf(
      "Registered photographs: %d of %d (%zu 3D points)\n"
      "Mean reprojection error: %.3f px\n"
      "Camera-centre error against the truth (after a similarity "
      "alignment): mean %.4f, max %.4f scene units = %.2f%% of the "
      "cameras' spread\n"
      "Camera-rotation error: max %.3f degrees\n"
      "True focal length: %.2f px\n",
      check.registered, check.photographs, check.points,
      check.mean_reprojection_error, check.mean_centre_error,
      check.max_centre_error, 100.0 * relative_error, check.max_rotation_error,
      set.views[0].camera.FocalLength());
  const bool correct = check.registered == check.photographs &&
                       !HasModel(folder, 1) &&
                       check.mean_reprojection_error < kMaxReprojectionError &&
                       relative_error < kMaxRelativeCentreError &&
                       check.max_rotation_error < kMaxRotationError;
  std::cout << (correct ? "The reconstruction matches the truth.\n"
                        : "The reconstruction does NOT match the truth.\n");
  return correct ? 0 : 1;
}

int CheckTruth(const std::string& truth_folder, const std::string& folder) {
  if (!HasModel(folder, 0)) {
    std::cout << "No model was made.\n";
    return 1;
  }
  std::vector<testing::TrueCamera> truth;
  std::string error;
  if (!testing::ReadTrueCameraFolder(truth_folder, &truth, &error)) {
    std::cerr << "Error: " << error << "\n";
    return 1;
  }
  Reconstruction model;
  ReadFirstModel(folder, &model);
  testing::TruthScore score;
  if (!testing::ScoreAgainstTruth(model, truth, &score, &error)) {
    std::cout << "Model 0: " << error << "\n";
    return 1;
  }
  std::cout << testing::TruthScoreText(score);
  const bool correct = score.registered == score.photographs &&
                       score.max_centre_error < kMaxRelativeCentreError &&
                       score.max_rotation_error < kMaxRotationError;
  std::cout << (correct ? "The reconstruction matches the truth.\n"
                        : "The reconstruction does NOT match the truth.\n");
  return correct ? 0 : 1;
}

// The views of the registered images of model 0 of run 1 in `folder`, by
// image id - 1: the truth another run of the same photographs is compared
// with.
bool ReferenceViews(const std::string& folder,
                    std::vector<testing::SyntheticView>* views) {
  Reconstruction model;
  ReadFirstModel(folder, &model);
  views->clear();
  for (image_t image_id = 1; model.ExistsImage(image_id); ++image_id) {
    const Image& image = model.Image(image_id);
    testing::SyntheticView view;
    view.camera = model.Camera(image.CameraId());
    view.pose.R = image.RotationMatrix();
    view.pose.t = image.Tvec();
    views->push_back(view);
  }
  return views->size() == model.NumRegImages();
}

int Compare(const std::string& folder, const std::string& reference) {
  std::vector<testing::SyntheticView> views;
  if (!ReferenceViews(reference, &views)) {
    std::cout << "The reference does not hold every photograph from the "
                 "first on.\n";
    return 1;
  }
  ModelCheck check;
  std::string error;
  if (!CheckModel(views, folder, kRunNumber, 0, &check, &error)) {
    std::cout << "Model 0: " << error << "\n";
    return 1;
  }
  std::printf(
      "Registered photographs: %d (reference %zu)\n"
      "Camera-centre difference from the reference (after a similarity "
      "alignment): mean %.3f%%, max %.3f%% of the cameras' spread\n"
      "Camera-rotation difference: max %.3f degrees\n",
      check.registered, views.size(),
      100.0 * check.mean_centre_error / check.camera_spread,
      100.0 * check.max_centre_error / check.camera_spread,
      check.max_rotation_error);
  return 0;
}

int Summary(const std::string& folder) {
  std::vector<ModelSummary> models;
  std::string error;
  if (!SummarizeRun(InputFilePath(folder), folder, kRunNumber, &models,
                    &error)) {
    std::cout << "Error: " << error << "\n";
    return 1;
  }
  for (const ModelSummary& model : models) {
    std::cout << ModelSummaryText(model);
  }
  if (models.empty()) std::cout << "No model was made.\n";
  return models.empty() ? 1 : 0;
}

int Usage() {
  std::cerr << "Usage: zephal-example render [--off-centre[=PERCENT]] FOLDER | "
               "render-ring [--off-centre[=PERCENT]] FOLDER | check [--ring] "
               "[--off-centre[=PERCENT]] FOLDER | check --truth TRUTH FOLDER | "
               "project [OPTIONS] PHOTOS FOLDER | summary FOLDER | compare "
               "FOLDER REFERENCE\n";
  return 2;
}

// Takes `flag` out of `args`; whether it was there.
bool TakeFlag(const std::string& flag, std::vector<std::string>* args) {
  const auto found = std::find(args->begin(), args->end(), flag);
  if (found == args->end()) return false;
  args->erase(found);
  return true;
}

// Takes --off-centre (1%) or --off-centre=PERCENT out of `args`, into
// `offset` as a fraction of the side (0 without it). False when PERCENT is
// no number or puts the principal point off the picture.
bool TakeOffCentre(std::vector<std::string>* args, double* offset) {
  *offset = 0.0;
  const std::string flag = "--off-centre";
  for (auto arg = args->begin(); arg != args->end(); ++arg) {
    if (arg->compare(0, flag.size(), flag) != 0) continue;
    const std::string rest = arg->substr(flag.size());
    if (rest.empty()) {
      *offset = testing::kDefaultPrincipalPointOffset;
    } else {
      if (rest[0] != '=' || rest.size() == 1) return false;
      char* end = nullptr;
      const double percent = std::strtod(rest.c_str() + 1, &end);
      if (*end != '\0' || !std::isfinite(percent) || std::abs(percent) >= 50) {
        return false;
      }
      *offset = percent / 100.0;
    }
    args->erase(arg);
    return true;
  }
  return true;
}

// render, render-ring and check with their flags; -1 for other commands or
// arguments that fit none.
int RenderOrCheck(std::vector<std::string> args) {
  if (args.empty()) return -1;
  const std::string command = args[0];
  args.erase(args.begin());
  if (command == "check" && args.size() == 3 && args[0] == "--truth") {
    return CheckTruth(Folder(args[1]), Folder(args[2]));
  }
  if (command != "render" && command != "render-ring" && command != "check") {
    return -1;
  }
  double offset = 0.0;
  if (!TakeOffCentre(&args, &offset)) {
    std::cerr << "Error: --off-centre=PERCENT takes a percentage of the side "
                 "between -50 and 50\n";
    return 2;
  }
  const bool ring = command == "check" && TakeFlag("--ring", &args);
  // A misspelt flag is no folder to render into.
  if (args.size() != 1 || args[0].compare(0, 2, "--") == 0) return -1;
  if (command == "render") return Render(Folder(args[0]), offset);
  if (command == "render-ring") return RenderRing(Folder(args[0]), offset);
  if (command == "check") return Check(Folder(args[0]), ring, offset);
  return -1;
}

}  // namespace
}  // namespace zephal

int main(int argc, char** argv) {
  using namespace zephal;
  const std::vector<std::string> args(argv + 1, argv + argc);
  try {
    const int rendered_or_checked = RenderOrCheck(args);
    if (rendered_or_checked >= 0) return rendered_or_checked;
    if (args.size() == 2 && args[0] == "summary") {
      return Summary(Folder(args[1]));
    }
    if (args.size() == 3 && args[0] == "compare") {
      return Compare(Folder(args[1]), Folder(args[2]));
    }
    if (!args.empty() && args[0] == "project") {
      return Project(std::vector<std::string>(args.begin() + 1, args.end()));
    }
  } catch (const std::exception& e) {
    std::cerr << "Error: " << e.what() << "\n";
    return 1;
  }
  return Usage();
}
