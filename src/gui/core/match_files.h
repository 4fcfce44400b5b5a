#ifndef ZEPHAL_GUI_CORE_MATCH_FILES_H_
#define ZEPHAL_GUI_CORE_MATCH_FILES_H_

// The files of an AT run that the match view reads, from the project folder
// (%d the reconstruction number):
//  - MatchedResult%d.txt: the pair count P, then per pair "r c m" and a line
//    of m keypoint index pairs;
//  - F%d.txt: P, then per pair "r c" and a line of the nine entries of its
//    fundamental matrix, column after column;
//  - kp%d.txt (binary, little-endian): int32 N, then per image int32 n and n
//    keypoints of four float32 (x, y, scale, orientation);
//  - extractresult%d.txt: N, then the photo index of each image.
// r and c are image indices: positions among the photographs that gave
// features, which extractresult%d.txt maps to photo indices.
//
// The files come from outside. MatchedResult%d.txt is read by the engine's
// own checked reader, which takes a damaged file as a whole for no pairs. In
// the other files a count that is negative or larger than the rest of the
// file can hold, or a file that ends early, ends the read after the last
// complete record; what was read up to there is kept.

#include <QString>
#include <array>
#include <map>
#include <utility>
#include <vector>

#include "base/features.h"

namespace zephal {

struct MatchPair {
  // Keypoint index in the first image, in the second image; in file order.
  std::vector<std::pair<int, int>> matches;
  int first_image = 0;
  int second_image = 0;
};

// F%d.txt's nine floats, f0 ... f8: F = [[f0 f3 f6] [f1 f4 f7] [f2 f5 f8]].
using FundamentalEntries = std::array<float, 9>;
// The matrices by (first image, second image).
using FundamentalStore = std::map<std::pair<int, int>, FundamentalEntries>;

QString MatchedResultPath(const QString& project_folder, int recon_number);
QString FundamentalPath(const QString& project_folder, int recon_number);
QString KeypointPath(const QString& project_folder, int recon_number);
QString ExtractResultPath(const QString& project_folder, int recon_number);

// Each reader opens its file as OpenFileUnderRule opens it (a FIFO at its
// name is refused, not waited on), returns false when the file cannot be
// opened or read and then leaves its output as it was; otherwise the
// output holds what the file gave.

// The pairs in file order, checked against the keypoints of each image (a
// keypoint index outside its image's list makes the file damaged).
bool ReadMatchedResultFile(const QString& path,
                           const std::vector<FeatureKeypoints>& keypoints,
                           std::vector<MatchPair>* pairs);

// Pairs whose first or second image is not in [0, image_count) are skipped;
// a pair listed again replaces the earlier matrix.
bool ReadFundamentalFile(const QString& path, int image_count,
                         FundamentalStore* store);

bool ReadKeypointFile(const QString& path,
                      std::vector<FeatureKeypoints>* keypoints);

bool ReadExtractResultFile(const QString& path,
                           std::vector<int>* photo_indices);

// The photograph of each image index: photo_paths[photo_indices[i]], or
// photo_paths[i] when no photo index list was read; an empty path where the
// photo index lies outside the photographs.
std::vector<QString> PhotoPathsOfImages(
    const std::vector<int>* photo_indices,
    const std::vector<QString>& photo_paths);

}  // namespace zephal

#endif  // ZEPHAL_GUI_CORE_MATCH_FILES_H_
