// The three feature files of a run (kp, kpd and extractresult, separated in
// the input by a line "--"): files that read must write back to the same
// keypoint and descriptor bytes and read again to the same features.

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "engine/feature_files.h"
#include "fuzz_input.h"

namespace {

// More photographs than a fuzzed extractresult lists in practice.
constexpr size_t kNumPhotos = 64;
constexpr int kRunNumber = 1;

std::string Contents(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

// A folder of this process's own, with a trailing separator.
std::string ScratchFolder(const std::string& name) {
  const std::string folder = zephal::fuzz::ScratchPath(name);
  mkdir(folder.c_str(), 0700);
  return folder + "/";
}

// Byte for byte, so that -0 and 0 differ; empty lists hold no memory.
bool SameBytes(const void* a, const void* b, size_t bytes) {
  return bytes == 0 || std::memcmp(a, b, bytes) == 0;
}

bool SameFeatures(const zephal::FeatureFileContents& a,
                  const zephal::FeatureFileContents& b) {
  if (a.photo_indices != b.photo_indices ||
      a.keypoints.size() != b.keypoints.size()) {
    return false;
  }
  for (size_t i = 0; i < a.keypoints.size(); ++i) {
    if (a.keypoints[i].size() != b.keypoints[i].size() ||
        a.descriptors[i].rows() != b.descriptors[i].rows() ||
        !SameBytes(a.keypoints[i].data(), b.keypoints[i].data(),
                   a.keypoints[i].size() * sizeof(zephal::FeatureKeypoint)) ||
        !SameBytes(a.descriptors[i].data(), b.descriptors[i].data(),
                   a.descriptors[i].size() * sizeof(float))) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string parts[3];
  zephal::fuzz::SplitInput(data, size, 3, parts);
  const std::string folder = ScratchFolder("features");
  const std::string paths[3] = {
      zephal::KeypointFilePath(folder, kRunNumber),
      zephal::DescriptorFilePath(folder, kRunNumber),
      zephal::ExtractResultFilePath(folder, kRunNumber)};
  for (int i = 0; i < 3; ++i) {
    std::ofstream(paths[i], std::ios::binary | std::ios::trunc) << parts[i];
  }
  zephal::FeatureFileContents read;
  std::string error;
  if (!zephal::ReadFeatureFiles(folder, kRunNumber, kNumPhotos, &read,
                                &error)) {
    if (error.empty()) std::abort();
    return 0;
  }

  const std::string written = ScratchFolder("written");
  zephal::WriteFeatureFiles(written, kRunNumber, read.keypoints,
                            read.descriptors, read.photo_indices);
  // The binary files have one form only.
  if (Contents(zephal::KeypointFilePath(written, kRunNumber)) != parts[0] ||
      Contents(zephal::DescriptorFilePath(written, kRunNumber)) != parts[1]) {
    std::abort();
  }
  zephal::FeatureFileContents again;
  if (!zephal::ReadFeatureFiles(written, kRunNumber, kNumPhotos, &again,
                                &error) ||
      !SameFeatures(read, again)) {
    std::abort();
  }
  return 0;
}
