#ifndef ZEPHAL_SFM_SIFT_EXTRACTION_OPTIONS_H_
#define ZEPHAL_SFM_SIFT_EXTRACTION_OPTIONS_H_

// The options of SIFT feature extraction: what the extraction stage hands the
// SIFT kit, and the option manager's "SiftExtraction" group.

namespace zephal {

struct SiftExtractionOptions {
  // The kit's feature cap: the features of largest scale are kept.
  int max_num_features = 2000;
  // Held for reference; the extraction stage always configures the kit with
  // its own fixed values of these.
  int first_octave = -1;
  int num_octaves = 4;
  int octave_resolution = 3;
  double peak_threshold = 0.02 / 3;
  double edge_threshold = 10.0;
  int max_num_orientations = 2;
  bool upright = false;

  bool Check() const;
};

}  // namespace zephal

#endif  // ZEPHAL_SFM_SIFT_EXTRACTION_OPTIONS_H_
