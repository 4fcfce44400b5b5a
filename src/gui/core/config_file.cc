#include "gui/core/config_file.h"

#include <glog/logging.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace zephal {
namespace {

bool IsLineEndChar(char c) { return c == '\r' || c == '\n'; }

}  // namespace

QString ConfigFilePath(const QString& config_folder) {
  return config_folder + QStringLiteral("/Config.txt");
}

std::string StripConfigLineEnd(const std::string& line) {
  // The file is written with CR LF; a CR before the line end is dropped as
  // part of it, and one more CR or LF in the last place goes too, so that a
  // CR CR LF end (left by editors that add their own CR) reads the same.
  std::string value = line;
  if (!value.empty() && value.back() == '\n') value.pop_back();
  if (!value.empty() && value.back() == '\r') value.pop_back();
  if (!value.empty() && IsLineEndChar(value.back())) value.pop_back();
  return value;
}

bool ReadConfigFile(const QString& path, AppConfig* config) {
  CHECK_NOTNULL(config);
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return false;
  const QByteArray contents = file.readAll();
  std::vector<std::string> lines;
  int start = 0;
  while (start < contents.size()) {
    int end = contents.indexOf('\n', start);
    end = end < 0 ? contents.size() : end + 1;
    lines.push_back(StripConfigLineEnd(
        std::string(contents.constData() + start, end - start)));
    start = end;
  }
  if (lines.empty()) return true;
  config->default_root_dir = QString::fromStdString(lines.front());
  for (size_t i = 1; i < lines.size(); ++i) {
    if (static_cast<int>(config->recent_projects.size()) >=
        kMaxRecentProjects) {
      break;
    }
    config->recent_projects.push_back(lines[i]);
  }
  return true;
}

bool WriteConfigFile(const QString& path, const AppConfig& config) {
  QDir().mkpath(QFileInfo(path).path());
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  QByteArray bytes = config.default_root_dir.toUtf8() + "\r\n";
  for (const std::string& entry : config.recent_projects) {
    bytes += QByteArray::fromStdString(entry) + "\r\n";
  }
  return file.write(bytes) == bytes.size();
}

}  // namespace zephal
