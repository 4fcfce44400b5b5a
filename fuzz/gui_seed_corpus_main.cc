// Writes the seed corpus of the desktop application's fuzz targets with the
// application's own writers: a project file whose reconstructions ran
// through the AT and dense step updates, Config.txt with recent projects,
// and bounding boxes as a finished run leaves them.
//
// Usage: zephal_fuzz_gui_seeds CORPUS_FOLDER

#include <QString>
#include <boost/filesystem.hpp>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "gui/core/bounding_boxes.h"
#include "gui/core/config_file.h"
#include "gui/core/project_file.h"
#include "gui/core/step_items.h"
#include "seed_files.h"

namespace zephal {
namespace {

namespace fs = boost::filesystem;
using fuzz::FileContents;
using fuzz::WriteSeed;

// Reconstruction 1 finished its AT run and a dense run; 2 failed its bundle
// adjustment; 4 was cancelled during feature extraction.
std::vector<ProjectTreeEntry> ProjectTree() {
  SfmStepSettings sfm;
  sfm.pairing = 1;
  sfm.window = 2;
  sfm.camera_model = 2;
  MvsStepSettings mvs;
  mvs.format = 3;
  std::vector<ProjectTreeEntry> tree(4);
  tree[1].number = 1;
  UpdateSfmSteps(sfm, 0, 0, 0, &tree[1].steps);
  UpdateSfmSteps(sfm, 2, 0, 0, &tree[1].steps);
  UpdateSfmSteps(sfm, 3, 2, kStepDone, &tree[1].steps);
  UpdateMvsSteps(mvs, 0, 0, 0, &tree[1].steps);
  UpdateMvsSteps(mvs, 2, 0, 0, &tree[1].steps);
  UpdateMvsSteps(mvs, 3, 0, kStepDone, &tree[1].steps);
  tree[2].number = 2;
  UpdateSfmSteps(sfm, 0, 0, 0, &tree[2].steps);
  UpdateSfmSteps(sfm, 2, 0, 0, &tree[2].steps);
  UpdateSfmSteps(sfm, 3, 0, kStepFailed, &tree[2].steps);
  tree[3].number = 4;
  UpdateSfmSteps(SfmStepSettings(), 0, 0, 0, &tree[3].steps);
  UpdateSfmSteps(SfmStepSettings(), 4, 0, 0, &tree[3].steps);
  return tree;
}

void WriteSeeds(const fs::path& corpus, const fs::path& scratch) {
  WriteSeed(corpus / "project_file", "new", ProjectFileText({{}}));
  WriteSeed(corpus / "project_file", "runs", ProjectFileText(ProjectTree()));

  AppConfig config;
  config.default_root_dir = QString::fromUtf8("/home/ann/Lumeth工程/");
  config.recent_projects = {"/home/ann/Lumeth工程/桥/工程.prj",
                            "/data/p1/工程.prj", "/data/p2/other.prj"};
  const fs::path config_path = scratch / "Config.txt";
  if (!WriteConfigFile(QString::fromStdString(config_path.string()), config)) {
    throw std::runtime_error("could not write " + config_path.string());
  }
  WriteSeed(corpus / "config_file", "recent", FileContents(config_path));

  const std::vector<BoundingBox> boxes = {{-1.5, 2.25, -0.125, 1, 3, 4.000001},
                                          EmptyBoundingBox()};
  WriteSeed(corpus / "aabb_file", "boxes", BoxFileText(boxes, 2));
}

}  // namespace
}  // namespace zephal

int main(int argc, char** argv) {
  return zephal::fuzz::RunSeedWriter(argc, argv, "CORPUS_FOLDER",
                                     &zephal::WriteSeeds);
}
