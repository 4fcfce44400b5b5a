/*
 * Turns errno values into the system's message text, decoded from the local encoding.
 */
#include "gui/core/system_reason.h"

#include <cerrno>
#include <cstring>

namespace zephal {

QString SystemReason(int error) {
  return QString::fromLocal8Bit(std::strerror(error));
}

QString LastReason() { return SystemReason(errno); }

}  // namespace zephal
