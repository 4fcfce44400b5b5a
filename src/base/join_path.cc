/*
 * Joins a folder and a name into one path, adding a '/' only when neither side has one.
 */
#include "base/join_path.h"

namespace zephal {

std::string JoinPath(const std::string& a, const std::string& b) {
  if (a.empty()) {
    return b;
  }
  if (b.empty() || a.back() == '/' || b.front() == '/') {
    return a + b;
  }
  return a + '/' + b;
}

}  // namespace zephal
