#include "engine/lock_holder.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

namespace zephal {
namespace {

// A line of the table, as "1: FLOCK  ADVISORY  WRITE 1234 00:1a:5678 0
// EOF": its process when it is a granted lock on the file (device and
// inode), else 0. A waiter's line has "->" after the number.
pid_t HolderOnLine(const std::string& line, const struct stat& file) {
  std::istringstream fields(line);
  std::string number, kind, mode, access, process, place;
  if (!(fields >> number >> kind) || kind == "->") return 0;
  if (!(fields >> mode >> access >> process >> place)) return 0;
  unsigned major_number = 0;
  unsigned minor_number = 0;
  unsigned long long inode = 0;
  if (std::sscanf(place.c_str(), "%x:%x:%llu", &major_number, &minor_number,
                  &inode) != 3 ||
      major_number != major(file.st_dev) ||
      minor_number != minor(file.st_dev) || inode != file.st_ino) {
    return 0;
  }
  const long value = std::strtol(process.c_str(), nullptr, 10);
  return value > 0 ? static_cast<pid_t>(value) : 0;
}

enum class Shown { kRunning, kEnded, kNotShown };

// Whether the process whose entry is `entry` runs, from its status, with
// its real user; a zombie, whose parent has not yet collected it, has ended
// and holds nothing any more.
Shown StatusOf(const std::string& entry, uid_t* user) {
  std::ifstream status(entry + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.compare(0, 6, "State:") == 0 &&
        line.find_first_of("ZX", 6) == line.find_first_not_of(" \t", 6)) {
      return Shown::kEnded;
    }
    if (line.compare(0, 4, "Uid:") == 0) {
      *user = static_cast<uid_t>(std::strtoul(line.c_str() + 4, nullptr, 10));
      return Shown::kRunning;
    }
  }
  return Shown::kNotShown;
}

// Whether `process`, which the system does not show, is there: a signal
// may be sent to it, or only its user may send one (another user's process
// under /proc mounted with hidepid is not shown, yet runs).
bool ProcessThere(pid_t process) {
  return kill(process, 0) == 0 || errno == EPERM;
}

}  // namespace

LockHolder FindLockHolder(int descriptor, const std::string& locks_table,
                          const std::string& processes) {
  LockHolder holder;
  struct stat file;
  if (fstat(descriptor, &file) != 0) return holder;
  std::ifstream table(locks_table);
  std::string line;
  while (holder.process == 0 && std::getline(table, line)) {
    holder.process = HolderOnLine(line, file);
  }
  if (holder.process == 0) return holder;
  const std::string entry = processes + "/" + std::to_string(holder.process);
  // The name ends with a line end, and may hold others.
  std::ifstream name(entry + "/comm");
  holder.program.assign(std::istreambuf_iterator<char>(name), {});
  if (!holder.program.empty() && holder.program.back() == '\n') {
    holder.program.pop_back();
  }
  const Shown shown =
      holder.program.empty() ? Shown::kNotShown : StatusOf(entry, &holder.user);
  if (shown == Shown::kRunning) {
    holder.running = holder.shown = true;
    // Whatever its user chose: no escape sequence reaches a terminal.
    for (char& c : holder.program) {
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    }
    return holder;
  }
  holder.program.clear();
  holder.user = 0;
  holder.running = shown == Shown::kNotShown && ProcessThere(holder.process);
  return holder;
}

}  // namespace zephal
