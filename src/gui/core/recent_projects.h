#ifndef ZEPHAL_GUI_CORE_RECENT_PROJECTS_H_
#define ZEPHAL_GUI_CORE_RECENT_PROJECTS_H_

// Labels of the six recent-project buttons of the start page.

#include <QString>
#include <array>
#include <string>
#include <vector>

#include "gui/core/config_file.h"

namespace zephal {

// Shown for a recent project whose folder no longer exists.
extern const char kInvalidProjectLabel[];

// The name of the folder that holds the project file `entry` (UTF-8), when
// that folder exists; else kInvalidProjectLabel.
QString RecentProjectLabel(const std::string& entry);

// Button i (0 for the first button) shows the (i+1)-th newest entry of
// `recent` (oldest first); buttons without an entry get an empty text.
std::array<QString, kMaxRecentProjects> RecentButtonLabels(
    const std::vector<std::string>& recent);

// The entry that button `button` opens, or -1 when it has none.
int RecentEntryOfButton(int button, int entry_count);

// Puts `project_file` (UTF-8) at the newest end of `recent` (oldest first):
// an equal entry is taken out first (paths compare case-sensitively, as the
// file system does), and the oldest entries go beyond kMaxRecentProjects.
void AddRecentProject(const std::string& project_file,
                      std::vector<std::string>* recent);

}  // namespace zephal

#endif  // ZEPHAL_GUI_CORE_RECENT_PROJECTS_H_
