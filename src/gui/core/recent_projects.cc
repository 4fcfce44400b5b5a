/*
 * Maps the recent-project list, kept oldest first, onto the start page's buttons, with the newest
 * on button 0. RecentEntryOfButton does the index reversal that both the labels and a button's
 * click use. AddRecentProject keeps the list free of repeats and at most kMaxRecentProjects long.
 */
#include "gui/core/recent_projects.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>

namespace zephal {

const char kInvalidProjectLabel[] = "无效项目";

QString RecentProjectLabel(const std::string& entry) {
  // An empty entry has no folder; QFileInfo would take the working folder.
  if (entry.empty()) return QString::fromUtf8(kInvalidProjectLabel);
  // The label comes from the folder holding the file, not from the file's own name.
  const QFileInfo folder(QFileInfo(QString::fromStdString(entry)).path());
  if (!folder.isDir()) return QString::fromUtf8(kInvalidProjectLabel);
  // A root folder has an empty fileName, so its whole path is shown instead.
  return folder.fileName().isEmpty() ? folder.filePath() : folder.fileName();
}

int RecentEntryOfButton(int button, int entry_count) {
  if (button < 0 || button >= entry_count) return -1;
  // E.g. with 3 entries, button 0 gives entry 2 and button 2 gives entry 0.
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

void AddRecentProject(const std::string& project_file,
                      std::vector<std::string>* recent) {
  recent->erase(std::remove(recent->begin(), recent->end(), project_file),
                recent->end());
  recent->push_back(project_file);
  // Removing from the front drops the oldest entries first.
  while (static_cast<int>(recent->size()) > kMaxRecentProjects) {
    recent->erase(recent->begin());
  }
}

}  // namespace zephal
