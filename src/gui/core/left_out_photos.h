#ifndef ZEPHAL_GUI_CORE_LEFT_OUT_PHOTOS_H_
#define ZEPHAL_GUI_CORE_LEFT_OUT_PHOTOS_H_

// The words for photographs that an import or the run command's listing of
// a folder left out: each is named with its reason (the reason as the read
// of the photograph gives it), as the engine names the photographs it
// skips, so that a user who gave twelve photographs and finds eleven knows
// which one is missing and why.

#include <QString>
#include <vector>

#include "gui/core/photo_import.h"

namespace zephal {

// The run command's line: "WARNING: Leaving out photograph PATH: REASON."
QString LeftOutPhotoRunLine(const LeftOutPhoto& photo);

// The window's log pane line of one photograph the import left out.
QString LeftOutPhotoLogLine(const LeftOutPhoto& photo);

// The one box of an import that left photographs out: the first ten named
// with their reasons, the others counted (the log pane names every one).
// Empty when none was left out.
QString LeftOutPhotosBoxText(const std::vector<LeftOutPhoto>& photos);

}  // namespace zephal

#endif  // ZEPHAL_GUI_CORE_LEFT_OUT_PHOTOS_H_
