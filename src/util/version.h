#ifndef ZEPHAL_UTIL_VERSION_H_
#define ZEPHAL_UTIL_VERSION_H_

// The version and build banners printed by the command-line option parser.

#include <string>

namespace zephal {

extern const std::string version_number;
extern const std::string commit_id;
extern const std::string commit_date;

// "ZEPHAL <version>".
std::string VersionBanner();
// "Commit <id> on <date> without CUDA".
std::string BuildBanner();

}  // namespace zephal

#endif  // ZEPHAL_UTIL_VERSION_H_
