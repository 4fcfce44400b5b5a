#include "util/version.h"

#include "util/string.h"

namespace zephal {

const std::string version_number = "3.0";
// The build records no revision; the banners have always printed this text.
const std::string commit_id = "Unkown";
const std::string commit_date = "Unkown";

std::string VersionBanner() {
  return FormatString("ZEPHAL %s", version_number.c_str());
}

std::string BuildBanner() {
  return FormatString("Commit %s on %s %s", commit_id.c_str(),
                      commit_date.c_str(), "without CUDA");
}

}  // namespace zephal
