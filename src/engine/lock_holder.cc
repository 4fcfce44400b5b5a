#include "engine/lock_holder.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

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

// The real user of `process` while it runs, from its status; false for a
// process that has ended (a zombie, whose parent has not yet collected it,
// holds nothing any more) or that the system does not show.
bool UserOfRunningProcess(pid_t process, uid_t* user) {
  std::ifstream status("/proc/" + std::to_string(process) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.compare(0, 6, "State:") == 0 &&
        line.find_first_of("ZX", 6) == line.find_first_not_of(" \t", 6)) {
      return false;
    }
    if (line.compare(0, 4, "Uid:") == 0) {
      *user = static_cast<uid_t>(std::strtoul(line.c_str() + 4, nullptr, 10));
      return true;
    }
  }
  return false;
}

}  // namespace

LockHolder FindLockHolder(int descriptor, const std::string& locks_table) {
  LockHolder holder;
  struct stat file;
  if (fstat(descriptor, &file) != 0) return holder;
  std::ifstream table(locks_table);
  std::string line;
  while (holder.process == 0 && std::getline(table, line)) {
    holder.process = HolderOnLine(line, file);
  }
  if (holder.process == 0) return holder;
  // The name ends with a line end, and may hold others.
  std::ifstream name("/proc/" + std::to_string(holder.process) + "/comm");
  holder.program.assign(std::istreambuf_iterator<char>(name), {});
  if (!holder.program.empty() && holder.program.back() == '\n') {
    holder.program.pop_back();
  }
  if (!holder.program.empty() &&
      UserOfRunningProcess(holder.process, &holder.user)) {
    holder.running = true;
    // Whatever its user chose: no escape sequence reaches a terminal.
    for (char& c : holder.program) {
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    }
  } else {
    holder.program.clear();
  }
  return holder;
}

}  // namespace zephal
