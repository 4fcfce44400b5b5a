#ifndef ZEPHAL_GUI_SCENE_READ_SHARED_SANITIZED_BUILD_H_
#define ZEPHAL_GUI_SCENE_READ_SHARED_SANITIZED_BUILD_H_

// Whether this build runs under AddressSanitizer or ThreadSanitizer, which
// reserve more address space than a limit on it would allow, take more
// memory for each allocation, and end a program that misuses memory in
// their own way (a report, then an abort) rather than by the signal the
// fault would raise.

#if defined(__SANITIZE_THREAD__)
#define ZEPHAL_THREAD_SANITIZED_BUILD 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ZEPHAL_THREAD_SANITIZED_BUILD 1
#endif
#endif

#if defined(__SANITIZE_ADDRESS__) || defined(ZEPHAL_THREAD_SANITIZED_BUILD)
#define ZEPHAL_SANITIZED_BUILD 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZEPHAL_SANITIZED_BUILD 1
#endif
#endif

#include <cstdint>

namespace zephal {

#ifdef ZEPHAL_SANITIZED_BUILD
inline constexpr bool kSanitizedBuild = true;
#else
inline constexpr bool kSanitizedBuild = false;
#endif

// Whether that sanitizer is ThreadSanitizer, whose shadow of every byte a
// program uses is larger than the byte and whose checks of every access
// slow it far more.
#ifdef ZEPHAL_THREAD_SANITIZED_BUILD
inline constexpr bool kThreadSanitizedBuild = true;
#else
inline constexpr bool kThreadSanitizedBuild = false;
#endif

// What the sanitizers' records of every allocation, their shadow of every
// byte and their quarantine of freed memory (which
// gui/scene_read/reader/lumeth_scene_check_main.cc keeps small) add to a
// reading process's memory over a read.
inline constexpr int64_t kSanitizerReadMemory =
    kSanitizedBuild ? int64_t{64} << 20 : 0;

}  // namespace zephal

#endif  // ZEPHAL_GUI_SCENE_READ_SHARED_SANITIZED_BUILD_H_
