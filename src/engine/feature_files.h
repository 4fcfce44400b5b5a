#ifndef ZEPHAL_ENGINE_FEATURE_FILES_H_
#define ZEPHAL_ENGINE_FEATURE_FILES_H_

// The three feature files of a run, in the project folder, %d the run
// number; numbers little-endian:
//  - kp%d.txt (binary): int32 N, then per image int32 n and n keypoints of
//    four float32 (x, y, scale, orientation) in the photograph's pixels;
//  - kpd%d.txt (binary): int32 N, then per image int32 rows and rows x 128
//    float32, the L1-root normalised descriptors row after row;
//  - extractresult%d.txt (text): "N\r\n", then per image its photo index
//    and one blank, without a line end after the last.
// Images are in image-index order; extractresult gives the photo index of
// each.
//
// The reader takes the files as coming from outside and checks them
// completely: the three image counts agree, every count fits what the file
// holds, photo indices are below the number of photographs and ascend (each
// photograph once), the keypoints are finite with a scale above 0, the
// descriptors finite, each image has one descriptor row per keypoint, and
// nothing follows the last image.

#include <cstddef>
#include <string>
#include <vector>

#include "base/features.h"

namespace zephal {

std::string KeypointFilePath(const std::string& project_dir,
                             int project_number);
std::string DescriptorFilePath(const std::string& project_dir,
                               int project_number);
std::string ExtractResultFilePath(const std::string& project_dir,
                                  int project_number);

// Opens (truncating) the keypoint, descriptor and extract-result files in
// this order and writes them. A file that cannot be opened or written raises
// FileWriteError (util/file_writing.h) naming it: the later files are not
// touched, an earlier one stays empty. The three lists have one entry per
// image.
void WriteFeatureFiles(const std::string& project_dir, int project_number,
                       const std::vector<FeatureKeypoints>& keypoints,
                       const std::vector<FeatureDescriptors>& descriptors,
                       const std::vector<int>& photo_indices);

struct FeatureFileContents {
  std::vector<FeatureKeypoints> keypoints;
  std::vector<FeatureDescriptors> descriptors;
  std::vector<int> photo_indices;
};

// Reads the three feature files of a run with `num_photos` photographs.
// False, with the file and the reason in `error`, when one is missing or
// damaged.
bool ReadFeatureFiles(const std::string& project_dir, int project_number,
                      size_t num_photos, FeatureFileContents* contents,
                      std::string* error);

}  // namespace zephal

#endif  // ZEPHAL_ENGINE_FEATURE_FILES_H_
