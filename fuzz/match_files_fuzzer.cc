// A match list (MatchedResult%d.txt) checked against a fixed keypoint count
// per image: a list that reads must write back (with its F%d.txt) and read
// again to the same pairs and matches.

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/pair_matrix.h"
#include "engine/match_files.h"
#include "fuzz_input.h"

namespace {

// Six images, one without keypoints.
const std::vector<size_t> kNumKeypoints = {50, 50, 200, 7, 0, 1000};

bool SameTables(const zephal::PairMatrix& a, const zephal::PairMatrix& b) {
  if (a.size() != b.size() || a.NumEntries() != b.NumEntries()) return false;
  for (const auto& entry : a) {
    const zephal::TwoViewGeometry* other =
        b.Find(entry.first.row, entry.first.column);
    if (other == nullptr ||
        other->inlier_matches.size() != entry.second->inlier_matches.size()) {
      return false;
    }
    for (size_t m = 0; m < other->inlier_matches.size(); ++m) {
      const zephal::FeatureMatch& x = entry.second->inlier_matches[m];
      const zephal::FeatureMatch& y = other->inlier_matches[m];
      if (x.point2D_idx1 != y.point2D_idx1 ||
          x.point2D_idx2 != y.point2D_idx2) {
        return false;
      }
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path =
      zephal::fuzz::WriteScratchFile("MatchedResult1.txt", data, size);
  zephal::PairMatrix table;
  std::string error;
  if (!zephal::ReadMatchFile(path, kNumKeypoints, &table, &error)) {
    if (error.empty() || table.NumEntries() != 0) std::abort();
    return 0;
  }

  const std::string folder = zephal::fuzz::ScratchPath("written");
  mkdir(folder.c_str(), 0700);
  zephal::WriteMatchFiles(folder + "/", 1, table);
  zephal::PairMatrix again;
  if (!zephal::ReadMatchFile(zephal::MatchedResultFilePath(folder + "/", 1),
                             kNumKeypoints, &again, &error) ||
      !SameTables(table, again)) {
    std::abort();
  }
  return 0;
}
