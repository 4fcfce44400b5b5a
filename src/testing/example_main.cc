// zephal-example: the built-in example of scripts/run.sh and the projects of
// a folder of photographs.
//
//   zephal-example render FOLDER
//       renders the example's photographs into FOLDER and writes the engine
//       input file FOLDER/工程1.xml (one group, EXIF focal length);
//   zephal-example check FOLDER
//       compares the results of run 1 in FOLDER with the example's truth;
//       exit 0 when every photograph is registered in one model, the mean
//       reprojection error is below 1 pixel, the camera centres lie
//       within 1% of the cameras' spread of the truth and the rotations
//       within 1 degree;
//   zephal-example project PHOTOS FOLDER
//       writes FOLDER/工程1.xml for the photographs in PHOTOS as the
//       application imports them: one group per camera model and picture
//       size, focal length from EXIF where present;
//   zephal-example summary FOLDER
//       the registered photographs and mean reprojection error of each model
//       of run 1 in FOLDER.

#include <QString>
#include <algorithm>
#include <boost/filesystem.hpp>
#include <cstdio>
#include <exception>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "base/reconstruction.h"
#include "base/reconstruction_io.h"
#include "gui/core/engine_input_file.h"
#include "gui/core/photo_groups.h"
#include "gui/core/photo_import.h"
#include "testing/example_project.h"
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

int Render(const std::string& folder) {
  fs::create_directories(folder);
  const testing::SyntheticPhotoSet set =
      testing::MakeSyntheticPhotoSet(testing::ExamplePhotoSetOptions());
  std::string error;
  if (!testing::RenderExamplePhotos(set, folder, &error)) {
    std::cerr << "Error: " << error << "\n";
    return 1;
  }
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
  return WriteInputFile(folder, rows) ? 0 : 1;
}

int Project(const std::string& photos, const std::string& folder) {
  // As the application's import: one group per camera model, picture size
  // and focal length; a photograph without an EXIF focal length stays
  // ungrouped and gets a camera of its own.
  QStringList paths;
  CollectPhotoFiles(QString::fromStdString(photos), &paths,
                    /*recursive=*/false);
  std::vector<PhotoRow> rows;
  std::map<int, GroupCamera> groups;
  ImportPhotoRows(paths, ReadPhotoFacts, &rows, &groups);
  if (rows.size() < 3) {
    std::cerr << "Error: " << photos
              << " holds fewer than three readable photographs\n";
    return 1;
  }
  std::cerr << rows.size() << " photographs, " << groups.size()
            << (groups.size() == 1 ? " group\n" : " groups\n");
  fs::create_directories(folder);
  return WriteInputFile(folder, rows) ? 0 : 1;
}

bool HasModel(const std::string& folder, int model_index) {
  return fs::exists(folder +
                    FormatString("Images%d_%d.txt", kRunNumber, model_index));
}

int Check(const std::string& folder) {
  if (!HasModel(folder, 0)) {
    std::cout << "No model was made.\n";
    return 1;
  }
  const testing::SyntheticPhotoSet set =
      testing::MakeSyntheticPhotoSet(testing::ExamplePhotoSetOptions());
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
      "Camera-rotation error: max %.3f degrees\n",
      check.registered, check.photographs, check.points,
      check.mean_reprojection_error, check.mean_centre_error,
      check.max_centre_error, 100.0 * relative_error, check.max_rotation_error);
  const bool correct = check.registered == check.photographs &&
                       !HasModel(folder, 1) &&
                       check.mean_reprojection_error < kMaxReprojectionError &&
                       relative_error < kMaxRelativeCentreError &&
                       check.max_rotation_error < kMaxRotationError;
  std::cout << (correct ? "The reconstruction matches the truth.\n"
                        : "The reconstruction does NOT match the truth.\n");
  return correct ? 0 : 1;
}

int Summary(const std::string& folder) {
  int models = 0;
  for (; HasModel(folder, models); ++models) {
    Reconstruction model;
    const auto file = [&](const char* kind) {
      return folder + FormatString("%s%d_%d.txt", kind, kRunNumber, models);
    };
    try {
      ReadText(file("Cameras"), file("Images"), file("Points3D"), &model);
    } catch (const std::exception& e) {
      std::cout << "Model " << models << ": " << e.what() << "\n";
      return 1;
    }
    std::printf(
        "Model %d: %zu registered photographs, %zu 3D points, mean "
        "reprojection error %.3f px\n",
        models, model.NumRegImages(), model.NumPoints3D(),
        model.MeanReprojectionError());
  }
  if (models == 0) std::cout << "No model was made.\n";
  return models > 0 ? 0 : 1;
}

int Usage() {
  std::cerr << "Usage: zephal-example render FOLDER | check FOLDER | "
               "project PHOTOS FOLDER | summary FOLDER\n";
  return 2;
}

}  // namespace
}  // namespace zephal

int main(int argc, char** argv) {
  using namespace zephal;
  const std::vector<std::string> args(argv + 1, argv + argc);
  try {
    if (args.size() == 2 && args[0] == "render") return Render(Folder(args[1]));
    if (args.size() == 2 && args[0] == "check") return Check(Folder(args[1]));
    if (args.size() == 2 && args[0] == "summary") {
      return Summary(Folder(args[1]));
    }
    if (args.size() == 3 && args[0] == "project") {
      return Project(args[1], Folder(args[2]));
    }
  } catch (const std::exception& e) {
    std::cerr << "Error: " << e.what() << "\n";
    return 1;
  }
  return Usage();
}
