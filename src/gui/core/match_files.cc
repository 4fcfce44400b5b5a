/*
 * Reads the files a reconstruction leaves for the match view and builds their paths from the
 * project folder and reconstruction number. Each reader first loads the whole file through
 * ReadWholeFile. Text files are then walked by a NumberReader cursor, and the keypoint file by a
 * BinaryReader that copies int32 values and fixed-size records byte for byte. Counts taken from a
 * file are held to what the remaining bytes can hold, so a huge count cannot drive a loop or an
 * allocation past the data. Matched pairs go through the engine's ReadMatchText into a PairMatrix,
 * which is then walked into MatchPair values.
 */
#include "gui/core/match_files.h"

#include <glog/logging.h>

#include <QByteArray>
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <utility>

#include "base/pair_matrix.h"
#include "engine/match_files.h"
#include "gui/core/qt_file_opening.h"

namespace zephal {
namespace {

// Every record of the text files takes at least this many bytes per number
// ("0 "), which bounds any count by the bytes left.
constexpr size_t kMinBytesPerNumber = 2;

// The files are read as OpenFileUnderRule opens them: a FIFO at a name is
// refused, not waited on.
bool ReadWholeFile(const QString& path, std::string* bytes) {
  QByteArray read;
  QString reason;
  // ReadRegularFile also gives a reason, but it is dropped here, so callers see only false.
  if (!ReadRegularFile(path, &read, &reason)) return false;
  // QByteArray::size() is signed but never negative, so the cast keeps the length.
  bytes->assign(read.constData(), static_cast<size_t>(read.size()));
  return true;
}

// Numbers of a text file in order, separated by white space, read as
// "%d" and "%f" read them whatever the locale.
class NumberReader {
 public:
  // The reader keeps a reference, so the text must outlive it; each reader below is built on a
  // local that does.
  explicit NumberReader(const std::string& text) : text_(text) {}

  template <typename T>
  bool Next(T* value) {
    // from_chars does not skip leading white space, so this loop does.
    while (position_ < text_.size() &&
           std::isspace(static_cast<unsigned char>(text_[position_]))) {
      ++position_;
    }
    // from_chars rejects a leading '+', which %d and %f accept; skipping one sign lets "+3" read
    // as 3.
    if (position_ < text_.size() && text_[position_] == '+') ++position_;
    const char* begin = text_.data() + position_;
    const std::from_chars_result result =
        std::from_chars(begin, text_.data() + text_.size(), *value);
    // On failure the cursor stays after the skipped white space, so later calls fail at the same
    // spot.
    if (result.ec != std::errc()) return false;
    // ptr points just past the last character used; in "12 5" the cursor lands on the space.
    position_ = static_cast<size_t>(result.ptr - text_.data());
    return true;
  }

  // The most numbers the rest of the text can hold.
  size_t MaxNumbersLeft() const {
    // Worked: 10 bytes left give 10 / 2 + 1 = 6. The + 1 admits a final number with no separator
    // after it, so a lone "7" gives 0 + 1 = 1.
    return (text_.size() - position_) / kMinBytesPerNumber + 1;
  }

  // A count that the rest of the text can hold; false for a negative one.
  bool NextCount(size_t numbers_per_item, size_t* count) {
    int value = 0;
    // A value too large for int makes from_chars report result_out_of_range, which counts as no
    // count.
    if (!Next(&value) || value < 0) return false;
    *count = std::min(static_cast<size_t>(value),
                      MaxNumbersLeft() / numbers_per_item + 1);
    return true;
  }

 private:
  const std::string& text_;
  size_t position_ = 0;
};

// Little-endian binary records of kp%d.txt.
class BinaryReader {
 public:
  explicit BinaryReader(const std::string& bytes) : bytes_(bytes) {}

  bool NextInt32(int32_t* value) {
    // With fewer than four bytes left it returns false and the cursor does not move.
    if (BytesLeft() < sizeof(*value)) return false;
    std::memcpy(value, bytes_.data() + position_, sizeof(*value));
    position_ += sizeof(*value);
    return true;
  }

  bool NextRecords(size_t count, size_t record_size, void* out) {
    // Dividing BytesLeft instead of multiplying count by record_size keeps the check from
    // overflowing when count is huge.
    if (count > BytesLeft() / record_size) return false;
    // With count 0, out may be an empty vector's data(), so memcpy is not reached.
    if (count == 0) return true;
    std::memcpy(out, bytes_.data() + position_, count * record_size);
    position_ += count * record_size;
    return true;
  }

  size_t BytesLeft() const { return bytes_.size() - position_; }

