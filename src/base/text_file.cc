/*
 * Reads and writes the reconstruction's text files. TextFileReader opens a file through
 * OpenFileToRead and turns failure into TextFileError, hands out trimmed lines and counts each
 * one, so Fail can name path and line. TextFields walks a single line with a position index,
 * splitting on single spaces. Its number readers take the next field, require ParseNumber to
 * convert all of it, and report any failure through the reader's Fail. TextFields keeps a
 * reference to its reader, so the reader must outlive it.
 */
#include "base/text_file.h"

#include <cmath>
#include <locale>

#include "util/string.h"

namespace zephal {
namespace {

// Vertical tab and form feed are not included, so they stay in a trimmed line.
constexpr char kTrimSet[] = " \t\r\n";

// A negative descriptor means failure, and reason says why; it goes into the message after the
// path.
int OpenToRead(const std::string& path) {
  std::string reason;
  const int descriptor = OpenFileToRead(path, &reason);
  if (descriptor < 0) {
    throw TextFileError("Could not read " + path + ": " + reason);
  }
  return descriptor;
}

}  // namespace

FileOutputStream OpenTextFileForWriting(const std::string& path) {
  // Binary mode: line ends are written explicitly.
  FileOutputStream file = OpenFileForWriting(path);
  // The classic locale keeps '.' as the decimal separator whatever the global locale is.
  file.imbue(std::locale::classic());
  return file;
}

std::string TrimTextLine(const std::string& line) {
  const size_t begin = line.find_first_not_of(kTrimSet);
  // A line of blanks only becomes empty.
  if (begin == std::string::npos) {
    return "";
  }
  const size_t end = line.find_last_not_of(kTrimSet);
  // For "  a b\r", begin is 2 and end is 4, giving "a b".
  return line.substr(begin, end - begin + 1);
}

TextFileReader::TextFileReader(const std::string& path)
    : path_(path), file_(OpenToRead(path)) {}

bool TextFileReader::NextLine(std::string* line) {
  if (!std::getline(file_, *line)) {
    return false;
  }
  // Every physical line counts, comments and empty lines included, so the numbers Fail reports
  // start at 1.
  ++line_number_;
  *line = TrimTextLine(*line);
  return true;
}

bool TextFileReader::NextDataLine(std::string* line) {
  while (NextLine(line)) {
    // Trimming came first, so a '#' after leading blanks also marks a comment.
    if (!line->empty() && line->front() != '#') {
      return true;
    }
  }
  return false;
}

void TextFileReader::Fail(const std::string& message) const {
  throw TextFileError(path_ + ":" + std::to_string(line_number_) + ": " +
                      message);
}

// An empty line starts past its end (1 > 0), so AtEnd holds at once instead of giving one empty
// field.
TextFields::TextFields(const TextFileReader& file, const std::string& line)
    : file_(file), line_(line), position_(line.empty() ? 1 : 0) {}

std::string TextFields::NextText() {
  if (AtEnd()) {
    file_.Fail("missing field");
  }
  // Only a single space separates: "1  2" gives "1", "" and "2".
  size_t end = line_.find(' ', position_);
  if (end == std::string::npos) {
    end = line_.size();
  }
  std::string field = line_.substr(position_, end - position_);
  // After the last field, end is the size, so the position becomes size + 1 and AtEnd turns true;
  // for "7 -1", the position goes 0, 2, then 5.
  position_ = end + 1;
  return field;
}

std::string TextFields::Rest() {
  if (AtEnd()) {
    file_.Fail("missing field");
  }
  std::string rest = line_.substr(position_);
  // Size + 1 is the end mark that AtEnd tests.
  position_ = line_.size() + 1;
  return rest;
}

template <typename T>
T TextFields::ToNumber(const std::string& field, const char* type_name) const {
  T value{};
  // The field has already been consumed, so after a failed parse the next read starts at the
  // following field.
  if (ParseNumber(field, &value) != ParsedNumber::kNumber) {
    file_.Fail("\"" + field + "\" is not " + type_name);
  }
  return value;
}

double TextFields::ToFiniteReal(const std::string& field) const {
  const double value = ToNumber<double>(field, "a real number");
  // A parsed infinity or NaN is refused here.
  if (!std::isfinite(value)) {
    file_.Fail("a real number is not finite");
  }
  return value;
}

uint32_t TextFields::NextUInt32() {
  return ToNumber<uint32_t>(NextText(), "an unsigned 32-bit integer");
}

uint64_t TextFields::NextUInt64() {
  return ToNumber<uint64_t>(NextText(), "an unsigned 64-bit integer");
}

int TextFields::NextInt() { return ToNumber<int>(NextText(), "an integer"); }

double TextFields::NextReal() { return ToFiniteReal(NextText()); }

double TextFields::NextTrimmedReal() {
  // A field ends at a space, so only tabs, CR and LF can be left around it to trim.
  return ToFiniteReal(TrimTextLine(NextText()));
}

bool TextFields::SkipRepeatedSpaces() {
  while (position_ < line_.size() && line_[position_] == ' ') {
    ++position_;
  }
  // False when only spaces remained; the position then stops at the size, not past it.
  return position_ < line_.size();
}

uint8_t TextFields::NextColour() {
  // Read as an int first, so a non-number fails as "an integer" before the range check.
  const int value = NextInt();
  if (value < 0 || value > 255) {
    file_.Fail("colour " + std::to_string(value) + " is outside 0 to 255");
  }
  return static_cast<uint8_t>(value);
}

}  // namespace zephal
