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

// The user `user`, by name where it has one, else by number.
QString UserWords(uid_t user) {
  const std::string name = UserName(user);
  if (name.empty()) return QString::fromUtf8("编号为%1的用户").arg(user);
  return QString::fromUtf8("用户%1").arg(QString::fromStdString(name));
}

// Who `holder` is, as the engine's lock files name a holder.
QString HolderWords(const LockHolder& holder) {
  if (holder.running && holder.shown) {
    return QString::fromUtf8("进程%1（%2，%3）")
        .arg(holder.process)
        .arg(QString::fromStdString(holder.program), UserWords(holder.user));
  }
  if (holder.running) {
    return QString::fromUtf8("进程%1（系统没有向本用户显示它的程序和用户）")
        .arg(holder.process);
  }
  return QString::fromUtf8("进程%1已结束，它启动的一个程序")
      .arg(holder.process);
}

}  // namespace

QString KeptOutText(const QString& path,
                    const FileReplaceLock::KeptOut& kept_out, int waited_ms) {
  const double seconds = waited_ms / 1000.0;
  const bool in_turn =
      kept_out.ended == FileReplaceLock::WaitEnded::kTurnsInAll;
  if (kept_out.by == FileReplaceLock::KeptBy::kEditorsLock) {
    return QString::fromUtf8(
               in_turn ? "其他窗口接连修改它，这次修改等了%1秒仍未轮到；"
                         "请待它们保存完毕后再试一次"
                       : "另一个窗口正在修改它，%1秒后仍未改完"
                         "（那个窗口可能已停止响应）；"
                         "请待它保存完毕后再试一次")
        .arg(seconds);
  }
  const bool folder = kept_out.by == FileReplaceLock::KeptBy::kFolderFlock;
  const LockHolder holder =
      FlockHolderAt(QFile::encodeName(path).toStdString(), folder);
  const QString who = holder.process != 0
                          ? HolderWords(holder)
                          : QString::fromUtf8("另一个窗口或程序");
  const QString what =
      folder ? QString::fromUtf8("它所在的文件夹") : QString::fromUtf8("它");
  if (in_turn) {
    return QString::fromUtf8(
               "%1接连被其他窗口或程序锁住（flock），这次修改等了%2秒"
               "仍未轮到，现在锁住它的是%3；请稍后再试一次")
        .arg(what, QString::number(seconds), who);
  }
  // At once, so that a program's name holds no marker for a later one.
  return QString::fromUtf8(
             "%1锁住了%2（flock），%3秒后仍未放开；"
             "请待它放开后再试一次")
      .arg(who, what, QString::number(seconds));
}

}  // namespace zephal
