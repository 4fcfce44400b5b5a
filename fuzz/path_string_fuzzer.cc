// String and path helpers on any text.

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/join_path.h"
#include "fuzz_input.h"
#include "util/misc.h"
#include "util/string.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string parts[3];
  // parts[0] is the text under test, parts[1] serves as separator, prefix, extension and path
  // suffix, and parts[2] as the replacement; any part the input lacks is empty.
  zephal::fuzz::SplitInput(data, size, 3, parts);
  const std::string& text = parts[0];
  zephal::SplitString(text, parts[1]);
  zephal::ReplaceAll(text, parts[1], parts[2]);
  zephal::StartsWith(text, parts[1]);
  std::string trimmed = text;
  zephal::TrimAll(&trimmed);
  zephal::ToLowerCase(&trimmed);
  zephal::ToUpperCase(&trimmed);
  std::string root;
  std::string ext;
  zephal::SplitExtension(text, &root, &ext);
  // HasExtension is only given an argument that starts with a dot.
  if (!parts[1].empty() && parts[1][0] == '.') {
    zephal::HasExtension(text, parts[1]);
  }
  zephal::PathBaseName(text);
  zephal::WithTrailingSlash(text);
  zephal::JoinPath(text, parts[1]);
  // The text goes in through c_str, so an embedded NUL ends the %s argument, while %zu still
  // prints the full length.
  zephal::FormatString("%s|%zu", text.c_str(), text.size());
  return 0;
}
