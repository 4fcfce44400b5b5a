#ifndef ZEPHAL_GUI_CORE_NEW_PROJECT_H_
#define ZEPHAL_GUI_CORE_NEW_PROJECT_H_

// The rules of the new-project dialog: the folder proposed after browsing
// and the checks that create the project folder.

#include <QString>

namespace zephal {

// Messages of the dialog.
extern const char kEmptyProjectNameMessage[];
extern const char kBadProjectNameMessage[];
extern const char kEmptyProjectRootMessage[];
extern const char kProjectExistsMessage[];

// The project folder `folder` could not be made, for the system's `reason`.
QString ProjectFolderFailedText(const QString& folder, const QString& reason);

// The folder field after the user browsed to `chosen`: a separator is added
// unless it ends in one ('/' or '\'), then "Lumeth工程" unless the text
// already holds it.
QString BrowsedProjectRoot(const QString& chosen);

// Whether `name` can name a project folder inside the chosen folder: not
// empty, no '/' or '\', and neither "." nor "..".
bool IsUsableProjectName(const QString& name);

// Checks the dialog's fields and creates the project folder: the root
// folder `root_text` (one level, when missing) and in it the folder `name`.
// Returns the message to show (a folder that could not be made, the root
// or the project's, is named with the system's reason), or an empty text
// when the project folder was created; `project_folder` then holds its path
// (the root without one trailing '\' or else '/', a '/', the name).
QString CreateNewProjectFolder(const QString& name, const QString& root_text,
                               QString* project_folder);

}  // namespace zephal

#endif  // ZEPHAL_GUI_CORE_NEW_PROJECT_H_
