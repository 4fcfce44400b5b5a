/*
 * Writes and reads a project's three feature files: a keypoint file and a descriptor file, each an
 * int32 image count followed, per image, by an int32 record count and the raw records, and a text
 * file with the image count, a CRLF and one space-terminated photo index per image.
 * WriteFeatureFiles writes the records in memory layout and stops the process through CHECK when
 * its inputs disagree. ReadFeatureFiles streams the binary files through BinaryRecords, which
 * tracks the bytes left so that every count is bounded before anything is allocated. It parses the
 * text file with NumberTokens and fails with a message naming the file and the image.
 */
#include "engine/feature_files.h"

#include <glog/logging.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "engine/number_tokens.h"
#include "util/file_opening.h"
#include "util/file_writing.h"
#include "util/string.h"

namespace zephal {
namespace {

// The engine runs on little-endian machines only, where the file layout is
// the memory layout.
static_assert(sizeof(float) == 4, "float32 records");

// Writes the int32 in the machine's own byte order, so the file is little-endian only on
// little-endian machines.
void WriteInt32(std::ostream* file, const int32_t value) {
  file->write(reinterpret_cast<const char*>(&value), sizeof(value));
}

// One descriptor record is 128 floats, i.e. 512 bytes.
constexpr size_t kDescriptorBytes = 128 * sizeof(float);

// Little-endian records of a binary file, read straight into their
// destinations: a run's descriptor file has tens of megabytes, which a copy
// in memory would first have to hold.
class BinaryRecords {
 public:
  // False with the reason when the file cannot be opened (as OpenFileToRead
  // of util/file_opening.h opens it) or its size cannot be told.
  bool Open(const std::string& path, std::string* reason) {
    const int descriptor = OpenFileToRead(path, reason);
    // A negative descriptor means the open failed and `reason` has already been filled.
    if (descriptor < 0) return false;
    file_ = std::make_unique<FileInputStream>(descriptor);
    const std::streamoff size = NumberTokens::FileSize(file_.get());
    if (size < 0) {
      *reason = "its size cannot be told";
      return false;
    }
    // `remaining_` starts at the file size and only Take lowers it, so it always equals the unread
    // bytes.
    remaining_ = static_cast<size_t>(size);
    return true;
  }

  size_t Remaining() const { return remaining_; }

  // A non-negative int32 count whose records of `record_bytes` each fit
  // into what is left.
  bool NextCount(size_t record_bytes, size_t* count) {
    int32_t value = 0;
    // The 4 count bytes are consumed before the bound is checked, so the bound applies only to the
    // bytes after the count.
    if (!Take(&value, sizeof(value)) || value < 0) return false;
    // Dividing instead of multiplying avoids overflow. Example: with 1000 bytes left and 512-byte
    // descriptor records, at most 1 record fits, so a count of 2 is rejected before any resize
    // allocates memory for it.
    if (static_cast<size_t>(value) > Remaining() / record_bytes) return false;
    *count = static_cast<size_t>(value);
    return true;
  }

  // False when fewer bytes are left or the read fails (a file cut short
  // since it was opened).
  bool Take(void* destination, size_t bytes) {
    // Checking against `remaining_` first means a short file is reported without attempting the
    // read.
    if (bytes > remaining_) return false;
    // A zero-byte take skips the stream, so empty images need no read.
    if (bytes > 0 && !file_->read(static_cast<char*>(destination),
                                  static_cast<std::streamsize>(bytes))) {
      return false;
    }
    remaining_ -= bytes;
    return true;
  }

