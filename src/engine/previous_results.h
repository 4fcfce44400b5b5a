#ifndef ZEPHAL_ENGINE_PREVIOUS_RESULTS_H_
#define ZEPHAL_ENGINE_PREVIOUS_RESULTS_H_

// The loader of an earlier run's feature and match files (kp%d.txt,
// kpd%d.txt, extractresult%d.txt, engine/feature_files.h; MatchedResult%d.txt,
// engine/match_files.h), which takes the place of extraction and matching
// when a run re-uses them. F%d.txt is not read: a reloaded pair holds only
// its matches.
//
// The files come from outside and are checked completely: the three image
// counts agree, every count fits what the file holds, photo indices are
// below the number of photographs and ascend (each photograph once), the
// keypoints are finite with a scale above 0, the descriptors finite, each
// image has one descriptor row per keypoint, and nothing follows the last
// image. A damaged file is treated like a
// missing one, with a message on standard error.

#include <string>
#include <vector>

#include "base/features.h"

namespace zephal {

// Results of LoadPreviousResults.
enum PreviousResults {
  // Features loaded, but no usable match file: an empty pair table.
  kPreviousMatchesMissing = 0,
  // No usable feature files: nothing loaded.
  kPreviousFeaturesMissing = 1,
  // Features and matches loaded.
  kPreviousResultsLoaded = 2,
};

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

// Fills the image lists of the run state (image id = photo index + 1, the
// name and camera of the photograph) and `pair_matrix` from the files of
// run `project_number` in `project_dir`. With unusable feature files the
// lists and the table stay as they were.
int LoadPreviousResults(const std::string& project_dir, int project_number);

// The same for the run's folder and number.
int LoadPreviousResults();

}  // namespace zephal

#endif  // ZEPHAL_ENGINE_PREVIOUS_RESULTS_H_
