/*
 * Checks that default extraction options pass, and that spoiling any one checked field makes Check
 * fail with a message naming that field's condition.
 */
#include "sfm/sift_extraction_options.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace zephal {
namespace {

TEST(SiftExtractionOptions, CheckNamesTheFieldOutOfRange) {
  EXPECT_TRUE(SiftExtractionOptions().Check());
  struct Case {
    std::function<void(SiftExtractionOptions*)> spoil;
    std::string message;
  };
  // edge_threshold uses -1 rather than 0; it fails the strict greater-than test just the same.
  const Case kCases[] = {
      {[](SiftExtractionOptions* o) { o->max_num_features = 0; },
       "max_num_features > 0"},
      {[](SiftExtractionOptions* o) { o->octave_resolution = 0; },
       "octave_resolution > 0"},
      {[](SiftExtractionOptions* o) { o->peak_threshold = 0; },
       "peak_threshold > 0.0"},
      {[](SiftExtractionOptions* o) { o->edge_threshold = -1; },
       "edge_threshold > 0.0"},
      {[](SiftExtractionOptions* o) { o->max_num_orientations = 0; },
       "max_num_orientations > 0"},
  };
  for (const Case& c : kCases) {
    SiftExtractionOptions options;
    c.spoil(&options);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(options.Check()) << c.message;
    EXPECT_NE(::testing::internal::GetCapturedStderr().find(c.message),
              std::string::npos)
        << c.message;
  }
}

}  // namespace
}  // namespace zephal
