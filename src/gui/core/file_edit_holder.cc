#include "gui/core/file_edit_holder.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <QFile>
#include <fstream>
#include <sstream>
#include <string>

#include "engine/lock_holder.h"
#include "util/entry_description.h"
#include "util/file_opening.h"

namespace zephal {
namespace {

// The holder of the exclusive flock of what `descriptor` is open on. The
// table is read through a copy of its granted exclusive flocks alone, so
// that a reader's lock of bytes of the same file, which may stand beside
// that flock, is not taken for it.
LockHolder ExclusiveFlockHolder(int descriptor) {
  std::ifstream table("/proc/locks");
  std::string flocks;
  for (std::string line; std::getline(table, line);) {
    std::istringstream fields(line);
    std::string number, kind, mode, access;
    if (fields >> number >> kind >> mode >> access && kind == "FLOCK" &&
        access == "WRITE") {
      flocks += line + "\n";
    }
  }
  const int copy = memfd_create("flocks", MFD_CLOEXEC);
  if (copy < 0) return LockHolder();
  LockHolder holder;
  if (write(copy, flocks.data(), flocks.size()) ==
      static_cast<ssize_t>(flocks.size())) {
    holder =
        FindLockHolder(descriptor, "/proc/self/fd/" + std::to_string(copy));
  }
  close(copy);
  return holder;
}

// The holder of the exclusive flock of the file at `path`, or of its folder
// where `folder`; process 0 where it is not known.
LockHolder FlockHolderAt(const std::string& path, bool folder) {
  WalkedPath walked;
  std::string reason;
  if (!WalkToFile(path, &walked, &reason)) return LockHolder();
  if (folder) return ExclusiveFlockHolder(walked.folder());
  const int file = OpenWalkedFile(walked, O_RDONLY, &reason);
  if (file < 0) return LockHolder();
  const LockHolder holder = ExclusiveFlockHolder(file);
  close(file);
  return holder;
}

// Who `holder` is, as the engine's lock files name a holder.
QString HolderWords(const LockHolder& holder) {
  if (holder.running) {
    return QString::fromUtf8("进程%1（%2，%3）")
        .arg(holder.process)
        .arg(QString::fromStdString(holder.program),
             QString::fromStdString(UserNamed(holder.user)));
  }
  return QString::fromUtf8("进程%1已结束，它启动的一个程序")
      .arg(holder.process);
}

}  // namespace

QString KeptOutText(const QString& path, FileReplaceLock::KeptBy kept_by,
                    int editor_wait_ms) {
  const double seconds = editor_wait_ms / 1000.0;
  if (kept_by == FileReplaceLock::KeptBy::kEditorsLock) {
    return QString::fromUtf8(
               "另一个窗口正在修改它，%"
               "1秒后仍未改完（那个窗口可能已停止响应）；"
               "请待它保存完毕后再试一次")
        .arg(seconds);
  }
  const bool folder = kept_by == FileReplaceLock::KeptBy::kFolderFlock;
  const LockHolder holder =
      FlockHolderAt(QFile::encodeName(path).toStdString(), folder);
  const QString who = holder.process != 0
                          ? HolderWords(holder)
                          : QString::fromUtf8("另一个窗口或程序");
  return QString::fromUtf8(
             "%1锁住了%2（flock），%3秒后仍未放开；"
             "请待它放开后再试一次")
      .arg(who, folder ? QString::fromUtf8("它所在的文件夹")
                       : QString::fromUtf8("它"))
      .arg(seconds);
}

}  // namespace zephal
