#ifndef ZEPHAL_GUI_CORE_CONFIG_FILE_H_
#define ZEPHAL_GUI_CORE_CONFIG_FILE_H_

// Config.txt, the application's small settings file: line 1 is the default
// folder for new projects, each further line one recently opened project
// file, oldest first. It lives in the user's configuration folder, because
// the program's own folder is not writable when installed system-wide.

#include <QByteArray>
#include <QString>
#include <string>
#include <vector>

#include "gui/core/file_save.h"

namespace zephal {

// At most this many recent projects are remembered.
constexpr int kMaxRecentProjects = 6;

struct AppConfig {
  // Default folder for new projects and start folder of the open dialog.
  QString default_root_dir;
  // Project-file paths as UTF-8 bytes, oldest first, at most
  // kMaxRecentProjects.
  std::vector<std::string> recent_projects;
};

// "<config_folder>/Config.txt".
QString ConfigFilePath(const QString& config_folder);

// Removes the line end of one line read from Config.txt: every CR and LF
// at its end. Lines may end in CR LF, CR CR LF, LF, a lone CR or nothing; all
// read the same.
std::string StripConfigLineEnd(const std::string& line);

// Reads Config.txt into `config`: line 1 replaces the default folder (also
// when empty), the next lines are appended to the recent list until it holds
// kMaxRecentProjects entries; further lines are ignored. The file is opened
// as OpenFileUnderRule opens it, as every file of the application is. A
// file that cannot be opened or read leaves `config` as it is and returns
// false.
bool ReadConfigFile(const QString& path, AppConfig* config);

// The values of the bytes of Config.txt into `config`, as ReadConfigFile
// reads them.
void ParseConfigFile(const QByteArray& bytes, AppConfig* config);

// The bytes of Config.txt: the default folder, then the recent entries
// oldest first, each followed by CR LF. A value that does not fit on one
// line is left out (the default folder's line stays, empty).
std::string ConfigFileText(const AppConfig& config);

// Writes Config.txt in full (ConfigFileText). Creates the configuration
// folder when missing; a failed save keeps the old file. False when the
// file cannot be written, `save` (when given) saying why and how.
bool WriteConfigFile(const QString& path, const AppConfig& config,
                     FileSave* save = nullptr);

}  // namespace zephal

#endif  // ZEPHAL_GUI_CORE_CONFIG_FILE_H_
