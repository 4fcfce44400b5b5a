#ifndef ZEPHAL_ENGINE_SIFT_KIT_H_
#define ZEPHAL_ENGINE_SIFT_KIT_H_

// The SIFT kit that feature extraction drives: configured once by a list of
// argument texts, then run on one grey picture at a time, after which the
// features of that picture are read back.
//
//   std::unique_ptr<SiftKit> kit = CreateSiftKit();
//   const char* args[] = {"./binary", "-tc2", "4096", "-fo", "-1"};
//   kit->ParseArguments(5, args);
//   if (kit->CheckContext() != kSiftFullSupport) ...;
//   if (kit->Run(width, height, pixels) != 1) ...;
//   std::vector<float> keypoints(4 * kit->NumFeatures());
//   std::vector<float> descriptors(128 * kit->NumFeatures());
//   kit->GetFeatures(keypoints.data(), descriptors.data());
//
// Arguments (the first text is a program name and is skipped):
//   -v n     verbosity (0 = quiet)
//   -tc2 m   keep the m features of largest scale (0 or absent: all)
//   -fo o    first octave: -1 allows the upsampled octave, 0 starts at the
//            picture's own resolution
//   -d s     levels per octave
//   -t p     peak threshold on the difference of Gaussians (pixels in [0, 1])
//   -e r     edge threshold (ratio of principal curvatures)
//   -mo k    orientations per keypoint at most
//   -maxd n  largest working dimension (3264 unless changed)
//
// Features: x and y in pixels of the picture with the centre of the top-left
// pixel at (0.5, 0.5), the scale (Gaussian sigma) in pixels, the orientation
// in radians, and 128 descriptor values, non-negative and of unit L2 norm.
// One object must not run on two threads at once; separate objects may.

#include <cstdint>
#include <functional>
#include <memory>

namespace zephal {

// CheckContext's answer when the kit can run everything it offers.
constexpr int kSiftFullSupport = 2;
// The largest working dimension of a new kit.
constexpr int kSiftDefaultMaxDimension = 3264;
constexpr int kSiftDescriptorSize = 128;

class SiftKit {
 public:
  virtual ~SiftKit() = default;

  // Applies the argument texts (count and array, as a command line). Returns
  // false, keeping the earlier settings, on an unknown argument, a missing or
  // malformed value or a value out of range.
  virtual bool ParseArguments(int argc, const char* const* argv) = 0;

  // kSiftFullSupport when the kit can run in the calling thread's context.
  virtual int CheckContext() = 0;

  // Pictures with a larger side must be shrunk by the caller first.
  virtual int MaxDimension() const = 0;

  // Finds the features of a width x height picture of 8-bit grey pixels,
  // rows from the top, tightly packed (row y starts at pixels + y * width).
  // Returns 1 on success; 0 for an empty or too large picture, or when the
  // stop check ended the run (no features).
  virtual int Run(int width, int height, const uint8_t* pixels) = 0;

  // Asked between the steps of Run (octaves, tiles), possibly on several
  // threads at once; once it answers true, Run gives up at its next step.
  // Empty (the default): never asked.
  virtual void SetStopCheck(std::function<bool()> should_stop) = 0;

  // Features of the last successful run.
  virtual int NumFeatures() const = 0;
  // Writes 4 floats (x, y, scale, orientation) per feature to `keypoints`
  // and 128 floats per feature to `descriptors`, largest scale first; either
  // may be null.
  virtual void GetFeatures(float* keypoints, float* descriptors) const = 0;
};

// The kit of this build: SIFT on the CPU, which needs no OpenGL context,
// working on one picture with `num_threads` threads.
std::unique_ptr<SiftKit> CreateSiftKit(int num_threads = 1);

}  // namespace zephal

#endif  // ZEPHAL_ENGINE_SIFT_KIT_H_
