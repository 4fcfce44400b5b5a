// Writes the seed corpora of the engine's fuzz targets with the project's
// own writers: the feature files and the match files of a small run, and the
// engine input file as the desktop application writes it.
//
// Usage: zephal_fuzz_engine_seeds CORPUS_FOLDER

#include <boost/filesystem.hpp>
#include <memory>
#include <string>
#include <vector>

#include "base/pair_matrix.h"
#include "engine/feature_files.h"
#include "engine/match_files.h"
#include "gui/core/engine_input_file.h"
#include "seed_files.h"

namespace zephal {
namespace {

namespace fs = boost::filesystem;
using fuzz::FileContents;
using fuzz::WriteSeed;

// Three images of photographs 0, 2 and 5; the second without keypoints.
void WriteFeatureSeeds(const fs::path& corpus, const std::string& scratch) {
  std::vector<FeatureKeypoints> keypoints = {
      {{12.5f, 7.25f, 2.0f, 0.5f}, {300.0f, 200.0f, 6.5f, -1.25f}},
      {},
      {{1.0f, 2.0f, 1.5f, 3.0f}}};
  std::vector<FeatureDescriptors> descriptors;
  for (const FeatureKeypoints& image : keypoints) {
    FeatureDescriptors rows(static_cast<Eigen::Index>(image.size()), 128);
    for (Eigen::Index r = 0; r < rows.rows(); ++r) {
      for (int c = 0; c < 128; ++c) {
        rows(r, c) = static_cast<float>((r + 1) * (c % 7)) / 64.0f;
      }
    }
    descriptors.push_back(rows);
  }
  WriteFeatureFiles(scratch, 1, keypoints, descriptors, {0, 2, 5});
  WriteSeed(corpus / "feature_files", "run",
            FileContents(KeypointFilePath(scratch, 1)) + "\n--\n" +
                FileContents(DescriptorFilePath(scratch, 1)) + "\n--\n" +
                FileContents(ExtractResultFilePath(scratch, 1)));
}

// Pairs of the six images the target checks against.
void WriteMatchSeeds(const fs::path& corpus, const std::string& scratch) {
  PairMatrix table;
  table.Reset(6);
  const struct {
    uint32_t row, column;
    int matches;
  } kPairs[] = {{0, 1, 3}, {0, 2, 0}, {2, 5, 2}};
  for (const auto& pair : kPairs) {
    auto geometry = std::make_unique<TwoViewGeometry>();
    for (int m = 0; m < pair.matches; ++m) {
      geometry->inlier_matches.emplace_back(m, 2 * m + 1);
    }
    geometry->F << 0, -1e-6, 0.25, 1e-6, 0, -0.5, -0.25, 0.5, 1;
    table.Put(pair.row, pair.column, std::move(geometry));
  }
  WriteMatchFiles(scratch, 1, table);
  WriteSeed(corpus / "match_files", "pairs",
            FileContents(MatchedResultFilePath(scratch, 1)));
}

// Two grouped photographs and an ungrouped one with its own focal length.
void WriteInputFileSeeds(const fs::path& corpus) {
  const auto row = [](const char* path, const char* group, const char* focal) {
    PhotoRow cells;
    cells[kPhotoPath] = QString::fromUtf8(path);
    cells[kPhotoName] = FileNameOfPath(cells[kPhotoPath]);
    cells[kPhotoWidth] = "4000";
    cells[kPhotoHeight] = "3000";
    cells[kPhotoPriorFocal] = focal;
    cells[kPhotoUserFocal] = "0.00";
    cells[kPhotoGroup] = QString::fromUtf8(group);
    cells[kPhotoCamera] = "Cam X";
    return cells;
  };
  WriteSeed(corpus / "engine_input_file", "project",
            EngineInputFileText({row("/数据/a 1.jpg", "1组", "3600.00"),
                                 row("/数据/b&c.jpg", "1组", "3600.00"),
                                 row("/数据/d.jpg", "未分组", "0.00")}));
}

}  // namespace
}  // namespace zephal

int main(int argc, char** argv) {
  return zephal::fuzz::RunSeedWriter(
      argc, argv, "CORPUS_FOLDER",
      [](const boost::filesystem::path& corpus,
         const boost::filesystem::path& scratch) {
        const std::string folder = scratch.string() + "/";
        zephal::WriteFeatureSeeds(corpus, folder);
        zephal::WriteMatchSeeds(corpus, folder);
        zephal::WriteInputFileSeeds(corpus);
      });
}
