/*
 * Builds the Chinese texts a 3D view shows while it reads a file and logs about it: the reading
 * line with its elapsed time, the cancel button, and the cancelled, left-out and
 * paged-file-not-loaded lines. Each text shows the path with the platform's native separators.
 */
#include "gui/core/scene_read_texts.h"

#include <QDir>
#include <QStringList>

namespace zephal {
namespace {

constexpr int64_t kSecondMs = 1000;
constexpr int64_t kMinuteSeconds = 60;

QString ShownPath(const QString& path) {
  return QDir::toNativeSeparators(path);
}

// "7秒", "1分05秒".
QString DurationText(int64_t elapsed_ms) {
  // Integer division drops the fraction, so 1999 ms shows as 1秒.
  const int64_t seconds = elapsed_ms / kSecondMs;
  if (seconds < kMinuteSeconds) {
    return QString::fromUtf8("%1秒").arg(seconds);
  }
  // From one minute on, 65000 ms is 65 s and shows as 1分05秒. Seconds are padded to two digits and
  // minutes are not capped, so one hour shows as 60分00秒.
  return QString::fromUtf8("%1分%2秒")
      .arg(seconds / kMinuteSeconds)
      .arg(seconds % kMinuteSeconds, 2, 10, QLatin1Char('0'));
}

}  // namespace

const char kCancelSceneReadText[] = "取消读取";

QString SceneReadingText(const QString& path, int64_t elapsed_ms) {
  QString text = QString::fromUtf8("正在读取“%1”…").arg(ShownPath(path));
  // Below the threshold the line names only the file.
  if (elapsed_ms >= kSceneReadTimeShownFromMs) {
    text += QString::fromUtf8("（已用时%1）").arg(DurationText(elapsed_ms));
  }
  return text;
}

QString SceneReadCancelledText(const QString& path) {
  return QString::fromUtf8("已取消读取文件“%1”，视图没有显示它。")
      .arg(ShownPath(path));
}

QString SceneLeftOutText(const QString& path,
                         const std::vector<std::string>& left_out) {
  // An empty result lets the caller log nothing when no content was left out.
  if (left_out.empty()) return QString();
  QStringList kinds;
  for (const std::string& kind : left_out) {
    kinds << QString::fromStdString(kind);
  }
  // Kinds appear in the order given, joined by a full-width semicolon.
  return QString::fromUtf8("文件“%1”中有视图不显示的内容，已略去：%2")
      .arg(ShownPath(path), kinds.join(QString::fromUtf8("；")));
}

QString PagedFileNotLoadedText(const QString& path, const bool above_itself,
                               const int deepest) {
  // The self-nesting case comes first and does not use `deepest`.
  if (above_itself) {
    return QString::fromUtf8(
               "视图没有载入文件“%1”：分页场景在它自己之下又引用了它，"
               "会无限嵌套。")
        .arg(ShownPath(path));
  }
  return QString::fromUtf8(
             "视图没有载入文件“%1”：载入它会使场景的节点嵌套超过%2层。")
      .arg(ShownPath(path))
      .arg(deepest);
}

}  // namespace zephal
