/*
 * Builds the product's title, window title, manual name and default project folder from fixed
 * strings and the version constants.
 */
#include "gui/core/app_values.h"

namespace zephal {

const char kTitleSeparator[] = "  ---  ";
const char kUngroupedLabel[] = "未分组";
const char kGroupSuffix[] = "组";

QString AppTitle() {
  // The major version fills %1 and the minor fills %2, so 1 and 0 give "V1.0".
  return QStringLiteral("Lumeth") +
         QStringLiteral("V%1.%2").arg(kVersionMajor).arg(kVersionMinor);
}

QString WindowTitle(const QString& project_folder_name) {
  return AppTitle() + QString::fromUtf8(kTitleSeparator) + project_folder_name;
}

QString ManualFileName() { return AppTitle() + QStringLiteral(".pdf"); }

QString InitialDefaultRootDir(const QString& home_folder) {
  return home_folder + QString::fromUtf8("/Lumeth工程");
}

}  // namespace zephal
