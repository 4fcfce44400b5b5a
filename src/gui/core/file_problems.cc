#include "gui/core/file_problems.h"

#include <QDir>

namespace zephal {

QString SaveFailedText(const QString& path, const QString& reason) {
  return QString::fromUtf8("无法保存文件“%1”：%2。已有的文件保持不变。")
      .arg(QDir::toNativeSeparators(path), reason);
}

QString ReadFailedText(const QString& path, const QString& reason) {
  return QString::fromUtf8("无法读取文件“%1”：%2")
      .arg(QDir::toNativeSeparators(path), reason);
}

QString ProjectFolderNotWritableText(const QString& folder,
                                     const QString& reason) {
  return QString::fromUtf8(
             "工程文件夹“%1”无法写入文件（%2），计算没有开始。"
             "请让该文件夹可写，或把工程移到可写的文件夹中。")
      .arg(QDir::toNativeSeparators(folder), reason);
}

QString RunLogNotCreatableText(const QString& path, const QString& reason) {
  return QString::fromUtf8("无法创建运行记录文件“%1”（%2），计算没有开始。")
      .arg(QDir::toNativeSeparators(path), reason);
}

}  // namespace zephal
