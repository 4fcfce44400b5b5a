/*
 * Writes and reads a run's two text match files. WriteMatchFiles opens both files, builds both
 * texts in memory from one walk of the pair table, then writes and finishes the matrix file before
 * the matches file. ReadMatchText parses whitespace-separated unsigned numbers through
 * NumberTokens, bounding each count by the characters left so no count can outgrow the file. Every
 * reading error goes through Fail, which empties the table, so a damaged file never leaves some of
 * its pairs loaded.
 */
#include "engine/match_files.h"

#include <glog/logging.h>

#include <ostream>
#include <set>
#include <utility>

#include "engine/number_tokens.h"
#include "util/file_writing.h"
#include "util/string.h"

namespace zephal {
namespace {

// Appends "%d %d %d\r\n" and the match line of one pair.
void AppendMatches(const PairCell& cell, const TwoViewGeometry& geometry,
                   std::string* text) {
  *text += FormatString("%d %d %d\r\n", static_cast<int>(cell.row),
                        static_cast<int>(cell.column),
                        static_cast<int>(geometry.inlier_matches.size()));
  // Every match is written "a b " with a trailing space; a pair with no matches gets an empty
  // line, just CR LF.
  for (const FeatureMatch& match : geometry.inlier_matches) {
    *text += FormatString("%d %d ", static_cast<int>(match.point2D_idx1),
                          static_cast<int>(match.point2D_idx2));
  }
  *text += "\r\n";
}

// Appends "%d %d \r\n" and the matrix line of one pair.
void AppendFundamentalMatrix(const PairCell& cell,
                             const TwoViewGeometry& geometry,
                             std::string* text) {
  *text += FormatString("%d %d \r\n", static_cast<int>(cell.row),
                        static_cast<int>(cell.column));
  // data() walks Eigen's default column-major storage, so k runs down each column in turn. Each
  // entry goes through float before printing: 1/3 comes out as 0.333333343267.
  for (int k = 0; k < 9; ++k) {
    const float entry = static_cast<float>(geometry.F.data()[k]);
    *text += FormatString("%.12f ", static_cast<double>(entry));
  }
  *text += "\r\n";
}

void WriteText(const std::string& text, std::ostream* file) {
  // Raw bytes are written, so the CR LF line ends reach the file unchanged.
  file->write(text.data(), static_cast<std::streamsize>(text.size()));
}

bool Fail(const std::string& message, PairMatrix* table, std::string* error) {
  // Clear drops the pairs but keeps the image count set by Reset; the tests expect size 3 after
  // any failed read of a three-image list.
  table->Clear();
  *error = message;
  return false;
}

}  // namespace

std::string MatchedResultFilePath(const std::string& project_dir,
                                  int project_number) {
  // project_dir is concatenated as is, so it must end in a separator.
  return project_dir + FormatString("MatchedResult%d.txt", project_number);
}

std::string FundamentalMatrixFilePath(const std::string& project_dir,
                                      int project_number) {
  return project_dir + FormatString("F%d.txt", project_number);
}

void WriteMatchFiles(const std::string& project_dir, int project_number,
                     const PairMatrix& table) {
  const std::string matches_path =
      MatchedResultFilePath(project_dir, project_number);
  const std::string matrix_path =
      FundamentalMatrixFilePath(project_dir, project_number);
  // Both files are opened, and so truncated, before anything is written; the matches file comes
  // first, so an open failure of the matrix file leaves it empty.
  FileOutputStream matches_file = OpenFileForWriting(matches_path);
  FileOutputStream matrix_file = OpenFileForWriting(matrix_path);

  // Both files start with the same pair count line.
  const std::string count =
      FormatString("%d\r\n", static_cast<int>(table.NumEntries()));
  std::string matches_text = count;
  std::string matrix_text = count;
  // One walk for both texts keeps the pair order the same in the two files.
  for (const auto& entry : table) {
    AppendFundamentalMatrix(entry.first, *entry.second, &matrix_text);
    AppendMatches(entry.first, *entry.second, &matches_text);
  }
  // Writing the matrix file first means a failure there, such as F%d.txt being a folder, throws
  // before the matches file gets any text.
  WriteText(matrix_text, &matrix_file);
  FinishFileWriting(&matrix_file, matrix_path);
  WriteText(matches_text, &matches_file);
  FinishFileWriting(&matches_file, matches_path);
}

bool ReadMatchFile(const std::string& path,
                   const std::vector<size_t>& num_keypoints, PairMatrix* table,
                   std::string* error) {
  CHECK_NOTNULL(table);
  CHECK_NOTNULL(error);
  std::string text;
  std::string reason;
  if (!NumberTokens::ReadFile(path, &text, &reason)) {
    // Reset comes before Fail here too, so the table holds the image count even when the file
    // could not be read.
    table->Reset(num_keypoints.size());
    return Fail("cannot be read (" + reason + ")", table, error);
  }
  return ReadMatchText(std::move(text), num_keypoints, table, error);
}

bool ReadMatchText(std::string text, const std::vector<size_t>& num_keypoints,
                   PairMatrix* table, std::string* error) {
  CHECK_NOTNULL(table);
  CHECK_NOTNULL(error);
  const size_t num_images = num_keypoints.size();
  // The image count comes from `num_keypoints`, whatever size the table had before.
  table->Reset(num_images);
  NumberTokens tokens(std::move(text));
  // Every pair takes at least 6 characters ("r c m" and a line end), every
  // match 4 ("a b "): larger counts cannot be true.
  uint64_t num_pairs = 0;
  // The first argument of Next is the largest value accepted; a count above one pair per six
  // characters left is rejected, as is a number too large to parse.
  if (!tokens.Next(tokens.Remaining() / 6, &num_pairs)) {
    return Fail("no valid pair count", table, error);
  }
  for (uint64_t p = 0; p < num_pairs; ++p) {
    const std::string where = FormatString("pair %d: ", static_cast<int>(p));
    uint64_t row = 0;
    uint64_t column = 0;
    uint64_t num_matches = 0;
    // Capping row and column at UINT32_MAX makes the later casts to uint32_t lossless. Capping the
    // match count at a quarter of the characters left rejects "0 1 4000000000" in a short file.
    if (!tokens.Next(UINT32_MAX, &row) || !tokens.Next(UINT32_MAX, &column) ||
        !tokens.Next(tokens.Remaining() / 4, &num_matches)) {
      return Fail(where + "missing or bad head line", table, error);
    }
    // This rejects equal indices ("1 1"), reversed ones ("2 1") and a column past the last image
    // ("0 3" with three images); passing it also keeps the num_keypoints lookups below in range.
    if (!(row < column && column < num_images)) {
      return Fail(where + "image indices outside the image list", table, error);
    }
    // A pair already loaded means the file names it twice.
    if (table->Find(static_cast<uint32_t>(row),
                    static_cast<uint32_t>(column)) != nullptr) {
      return Fail(where + "listed twice", table, error);
    }
    auto geometry = std::make_unique<TwoViewGeometry>();
    // The match count is bounded by the text size, so this reservation cannot exceed what the file
    // could hold.
    geometry->inlier_matches.reserve(num_matches);
    for (uint64_t m = 0; m < num_matches; ++m) {
      uint64_t point1 = 0;
      uint64_t point2 = 0;
      if (!tokens.Next(UINT32_MAX, &point1) ||
          !tokens.Next(UINT32_MAX, &point2)) {
        return Fail(where + "missing or bad match", table, error);
      }
      // Each keypoint index must be below its own image's keypoint count: 10 fails against 10
      // keypoints.
      if (point1 >= num_keypoints[row] || point2 >= num_keypoints[column]) {
        return Fail(where + "keypoint index outside the keypoint list", table,
                    error);
      }
      // Only the matches are filled in; the geometry's config and matrix stay at their defaults.
      geometry->inlier_matches.emplace_back(static_cast<point2D_t>(point1),
                                            static_cast<point2D_t>(point2));
    }
    table->Put(static_cast<uint32_t>(row), static_cast<uint32_t>(column),
               std::move(geometry));
  }
  // Data left after the announced pairs fails the file, e.g. a second pair after a count of 1.
  if (!tokens.AtEnd()) {
    return Fail("more data than its counts announce", table, error);
  }
  return true;
}

}  // namespace zephal
