#ifndef ZEPHAL_ENGINE_MATCH_FILES_H_
#define ZEPHAL_ENGINE_MATCH_FILES_H_

// The two match files of a run, in the project folder, %d the run number,
// every line ending in CR LF, the pairs in the pair table's walk order
// (base/pair_matrix.h):
//  - MatchedResult%d.txt: the number of pairs P; per pair the line
//    "r c m" (image indices r < c, m matches) and one line of m times
//    "a b " (keypoint index in image r, keypoint index in image c);
//  - F%d.txt: P; per pair "r c " and one line of the nine entries of the
//    pair's fundamental matrix column after column, each rounded to single
//    precision and written "%.12f ".
// Readers take any white space between numbers (CR CR LF too).

#include <cstddef>
#include <string>
#include <vector>

#include "base/pair_matrix.h"

namespace zephal {

std::string MatchedResultFilePath(const std::string& project_dir,
                                  int project_number);
std::string FundamentalMatrixFilePath(const std::string& project_dir,
                                      int project_number);

// Opens (truncating) MatchedResult%d.txt, then F%d.txt, and writes both. A
// file that cannot be opened or written raises FileWriteError
// (util/file_writing.h) naming it; a file opened before stays empty.
void WriteMatchFiles(const std::string& project_dir, int project_number,
                     const PairMatrix& table);

// Reads a MatchedResult%d.txt into `table` (reset to the number of images
// first): one record per pair holding only its matches. The file comes from
// outside, so everything is checked against `num_keypoints` (the keypoint
// count of every image): the counts, the image indices (r < c < images, each
// pair once), the keypoint indices, and that the file holds exactly what its
// counts announce. A file that breaks any of these leaves the table empty
// and returns false with the reason in `error`.
bool ReadMatchFile(const std::string& path,
                   const std::vector<size_t>& num_keypoints, PairMatrix* table,
                   std::string* error);

// ReadMatchFile of a file's whole text, read by a caller that opens its
// files its own way.
bool ReadMatchText(std::string text, const std::vector<size_t>& num_keypoints,
                   PairMatrix* table, std::string* error);

}  // namespace zephal

#endif  // ZEPHAL_ENGINE_MATCH_FILES_H_
