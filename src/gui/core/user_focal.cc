/*
 * Checks that a typed focal text is a plain decimal the engine can read as a positive
 * single-precision number or an unsigned zero, and builds the refusal message that quotes the
 * text.
 */
#include "gui/core/user_focal.h"

#include <charconv>
#include <cmath>
#include <string>

namespace zephal {

bool IsUserFocalText(const QString& text) {
  const std::string bytes = text.toStdString();
  const char* begin = bytes.data();
  const char* end = begin + bytes.size();
  double value = 0.0;
  // from_chars reads no blanks, no '+' and no locale's decimal comma.
  const std::from_chars_result result = std::from_chars(begin, end, value);
  if (result.ec != std::errc() || result.ptr != end) return false;
  // A successful parse read at least one character, so front() exists; "-0" is refused.
  if (value == 0.0) return bytes.front() != '-';
  const float narrowed = static_cast<float>(value);
  // 1e39 narrows to infinity and 1e-50 to zero, so both are refused.
  return std::isfinite(narrowed) && narrowed > 0.0f;
}

QString UserFocalRefusedMessage(const QString& text) {
  return QString::fromUtf8(
             "用户定义焦距“%1”无效：请输入以像素计的正数，或输入 0 "
             "表示不指定。该值未被采用。")
      .arg(text);
}

}  // namespace zephal
