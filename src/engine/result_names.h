#ifndef ZEPHAL_ENGINE_RESULT_NAMES_H_
#define ZEPHAL_ENGINE_RESULT_NAMES_H_

// The names a run writes its results under in the project folder, as far as
// they are known before its work, and the check that each can take a file:
// a run that would fail at its end, after hours of work, on a FIFO, a
// folder, another user's link or a file it may not write at one of them is
// refused before it starts.
//
// The names (n: the project number): the feature and match files of a run
// that extracts (kp<n>.txt, kpd<n>.txt, extractresult<n>.txt,
// MatchedResult<n>.txt, F<n>.txt), the scene and the bounding boxes
// (sfm<n>.osgb, AABB<n>.txt), and the model files (Cameras<n>_<k>.txt,
// Images<n>_<k>.txt, Points3D<n>_<k>.txt) of every model k that has an
// entry in the folder already: a run writes as many models as it finds.
// The debug snapshots' names depend on the run and are not known.

#include <string>
#include <vector>

namespace zephal {

// The result files of a run into `project_dir` (ending with its separator),
// the feature and match files only when it `extracts`.
std::vector<std::string> ResultFilesOfRun(const std::string& project_dir,
                                          int project_number, bool extracts);

// Whether a writer could make or replace each of `paths` as
// util/file_opening.h opens files: nothing there, or a regular file that
// the rule lets the run write and that the run may write (or a link the
// walk follows to one of these). False for the first that cannot be, with
// it in `path` and the reason ("it is a FIFO (named pipe), not a file";
// "Permission denied (<link> is another user's link in a folder everyone
// may write, which is not followed)"; "Permission denied (<file> is a file
// of uid 4321 in a folder everyone may write, where only its owner or the
// folder's owner may write it)"; "Permission denied" for a file of mode
// 0644 of another user).
bool ResultFilesCanBeWritten(const std::vector<std::string>& paths,
                             std::string* path, std::string* reason);

}  // namespace zephal

#endif  // ZEPHAL_ENGINE_RESULT_NAMES_H_
