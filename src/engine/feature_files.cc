#include "engine/feature_files.h"

#include <glog/logging.h>

#include <cstdint>
#include <fstream>

#include "util/file_writing.h"
#include "util/string.h"

namespace zephal {
namespace {

// The engine runs on little-endian machines only, where the file layout is
// the memory layout.
static_assert(sizeof(float) == 4, "float32 records");

void WriteInt32(std::ofstream* file, const int32_t value) {
  file->write(reinterpret_cast<const char*>(&value), sizeof(value));
}

}  // namespace

std::string KeypointFilePath(const std::string& project_dir,
                             const int project_number) {
  return project_dir + FormatString("kp%d.txt", project_number);
}

std::string DescriptorFilePath(const std::string& project_dir,
                               const int project_number) {
  return project_dir + FormatString("kpd%d.txt", project_number);
}

std::string ExtractResultFilePath(const std::string& project_dir,
                                  const int project_number) {
  return project_dir + FormatString("extractresult%d.txt", project_number);
}

void WriteFeatureFiles(const std::string& project_dir, const int project_number,
                       const std::vector<FeatureKeypoints>& keypoints,
                       const std::vector<FeatureDescriptors>& descriptors,
                       const std::vector<int>& photo_indices) {
  CHECK_EQ(keypoints.size(), descriptors.size());
  CHECK_EQ(keypoints.size(), photo_indices.size());

  const std::string keypoint_path =
      KeypointFilePath(project_dir, project_number);
  const std::string descriptor_path =
      DescriptorFilePath(project_dir, project_number);
  const std::string result_path =
      ExtractResultFilePath(project_dir, project_number);
  std::ofstream keypoint_file = OpenFileForWriting(keypoint_path);
  std::ofstream descriptor_file = OpenFileForWriting(descriptor_path);
  std::ofstream result_file = OpenFileForWriting(result_path);

  // One file after the other, each checked before the next is written, so
  // that a failure comes with its own reason.
  const int32_t num_images = static_cast<int32_t>(keypoints.size());
  WriteInt32(&keypoint_file, num_images);
  for (int32_t i = 0; i < num_images; ++i) {
    CHECK_EQ(static_cast<Eigen::Index>(keypoints[i].size()),
             descriptors[i].rows());
    WriteInt32(&keypoint_file, static_cast<int32_t>(keypoints[i].size()));
    keypoint_file.write(reinterpret_cast<const char*>(keypoints[i].data()),
                        static_cast<std::streamsize>(keypoints[i].size() *
                                                     sizeof(FeatureKeypoint)));
  }
  FinishFileWriting(&keypoint_file, keypoint_path);

  WriteInt32(&descriptor_file, num_images);
  for (int32_t i = 0; i < num_images; ++i) {
    WriteInt32(&descriptor_file, static_cast<int32_t>(descriptors[i].rows()));
    // Row-major rows of 128: the matrix memory is the file layout.
    descriptor_file.write(
        reinterpret_cast<const char*>(descriptors[i].data()),
        static_cast<std::streamsize>(descriptors[i].size() * sizeof(float)));
  }
  FinishFileWriting(&descriptor_file, descriptor_path);

  std::string text = FormatString("%d\r\n", num_images);
  for (const int photo_index : photo_indices) {
    text += FormatString("%d ", photo_index);
  }
  result_file << text;
  FinishFileWriting(&result_file, result_path);
}

}  // namespace zephal
