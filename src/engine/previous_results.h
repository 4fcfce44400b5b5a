#ifndef ZEPHAL_ENGINE_PREVIOUS_RESULTS_H_
#define ZEPHAL_ENGINE_PREVIOUS_RESULTS_H_

// The loader of an earlier run's feature and match files (kp%d.txt,
// kpd%d.txt, extractresult%d.txt, engine/feature_files.h; MatchedResult%d.txt,
// engine/match_files.h), which takes the place of extraction and matching
// when a run re-uses them. F%d.txt is not read: a reloaded pair holds only
// its matches.
//
// The files come from outside and are checked completely by their readers;
// a damaged file is treated like a missing one, with a message on standard
// error.

#include <string>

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

// Fills the image lists of the run state (image id = photo index + 1, the
// name and camera of the photograph) and `pair_matrix` from the files of
// run `project_number` in `project_dir`. With unusable feature files the
// lists and the table stay as they were.
int LoadPreviousResults(const std::string& project_dir, int project_number);

// The same for the run's folder and number.
int LoadPreviousResults();

}  // namespace zephal

#endif  // ZEPHAL_ENGINE_PREVIOUS_RESULTS_H_