 private:
  const std::string& bytes_;
  size_t position_ = 0;
};

}  // namespace

QString MatchedResultPath(const QString& project_folder,
                          const int recon_number) {
  // Worked: folder "/p" and number 4 give "/p/MatchedResult4.txt". The folder is taken as given,
  // so one that ends in '/' yields a doubled separator.
  return project_folder +
         QStringLiteral("/MatchedResult%1.txt").arg(recon_number);
}

QString FundamentalPath(const QString& project_folder, const int recon_number) {
  return project_folder + QStringLiteral("/F%1.txt").arg(recon_number);
}

QString KeypointPath(const QString& project_folder, const int recon_number) {
  return project_folder + QStringLiteral("/kp%1.txt").arg(recon_number);
}

QString ExtractResultPath(const QString& project_folder,
                          const int recon_number) {
  return project_folder +
         QStringLiteral("/extractresult%1.txt").arg(recon_number);
}

bool ReadMatchedResultFile(const QString& path,
                           const std::vector<FeatureKeypoints>& keypoints,
                           std::vector<MatchPair>* pairs) {
  CHECK_NOTNULL(pairs);
  std::string text;
  if (!ReadWholeFile(path, &text)) return false;
  // ReadMatchText checks match indices against these counts; image i of the file is keypoints[i].
  std::vector<size_t> num_keypoints;
  for (const FeatureKeypoints& image : keypoints) {
    num_keypoints.push_back(image.size());
  }
  PairMatrix table;
  std::string error;
  // The call's outcome and error text are not used, so this function returns true whatever the
  // table ends up holding.
  ReadMatchText(std::move(text), num_keypoints, &table, &error);
  // The writer lists the pairs in the table's walk order, and the reader
  // takes each pair once, so this is the file's order.
  pairs->clear();
  // Only inlier_matches are copied; row and column become the first and second image.
  for (const auto& [cell, geometry] : table) {
    MatchPair pair;
    pair.first_image = static_cast<int>(cell.row);
    pair.second_image = static_cast<int>(cell.column);
    for (const FeatureMatch& match : geometry->inlier_matches) {
      pair.matches.emplace_back(static_cast<int>(match.point2D_idx1),
                                static_cast<int>(match.point2D_idx2));
    }
    pairs->push_back(std::move(pair));
  }
  return true;
}

bool ReadFundamentalFile(const QString& path, const int image_count,
                         FundamentalStore* store) {
  CHECK_NOTNULL(store);
  std::string text;
  if (!ReadWholeFile(path, &text)) return false;
  // The store is cleared only after the file was read, so a failed open leaves it as it was.
  store->clear();
  NumberReader reader(text);
  size_t count = 0;
  // 11 numbers per pair: two image indices and nine entries. A missing or negative count leaves
  // the store empty and is still not a failure.
  if (!reader.NextCount(11, &count)) return true;
  for (size_t i = 0; i < count; ++i) {
    int a = 0;
    int b = 0;
    FundamentalEntries entries;
    if (!reader.Next(&a) || !reader.Next(&b)) break;
    bool complete = true;
    // && short-circuits, so no more numbers are read after the first entry that fails.
    for (float& entry : entries) complete = complete && reader.Next(&entry);
    if (!complete) break;
    // Out-of-range pairs are read in full before they are skipped, which keeps the cursor on the
    // next record. With image_count 3, (3, 1) and (-1, 2) are dropped and (0, 1) is kept.
    if (a < 0 || a >= image_count || b < 0 || b >= image_count) continue;
    (*store)[{a, b}] = entries;
  }
  return true;
}

bool ReadKeypointFile(const QString& path,
                      std::vector<FeatureKeypoints>* keypoints) {
  CHECK_NOTNULL(keypoints);
  std::string bytes;
  if (!ReadWholeFile(path, &bytes)) return false;
  keypoints->clear();
  BinaryReader reader(bytes);
  int32_t image_count = 0;
  // A file shorter than four bytes gives an empty list and true.
  if (!reader.NextInt32(&image_count)) return true;
  // image_count is not clamped, but each pass needs four more bytes, so a huge count stops where
  // the data ends and a negative one runs no pass.
  for (int32_t i = 0; i < image_count; ++i) {
    int32_t count = 0;
    if (!reader.NextInt32(&count) || count < 0) break;
    FeatureKeypoints image_keypoints;
    const size_t size = static_cast<size_t>(count);
    // Checked before resize so that a count such as 0x7fffffff cannot allocate past the file. With
    // 20 bytes left and 16-byte records, 20 / 16 = 1, so a count of 2 ends the read.
    if (size > reader.BytesLeft() / sizeof(FeatureKeypoint)) break;
    image_keypoints.resize(size);
    // Its result is not checked because the test above already guarantees success. The bytes land
    // in FeatureKeypoint as they are, so its layout must match the file's record.
    reader.NextRecords(size, sizeof(FeatureKeypoint), image_keypoints.data());
    keypoints->push_back(std::move(image_keypoints));
  }
  return true;
}

bool ReadExtractResultFile(const QString& path,
                           std::vector<int>* photo_indices) {
  CHECK_NOTNULL(photo_indices);
  std::string text;
  if (!ReadWholeFile(path, &text)) return false;
  photo_indices->clear();
  NumberReader reader(text);
  size_t count = 0;
  // Worked: for "9\r\n0 2 ", 7 bytes are left after the 9, so the count becomes min(9, 7 / 2 + 1 +
  // 1) = 5, and the loop then stops after 0 and 2.
  if (!reader.NextCount(1, &count)) return true;
  for (size_t i = 0; i < count; ++i) {
    int index = 0;
    // The first missing number ends the read; the indices before it are kept.
    if (!reader.Next(&index)) break;
    photo_indices->push_back(index);
  }
  return true;
}

std::vector<QString> PhotoPathsOfImages(
    const std::vector<int>* photo_indices,
    const std::vector<QString>& photo_paths) {
  std::vector<QString> paths;
  // Null means no extract file was read, so image i is photo i and the list comes back whole.
  if (photo_indices == nullptr) return photo_paths;
  paths.reserve(photo_indices->size());
  for (const int index : *photo_indices) {
    // Worked: indices {0, 9, -1} with six photos give {p0, empty, empty}.
    paths.push_back(index >= 0 && index < static_cast<int>(photo_paths.size())
                        ? photo_paths[static_cast<size_t>(index)]
                        : QString());
  }
  return paths;
}

}  // namespace zephal
