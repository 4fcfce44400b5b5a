/*
 * Validates extraction options: Check fails, writing the failed condition to standard error, when
 * one of the listed fields isn't positive.
 */
#include "sfm/sift_extraction_options.h"

#include "util/option_check.h"

namespace zephal {

bool SiftExtractionOptions::Check() const {
  CHECK_OPTION_GT(max_num_features, 0);
  CHECK_OPTION_GT(octave_resolution, 0);
  CHECK_OPTION_GT(peak_threshold, 0.0);
  CHECK_OPTION_GT(edge_threshold, 0.0);
  CHECK_OPTION_GT(max_num_orientations, 0);
  return true;
}

}  // namespace zephal
