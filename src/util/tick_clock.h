#ifndef ZEPHAL_UTIL_TICK_CLOCK_H_
#define ZEPHAL_UTIL_TICK_CLOCK_H_

// A millisecond tick count for throttling and poll intervals: milliseconds of
// a monotonic clock, truncated to 32 bits. The count wraps after about 49.7
// days; an interval is always taken as the unsigned 32-bit difference of two
// readings (TicksSince), so a wrap between them is harmless.
//
// Code that throttles takes a TickClock, so tests step a clock of their own
// instead of sleeping.

#include <cstdint>
#include <functional>

namespace zephal {

using TickClock = std::function<uint32_t()>;

// Milliseconds since an arbitrary, fixed origin, modulo 2^32.
uint32_t MonotonicTickCount();

// The clock behind MonotonicTickCount.
TickClock SystemTickClock();

// Milliseconds from `since` to `now`, across a wrap of the count.
inline uint32_t TicksSince(uint32_t since, uint32_t now) {
  return static_cast<uint32_t>(now - since);
}

}  // namespace zephal

#endif  // ZEPHAL_UTIL_TICK_CLOCK_H_
