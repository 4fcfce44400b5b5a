#include "util/tick_clock.h"

#include <chrono>

namespace zephal {

uint32_t MonotonicTickCount() {
  const auto since_origin = std::chrono::steady_clock::now().time_since_epoch();
  const auto milliseconds =
      std::chrono::duration_cast<std::chrono::milliseconds>(since_origin);
  // Truncation keeps the low 32 bits, as a 32-bit tick counter would.
  return static_cast<uint32_t>(static_cast<uint64_t>(milliseconds.count()));
}

TickClock SystemTickClock() { return &MonotonicTickCount; }

}  // namespace zephal
