#ifndef ZEPHAL_ENGINE_NUMBER_TOKENS_H_
#define ZEPHAL_ENGINE_NUMBER_TOKENS_H_

// Non-negative decimal numbers separated by white space, as the engine's own
// text files hold them (extractresult%d.txt, MatchedResult%d.txt). The whole
// text is in memory, so a reader can also tell how much of it is left.

#include <cstddef>
#include <cstdint>
#include <istream>
#include <string>
#include <utility>

namespace zephal {

class NumberTokens {
 public:
  explicit NumberTokens(std::string text) : text_(std::move(text)) {}

  // Reads the whole file, opened as OpenFileToRead (util/file_opening.h)
  // opens it; false with the reason when it cannot be opened (a FIFO, a
  // device or a folder at its name among them) or read.
  static bool ReadFile(const std::string& path, std::string* text,
                       std::string* reason);

  // The size of a freshly opened stream, which is left at its start; -1
  // when it cannot be told.
  static std::streamoff FileSize(std::istream* stream);

  // The next token as a number of at most `max_value`: digits only, no sign.
  // False (leaving `value` untouched) at the end of the text, for any other
  // token or for a larger number; the token is consumed either way.
  bool Next(uint64_t max_value, uint64_t* value);

  // Whether only white space is left.
  bool AtEnd();

  // Characters not yet read.
  size_t Remaining() const { return text_.size() - position_; }

 private:
  void SkipSpace();

  std::string text_;
  size_t position_ = 0;
};

}  // namespace zephal

#endif  // ZEPHAL_ENGINE_NUMBER_TOKENS_H_
