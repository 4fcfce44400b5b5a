#ifndef ZEPHAL_GUI_CORE_APP_VALUES_H_
#define ZEPHAL_GUI_CORE_APP_VALUES_H_

// Values of the desktop application that exist before any window: the
// product name and version, the window title, the group texts of the photo
// table and the default folder for new projects.

#include <QString>

namespace zephal {

// The major version is also written into the project file.
constexpr int kVersionMajor = 1;
constexpr int kVersionMinor = 0;

// "LumethV1.0": the base of the window title and of the manual's name.
QString AppTitle();

// Separates the product from the open project's folder name in the title.
extern const char kTitleSeparator[];

// The window title: AppTitle(), the separator and, while a project is open,
// the name of its folder (empty when none is open).
QString WindowTitle(const QString& project_folder_name = QString());

// Group cell texts of the photo table: a group number followed by the
// suffix ("3组"), or the ungrouped label.
extern const char kUngroupedLabel[];
extern const char kGroupSuffix[];

// The file name of the user manual that lies next to the program.
QString ManualFileName();

// The default folder for new projects until Config.txt names another one:
// the user's home folder followed by "/Lumeth工程".
QString InitialDefaultRootDir(const QString& home_folder);

}  // namespace zephal

#endif  // ZEPHAL_GUI_CORE_APP_VALUES_H_
