#ifndef ZEPHAL_ENGINE_FEATURE_EXTRACTION_H_
#define ZEPHAL_ENGINE_FEATURE_EXTRACTION_H_

// SIFT features of one photograph through the SIFT kit: the extraction
// options, the kit's configuration from them, the shrinking of photographs
// larger than the kit's working dimension, and the mapping of the features
// back to the photograph's own pixels.

#include <iostream>
#include <string>
#include <vector>

#include "base/features.h"
#include "engine/sift_kit.h"
#include "sfm/sift_extraction_options.h"
#include "util/bitmap.h"

namespace zephal {

// The kit's 15 argument texts: "./binary" "-v" "0" "-tc2" m "-fo" "-1" "-d"
// "3" "-t" "0.006667" "-e" "10.000000" "-mo" "2" with m the feature cap.
std::vector<std::string> SiftKitArguments(const SiftExtractionOptions& options);

// Configures the kit with SiftKitArguments (under one process-wide lock) and
// tells whether it is fully supported in the calling thread. Fatal when the
// options fail their check or the kit is null.
bool MakeSiftGpuExtractor(const SiftExtractionOptions& options,
                          SiftKit* sift_gpu);

// Shrinks a bitmap with a side above `max_dimension` bilinearly so that its
// larger side becomes (about) `max_dimension`: each side is multiplied by
// max_dimension / larger side and truncated. Writes the factors new / old
// size (1 and 1 when nothing was done) and prints
// "  WARNING: Image exceeds maximum dimensions - resizing to %dx%d." to
// `log`.
void ResizeToMaxDimension(int max_dimension, double* scale_x, double* scale_y,
                          Bitmap* bitmap, std::ostream* log = &std::cout);

// The features of one 8-bit grey photograph: keypoints in the photograph's
// pixels (shrunk photographs mapped back) and L1-root normalised
// descriptors, one row per keypoint. The kit sees the picture's true width
// with tightly packed rows. False when the kit fails on the picture. Fatal
// when the options fail their check, the bitmap is not grey or an output is
// null.
bool ExtractSiftGpu(const SiftExtractionOptions& options, const Bitmap& bitmap,
                    SiftKit* sift_gpu, FeatureKeypoints* keypoints,
                    FeatureDescriptors* descriptors_float,
                    std::ostream* log = &std::cout);

}  // namespace zephal

#endif  // ZEPHAL_ENGINE_FEATURE_EXTRACTION_H_
