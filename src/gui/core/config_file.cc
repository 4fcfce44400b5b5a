#include "gui/core/config_file.h"

#include <glog/logging.h>

#include <QDir>
#include <QFileInfo>

#include "gui/core/qt_file_opening.h"
#include "gui/core/xml_file.h"

namespace zephal {
namespace {

bool IsLineEndChar(char c) { return c == '\r' || c == '\n'; }

// Whether `value` reads back as written on a line of its own.
bool FitsOnOneLine(const std::string& value) {
  return value.find('\n') == std::string::npos &&
         (value.empty() || value.back() != '\r');
}

}  // namespace

QString ConfigFilePath(const QString& config_folder) {
  return config_folder + QStringLiteral("/Config.txt");
}

std::string StripConfigLineEnd(const std::string& line) {
  // The file is written with CR LF; editors may add a CR of their own. No
  // value ends in a CR, so every CR and LF at the end goes: a value reads
  // the same on every read, and the same after it was written back.
  std::string value = line;
  while (!value.empty() && IsLineEndChar(value.back())) value.pop_back();
  return value;
}

bool ReadConfigFile(const QString& path, AppConfig* config) {
  CHECK_NOTNULL(config);
  QByteArray contents;
  QString reason;
  if (!ReadRegularFile(path, &contents, &reason)) return false;
  ParseConfigFile(contents, config);
  return true;
}

void ParseConfigFile(const QByteArray& contents, AppConfig* config) {
  CHECK_NOTNULL(config);
  std::vector<std::string> lines;
  int start = 0;
  while (start < contents.size()) {
    int end = contents.indexOf('\n', start);
    end = end < 0 ? contents.size() : end + 1;
    lines.push_back(StripConfigLineEnd(
        std::string(contents.constData() + start, end - start)));
    start = end;
  }
  if (lines.empty()) return;
  config->default_root_dir = QString::fromStdString(lines.front());
  for (size_t i = 1; i < lines.size(); ++i) {
    if (static_cast<int>(config->recent_projects.size()) >=
        kMaxRecentProjects) {
      break;
    }
    config->recent_projects.push_back(lines[i]);
  }
}

std::string ConfigFileText(const AppConfig& config) {
  // A value that would not read back as one line is left out.
  const std::string root = config.default_root_dir.toStdString();
  std::string bytes = (FitsOnOneLine(root) ? root : "") + "\r\n";
  for (const std::string& entry : config.recent_projects) {
    if (FitsOnOneLine(entry)) bytes += entry + "\r\n";
  }
  return bytes;
}

bool WriteConfigFile(const QString& path, const AppConfig& config,
                     FileSave* save) {
  // A folder that cannot be made shows in the save's own reason.
  QDir().mkpath(QFileInfo(path).path());
  return WriteFileBytes(path, ConfigFileText(config), save);
}

}  // namespace zephal
