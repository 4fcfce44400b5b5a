#ifndef ZEPHAL_GUI_SANITIZED_BUILD_H_
#define ZEPHAL_GUI_SANITIZED_BUILD_H_

// Whether this build runs under AddressSanitizer or ThreadSanitizer, which
// reserve more address space than a limit on it would allow, take more
// memory for each allocation, and end a program that misuses memory in
// their own way (a report, then an abort) rather than by the signal the
// fault would raise.

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ZEPHAL_SANITIZED_BUILD 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ZEPHAL_SANITIZED_BUILD 1
#endif
#endif

namespace zephal {

#ifdef ZEPHAL_SANITIZED_BUILD
inline constexpr bool kSanitizedBuild = true;
#else
inline constexpr bool kSanitizedBuild = false;
#endif

}  // namespace zephal

#endif  // ZEPHAL_GUI_SANITIZED_BUILD_H_
