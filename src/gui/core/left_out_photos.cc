#include "gui/core/left_out_photos.h"

#include <QDir>

namespace zephal {
namespace {

// How many photographs the box names; a folder of broken files would make a
// box taller than the screen, its button out of reach.
constexpr int kNamedInBox = 10;

}  // namespace

QString LeftOutPhotoRunLine(const LeftOutPhoto& photo) {
  return QString("WARNING: Leaving out photograph %1: %2.")
      .arg(photo.path, photo.reason);
}

QString LeftOutPhotoLogLine(const LeftOutPhoto& photo) {
  return QString::fromUtf8("照片“%1”无法读取，没有加入图片列表：%2")
      .arg(QDir::toNativeSeparators(photo.path), photo.reason);
}

QString LeftOutPhotosBoxText(const std::vector<LeftOutPhoto>& photos) {
  if (photos.empty()) return QString();
  const int count = static_cast<int>(photos.size());
  QString text =
      QString::fromUtf8("%1张照片无法读取，没有加入图片列表：").arg(count);
  for (int k = 0; k < count && k < kNamedInBox; ++k) {
    text +=
        QString::fromUtf8("\n“%1”：%2")
            .arg(QDir::toNativeSeparators(photos[k].path), photos[k].reason);
  }
  if (count > kNamedInBox) {
    text +=
        QString::fromUtf8("\n另有%1张照片没有加入，输出日志列出了全部照片。")
            .arg(count - kNamedInBox);
  }
  return text;
}

}  // namespace zephal
