#ifndef ZEPHAL_ENGINE_MATCH_EXPORT_H_
#define ZEPHAL_ENGINE_MATCH_EXPORT_H_

// The match export of a run: the pair table (base/pair_matrix.h) into
// MatchedResult%d.txt and F%d.txt of the run's folder and number
// (engine/match_files.h). The table is left as it is.

namespace zephal {

// 0 when both files were written; a file that could not be raises
// FileWriteError (util/file_writing.h), which ends the run as failed.
int ExportMatches();

}  // namespace zephal

#endif  // ZEPHAL_ENGINE_MATCH_EXPORT_H_
