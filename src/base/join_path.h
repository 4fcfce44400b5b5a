#ifndef ZEPHAL_BASE_JOIN_PATH_H_
#define ZEPHAL_BASE_JOIN_PATH_H_

#include <string>

namespace zephal {

// The folder `a` and the name `b` as one path: one '/' between them unless
// `a` is empty, `a` ends with '/' or `b` begins with '/'. An empty part adds
// nothing, so an empty folder gives the bare name.
std::string JoinPath(const std::string& a, const std::string& b);

}  // namespace zephal

#endif  // ZEPHAL_BASE_JOIN_PATH_H_
