/*
 * Identifies files by device and inode taken from stat, and versions them by adding size and
 * change time. It decides whether a named file may be loaded where it would hang. The refusal
 * first looks for the file among those above it, then checks the depth against kSceneDeepestNode.
 */
#include "gui/scene_read/shared/file_nesting.h"

#include <sys/stat.h>

#include <algorithm>

#include "gui/scene_read/shared/data.h"

namespace zephal {

bool IdentityOfOpenFile(int descriptor, FileIdentity* identity) {
  struct stat status;
  // On failure `identity` is left as it was.
  if (fstat(descriptor, &status) != 0) return false;
  *identity = IdentityOf(status);
  return true;
}

FileIdentity IdentityOf(const struct stat& status) {
  return {static_cast<int64_t>(status.st_dev),
          static_cast<int64_t>(status.st_ino)};
}

FileVersion VersionOf(const struct stat& status) {
  return {static_cast<int64_t>(status.st_dev),
          static_cast<int64_t>(status.st_ino),
          static_cast<int64_t>(status.st_size),
          static_cast<int64_t>(status.st_ctim.tv_sec) * 1000000000 +
              status.st_ctim.tv_nsec};
}

// A level equal to kSceneDeepestNode is still allowed; only deeper ones are refused.
bool NestsTooDeep(int level) { return level > kSceneDeepestNode; }

std::string NotLoadedForNestingReason(bool above_itself) {
  if (above_itself) {
    return "the file lies above the node that names it: the scene would "
           "nest without end";
  }
  return "the file would nest the scene's nodes deeper than " +
         std::to_string(kSceneDeepestNode) + " levels";
}

std::string NestingRefusal(const FileIdentity& file,
                           const std::vector<FileIdentity>& above, int level) {
  // The self-nesting check runs first, so a file that is both above itself and too deep gets the
  // above-itself reason.
  if (std::find(above.begin(), above.end(), file) != above.end()) {
    return NotLoadedForNestingReason(true);
  }
  if (NestsTooDeep(level)) return NotLoadedForNestingReason(false);
  return std::string();
}

}  // namespace zephal
