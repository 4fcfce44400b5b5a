#include "gui/core/shown_after_edit.h"

namespace zephal {
namespace {

// The edit's last read is what the file holds now: it read the file and
// nothing changed it after.
bool ReadIsTheFile(const FileEditReport& report) {
  return report.now.state == SeenFile::State::kRead ||
         report.now.state == SeenFile::State::kMissing;
}

}  // namespace

ShownAfterEdit ShownAfterEditOf(const FileEditReport& report,
                                const AfterFailedSave after_failed_save) {
  switch (report.result) {
    case FileEditResult::kSaved:
      return ShownAfterEdit::kChanged;
    case FileEditResult::kNotApplicable:
      return ReadIsTheFile(report) ? ShownAfterEdit::kRead
                                   : ShownAfterEdit::kFileNow;
    case FileEditResult::kNotRead:
      return ShownAfterEdit::kAsBefore;
    case FileEditResult::kNotSaved:
      break;
  }
  if (after_failed_save == AfterFailedSave::kKeepShown) {
    return ShownAfterEdit::kAsBefore;
  }
  return ReadIsTheFile(report) ? ShownAfterEdit::kRead
                               : ShownAfterEdit::kFileNow;
}

}  // namespace zephal