 private:
  std::unique_ptr<FileInputStream> file_;
  size_t remaining_ = 0;
};

// What SIFT gives: a position and orientation that are numbers and a scale
// above 0.
bool IsUsable(const FeatureKeypoint& keypoint) {
  return std::isfinite(keypoint.x) && std::isfinite(keypoint.y) &&
         std::isfinite(keypoint.scale) && keypoint.scale > 0 &&
         std::isfinite(keypoint.orientation);
}

// False with the reason when the records are cut short or unusable.
bool ReadKeypoints(BinaryRecords* file, FeatureKeypoints* keypoints,
                   std::string* reason) {
  size_t count = 0;
  // Clearing first leaves no records from an earlier use when the count cannot be read.
  keypoints->clear();
  if (!file->NextCount(sizeof(FeatureKeypoint), &count)) {
    *reason = "truncated or damaged";
    return false;
  }
  // The resize is bounded by NextCount, so a damaged count cannot demand more memory than the file
  // could fill.
  keypoints->resize(count);
  if (!file->Take(keypoints->data(), count * sizeof(FeatureKeypoint))) {
    *reason = "truncated or damaged";
    return false;
  }
  for (size_t k = 0; k < count; ++k) {
    if (!IsUsable((*keypoints)[k])) {
      *reason = "keypoint " + std::to_string(k) +
                " is not finite or its scale is not above 0";
      return false;
    }
  }
  return true;
}

bool ReadDescriptors(BinaryRecords* file, FeatureDescriptors* descriptors,
                     std::string* reason) {
  size_t rows = 0;
  if (!file->NextCount(kDescriptorBytes, &rows)) {
    *reason = "truncated or damaged";
    return false;
  }
  // The rows are read directly into the matrix memory, which must match the row-major layout that
  // WriteFeatureFiles writes.
  descriptors->resize(static_cast<Eigen::Index>(rows), 128);
  if (!file->Take(descriptors->data(), rows * kDescriptorBytes)) {
    *reason = "truncated or damaged";
    return false;
  }
  // NaN or infinite values are rejected here, so later distance computations see only finite
  // numbers.
  if (!descriptors->allFinite()) {
    *reason = "a descriptor value is not finite";
    return false;
  }
  return true;
}

bool Fail(const std::string& message, std::string* error) {
  *error = message;
  return false;
}

}  // namespace

std::string KeypointFilePath(const std::string& project_dir,
                             const int project_number) {
  // No separator is added, so `project_dir` must end with one; for example "/p/" and 3 give
  // "/p/kp3.txt".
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
  // All three vectors must have one entry per image, or the process stops.
  CHECK_EQ(keypoints.size(), descriptors.size());
  CHECK_EQ(keypoints.size(), photo_indices.size());

  const std::string keypoint_path =
      KeypointFilePath(project_dir, project_number);
  const std::string descriptor_path =
      DescriptorFilePath(project_dir, project_number);
  const std::string result_path =
      ExtractResultFilePath(project_dir, project_number);
  FileOutputStream keypoint_file = OpenFileForWriting(keypoint_path);
  FileOutputStream descriptor_file = OpenFileForWriting(descriptor_path);
  FileOutputStream result_file = OpenFileForWriting(result_path);

  // One file after the other, each checked before the next is written, so
  // that a failure comes with its own reason.
  const int32_t num_images = static_cast<int32_t>(keypoints.size());
  WriteInt32(&keypoint_file, num_images);
  for (int32_t i = 0; i < num_images; ++i) {
    // Each image must have exactly one descriptor row per keypoint, since the reader rejects any
    // other pairing.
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

  // Example: two images with photo indices 0 and 5 give "2\r\n0 5 ".
  std::string text = FormatString("%d\r\n", num_images);
  for (const int photo_index : photo_indices) {
    text += FormatString("%d ", photo_index);
  }
  result_file << text;
  FinishFileWriting(&result_file, result_path);
}

bool ReadFeatureFiles(const std::string& project_dir, int project_number,
                      size_t num_photos, FeatureFileContents* contents,
                      std::string* error) {
  const std::string paths[3] = {
      KeypointFilePath(project_dir, project_number),
      DescriptorFilePath(project_dir, project_number),
      ExtractResultFilePath(project_dir, project_number)};
  BinaryRecords keypoint_file;
  BinaryRecords descriptor_file;
  std::string result_text;
  std::string reason;
  // All three files are opened before any count is read, so a missing file is reported before any
  // content error.
  if (!keypoint_file.Open(paths[0], &reason)) {
    return Fail(paths[0] + " cannot be read (" + reason + ")", error);
  }
  if (!descriptor_file.Open(paths[1], &reason)) {
    return Fail(paths[1] + " cannot be read (" + reason + ")", error);
  }
  if (!NumberTokens::ReadFile(paths[2], &result_text, &reason)) {
    return Fail(paths[2] + " cannot be read (" + reason + ")", error);
  }
  NumberTokens result_file(std::move(result_text));

  // Every image takes at least a count of 4 bytes in the binary files and
  // two characters in extractresult.
  size_t num_keypoint_images = 0;
  size_t num_descriptor_images = 0;
  uint64_t num_images = 0;
  // The image count is read with 4 bytes per record, so it is bounded by a quarter of the bytes
  // left.
  if (!keypoint_file.NextCount(4, &num_keypoint_images)) {
    return Fail(paths[0] + ": no valid image count", error);
  }
  if (!descriptor_file.NextCount(4, &num_descriptor_images)) {
    return Fail(paths[1] + ": no valid image count", error);
  }
  // The image count may be at most `num_photos`, and the photo indices below are read with
  // `num_photos - 1`, which matches indices 0 to num_photos - 1.
  if (!result_file.Next(num_photos, &num_images)) {
    return Fail(paths[2] + ": no valid image count", error);
  }
  // All three files must name the same number of images before any per-image record is read.
  if (num_keypoint_images != num_images ||
      num_descriptor_images != num_images) {
    return Fail("the image counts of " + paths[0] + ", " + paths[1] + " and " +
                    paths[2] + " differ",
                error);
  }

  // Everything is read into a local value, so `contents` is untouched whenever reading fails.
  FeatureFileContents read;
  read.keypoints.resize(num_images);
  read.descriptors.resize(num_images);
  for (size_t i = 0; i < num_images; ++i) {
    const std::string where = " (image " + std::to_string(i) + ")";
    std::string reason;
    // The two binary files are consumed in step, one image at a time, so an error names the first
    // image that breaks.
    if (!ReadKeypoints(&keypoint_file, &read.keypoints[i], &reason)) {
      return Fail(paths[0] + ": " + reason + where, error);
    }
    if (!ReadDescriptors(&descriptor_file, &read.descriptors[i], &reason)) {
      return Fail(paths[1] + ": " + reason + where, error);
    }
    if (static_cast<size_t>(read.descriptors[i].rows()) !=
        read.keypoints[i].size()) {
      return Fail(paths[1] + ": not one descriptor per keypoint" + where,
                  error);
    }
    uint64_t photo_index = 0;
    // The ternary keeps `num_photos - 1` from wrapping around when there are no photographs, and
    // any image then fails. Indices must rise strictly: "0 2 2" fails at the third image.
    if (!result_file.Next(num_photos == 0 ? 0 : num_photos - 1, &photo_index) ||
        num_photos == 0 ||
        (i > 0 && static_cast<int>(photo_index) <= read.photo_indices.back())) {
      return Fail(paths[2] +
                      ": photo indices missing, repeated, out of "
                      "order or beyond the photographs" +
                      where,
                  error);
    }
    read.photo_indices.push_back(static_cast<int>(photo_index));
  }
  // Trailing bytes or tokens after the last image are rejected, so files holding more data than
  // their counts do not pass as valid.
  if (keypoint_file.Remaining() > 0 || descriptor_file.Remaining() > 0 ||
      !result_file.AtEnd()) {
    return Fail("the feature files hold more than their image count", error);
  }
  *contents = std::move(read);
  return true;
}

}  // namespace zephal
