/*
 * Rebuilds the run state's image lists and pair table from an earlier run's files, in place of
 * extraction and matching. The feature files are read first, and their photo indices tie each
 * loaded image to its photograph, which gives the image's name, its camera and an id of photo
 * index plus one. Each image's keypoint count then goes to the match file's reader. A failure at
 * either step stops there and returns which step failed.
 */
#include "engine/previous_results.h"

#include <glog/logging.h>

#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "base/pair_matrix.h"
#include "base/run_state.h"
#include "engine/feature_files.h"
#include "engine/match_files.h"
#include "sfm/run_parameters.h"

namespace zephal {

int LoadPreviousResults(const std::string& project_dir, int project_number) {
  // Both lists are read by the same photo index below, so they must stay parallel.
  CHECK_EQ(photo_paths.size(), photo_records.size());
  FeatureFileContents contents;
  std::string error;
  if (!ReadFeatureFiles(project_dir, project_number, photo_paths.size(),
                        &contents, &error)) {
    std::cerr << "WARNING: The features of the earlier run are not used: "
              << error << std::endl;
    return kPreviousFeaturesMissing;
  }
  const size_t num_images = contents.photo_indices.size();
  // Reached only after a successful read, so a failed feature read leaves the lists and the table
  // as they were.
  image_keypoints = std::move(contents.keypoints);
  image_descriptors = std::move(contents.descriptors);
  image_names.assign(num_images, std::string());
  image_records.assign(num_images, Image());
  std::vector<size_t> num_keypoints(num_images);
  for (size_t i = 0; i < num_images; ++i) {
    const int photo_index = contents.photo_indices[i];
    image_names[i] = photo_paths[photo_index];
    image_records[i].SetName(photo_paths[photo_index]);
    // Photo index 5, for example, gives image id 6.
    image_records[i].SetImageId(static_cast<image_t>(photo_index + 1));
    image_records[i].SetCameraId(
        static_cast<camera_t>(photo_records[photo_index].camera_id));
    // The match reader gets these counts: with 20 keypoints in an image, a match naming keypoint
    // 20 of that image is refused.
    num_keypoints[i] = image_keypoints[i].size();
  }

  const std::string match_path =
      MatchedResultFilePath(project_dir, project_number);
  // The images stay loaded even when this read fails, so the caller gets kPreviousMatchesMissing
  // with the features in place.
  if (!ReadMatchFile(match_path, num_keypoints, &pair_matrix, &error)) {
    std::cerr << "WARNING: The matches of the earlier run are not used: "
              << match_path << ": " << error << std::endl;
    return kPreviousMatchesMissing;
  }
  return kPreviousResultsLoaded;
}

int LoadPreviousResults() {
  // Reads the files of the run state's own folder and run number.
  return LoadPreviousResults(project_dir, project_number);
}

}  // namespace zephal
