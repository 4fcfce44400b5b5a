/*
 * Reads a whole file into one string with a single sized read, then splits the string into
 * unsigned decimal tokens on white space. A token is refused when it holds a non-digit or a value
 * over the caller's limit.
 */
#include "engine/number_tokens.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "util/file_opening.h"

namespace zephal {
namespace {

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' ||
         c == '\f';
}

}  // namespace

bool NumberTokens::ReadFile(const std::string& path, std::string* text,
                            std::string* reason) {
  const int descriptor = OpenFileToRead(path, reason);
  if (descriptor < 0) return false;
  FileInputStream file(descriptor);
  // One read of the file's size: the descriptor file of a run has tens of
  // megabytes, which a string stream would copy over and over as it grows.
  const std::streamoff size = FileSize(&file);
  std::string contents(static_cast<size_t>(std::max<std::streamoff>(size, 0)),
                       '\0');
  // Cleared so that a short read which sets no errno is reported as the file having shrunk, rather
  // than with a stale error.
  errno = 0;
  if (size < 0 || !file.read(contents.data(), size)) {
    *reason = errno != 0 ? std::strerror(errno)
                         : "it became shorter while it was read";
    return false;
  }
  *text = std::move(contents);
  return true;
}

std::streamoff NumberTokens::FileSize(std::istream* stream) {
  if (!stream->seekg(0, std::ios::end)) return -1;
  const std::streamoff size = stream->tellg();
  if (size < 0 || !stream->seekg(0)) return -1;
  return size;
}

void NumberTokens::SkipSpace() {
  while (position_ < text_.size() && IsSpace(text_[position_])) ++position_;
}

bool NumberTokens::Next(uint64_t max_value, uint64_t* value) {
  SkipSpace();
  if (position_ >= text_.size()) return false;
  uint64_t number = 0;
  bool valid = true;
  size_t digits = 0;
  for (; position_ < text_.size() && !IsSpace(text_[position_]); ++position_) {
    const char c = text_[position_];
    if (c < '0' || c > '9') {
      // The rest of the token is still consumed, so the next call starts at the following token.
      valid = false;
      continue;
    }
    ++digits;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    // Tests number·10 + digit <= max_value without overflowing. With max 255 and number 25, digit
    // 5 passes ((255 − 5)/10 = 25) and digit 6 fails ((255 − 6)/10 = 24). The first test keeps
    // max_value − digit from wrapping.
    if (digit > max_value || number > (max_value - digit) / 10) {
      valid = false;
      continue;
    }
    number = number * 10 + digit;
  }
  if (!valid || digits == 0) return false;
  *value = number;
  return true;
}

bool NumberTokens::AtEnd() {
  SkipSpace();
  return position_ >= text_.size();
}

}  // namespace zephal
