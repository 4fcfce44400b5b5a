#ifndef ZEPHAL_BASE_TEXT_FILE_H_
#define ZEPHAL_BASE_TEXT_FILE_H_

// Line rules of the reconstruction's text files (cameras, images, 3D points
// and the text exports):
//  - lines end with CR LF; readers also accept a bare LF;
//  - reals in the default stream notation (6 significant digits, like %g);
//  - readers trim spaces, tabs, CR and LF at both ends of a line and skip
//    empty lines and lines beginning with '#';
//  - numbers may carry one leading '+' (unsigned ones no '-');
//  - fields are separated by single spaces, so two spaces make an empty
//    field.
// Everything read comes from outside: a malformed file raises TextFileError
// naming the file and line, never a fatal check.

#include <cstdint>
#include <istream>
#include <stdexcept>
#include <string>

#include "util/file_opening.h"
#include "util/file_writing.h"

namespace zephal {

constexpr char kTextLineEnd[] = "\r\n";

class TextFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Opens a file for writing text with explicit CR LF line ends, truncating it,
// with the classic locale's number format, as OpenFileForWriting
// (util/file_writing.h) opens it. FileWriteError when it cannot be opened;
// a writer ends with FinishFileWriting, which raises it for a failed write.
FileOutputStream OpenTextFileForWriting(const std::string& path);

// Trims spaces, tabs, CR and LF at both ends.
std::string TrimTextLine(const std::string& line);

class TextFileReader {
 public:
  // Opens the file as OpenFileToRead (util/file_opening.h) opens it: a
  // FIFO, a device or a folder is refused before a read could wait for
  // ever or read nothing. Throws TextFileError naming the file and the
  // reason when it cannot be opened.
  explicit TextFileReader(const std::string& path);

  // The next line, trimmed; false at the end of the file.
  bool NextLine(std::string* line);
  // The next line that is neither empty nor a comment.
  bool NextDataLine(std::string* line);

  // The underlying stream, for binary data that follows text lines.
  std::istream& Stream() { return file_; }

  // Throws TextFileError with the path and the current line number.
  [[noreturn]] void Fail(const std::string& message) const;

 private:
  std::string path_;
  FileInputStream file_;
  int line_number_ = 0;
};

// The fields of one data line, taken in order.
class TextFields {
 public:
  TextFields(const TextFileReader& file, const std::string& line);

  bool AtEnd() const { return position_ > line_.size(); }

  // Steps over the spaces before the next field, for the lists in which a
  // run of spaces separates like one; true when a field follows.
  bool SkipRepeatedSpaces();

  // The next field; a missing field is a read error.
  std::string NextText();
  // The next field as a number of the type: the whole field must convert.
  // One leading '+' is allowed; unsigned types take no '-'.
  uint32_t NextUInt32();
  uint64_t NextUInt64();
  int NextInt();
  // Finite only: "nan" and "inf" are read errors.
  double NextReal();
  // The next field trimmed of spaces, tabs, CR and LF at both ends, then read
  // as NextReal reads it.
  double NextTrimmedReal();
  // A colour component, 0 to 255.
  uint8_t NextColour();
  // Everything from the next field to the end of the line, spaces included.
  std::string Rest();

 private:
  template <typename T>
  T ToNumber(const std::string& field, const char* type_name) const;
  double ToFiniteReal(const std::string& field) const;

  const TextFileReader& file_;
  std::string line_;
  size_t position_ = 0;
};

}  // namespace zephal

#endif  // ZEPHAL_BASE_TEXT_FILE_H_
