#ifndef ZEPHAL_GUI_SCENE_READ_SHARED_DEFLATE_BOUND_H_
#define ZEPHAL_GUI_SCENE_READ_SHARED_DEFLATE_BOUND_H_

// The most that deflate (zlib, gzip, a PNG picture's data) makes of its
// bytes: a stream claiming to hold more than this of what is left of it
// cannot hold it. Header only.

#include <cstdint>

namespace zephal {

// Deflate makes at most 258 bytes of two bits (a length's code and a
// distance's, one bit each): 1032 of a byte.
constexpr int64_t kMostInflatedOfAByte = 1032;

// What inflating `bytes` of a deflated stream can make at most, never past
// what a 64-bit size holds.
constexpr int64_t MostInflatedOf(int64_t bytes) {
  constexpr int64_t kMost = int64_t{1} << 62;
  return bytes <= 0                             ? 0
         : bytes > kMost / kMostInflatedOfAByte ? kMost
                                                : bytes * kMostInflatedOfAByte;
}

}  // namespace zephal

#endif  // ZEPHAL_GUI_SCENE_READ_SHARED_DEFLATE_BOUND_H_
