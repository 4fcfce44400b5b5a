#include "gui/core/recent_projects.h"

#include <QDir>
#include <QFileInfo>

namespace zephal {

const char kInvalidProjectLabel[] = "无效项目";

QString RecentProjectLabel(const std::string& entry) {
  // An empty entry has no folder; QFileInfo would take the working folder.
  if (entry.empty()) return QString::fromUtf8(kInvalidProjectLabel);
  const QFileInfo folder(QFileInfo(QString::fromStdString(entry)).path());
  if (!folder.isDir()) return QString::fromUtf8(kInvalidProjectLabel);
  return folder.fileName().isEmpty() ? folder.filePath() : folder.fileName();
}

int RecentEntryOfButton(int button, int entry_count) {
  if (button < 0 || button >= entry_count) return -1;
  return entry_count - 1 - button;
}

std::array<QString, kMaxRecentProjects> RecentButtonLabels(
    const std::vector<std::string>& recent) {
  std::array<QString, kMaxRecentProjects> labels;
  const int count = static_cast<int>(recent.size());
  for (int button = 0; button < kMaxRecentProjects; ++button) {
    const int entry = RecentEntryOfButton(button, count);
    if (entry >= 0) labels[button] = RecentProjectLabel(recent[entry]);
  }
  return labels;
}

}  // namespace zephal
