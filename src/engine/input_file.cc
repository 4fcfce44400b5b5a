#include "engine/input_file.h"

#include <tinyxml2.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <set>
#include <string_view>
#include <system_error>

#include "base/camera_models.h"
#include "base/reconstruction_io.h"
#include "util/file_opening.h"
#include "util/string.h"

namespace zephal {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// "<Image3> (line 12)": how messages name an element; a photograph's
// element also names the photograph ("<Image3> (line 12, /p/c.jpg)").
std::string Describe(const tinyxml2::XMLElement& element) {
  const char* path = element.Attribute("path");
  return "<" + std::string(element.Name()) + "> (line " +
         std::to_string(element.GetLineNum()) +
         (path != nullptr ? ", " + OneLineText(path) : std::string()) + ")";
}

// The whole text as a number of type T, blanks around it aside.
template <typename T>
ParsedNumber ReadNumber(const std::string& text, T* value) {
  const char* kBlanks = " \t\r\n";
  const size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string::npos) return ParsedNumber::kNotANumber;
  const size_t last = text.find_last_not_of(kBlanks);
  return ParseNumber(std::string_view(text).substr(first, last - first + 1),
                     value);
}

// The text of a number as the file holds it, for messages.
std::string AttributeText(const tinyxml2::XMLElement& element,
                          const char* name) {
  const char* text = element.Attribute(name);
  return text != nullptr ? text : "";
}

// Reads the named attributes of one element, remembering the first fault.
class AttributeReader {
 public:
  explicit AttributeReader(const tinyxml2::XMLElement& element)
      : element_(element) {}

  int PositiveInt(const char* name) {
    int value = 0;
    if (!Number(name, "a size is at most 2147483647", &value)) {
      return 0;
    }
    if (value <= 0) {
      Fail(std::string("attribute \"") + name + "\" is not a positive size");
    }
    return value;
  }

  // A focal length in pixels, 0 for none: read as double and narrowed to
  // float, as the file's writer meant it. A value that is not finite, not
  // above 0 or too small for a float is refused: it would reach the
  // estimators as a focal length (or read as "none" without a word).
  float FocalLength(const char* name) {
    double value = 0;
    if (!Number(name, "beyond the numbers a double holds", &value)) {
      return 0;
    }
    if (value == 0) {
      return 0;
    }
    const double kFloatMax = std::numeric_limits<float>::max();
    const double kFloatMin = std::numeric_limits<float>::min();
    if (!(value > 0 && value <= kFloatMax)) {
      Fail(std::string("attribute \"") + name + "\" = \"" +
           AttributeText(element_, name) +
           "\" is not a focal length (a finite number above 0, or 0 for "
           "none)");
      return 0;
    }
    if (value < kFloatMin) {
      Fail(std::string("attribute \"") + name + "\" = \"" +
           AttributeText(element_, name) +
           "\" is too small for a focal length: it rounds to 0");
      return 0;
    }
    return static_cast<float>(value);
  }

  std::string Text(const char* name) {
    const char* value = element_.Attribute(name);
    if (value == nullptr) {
      Fail(std::string("attribute \"") + name + "\" is missing");
      return "";
    }
    return value;
  }

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }

 private:
  // Reads the attribute as a number of type T; false (with the fault) when
  // it is missing, not wholly a number, beyond T's range (`range` says
  // why) or so near 0 that it would read as 0.
  template <typename T>
  bool Number(const char* name, const char* range, T* value) {
    const char* text = element_.Attribute(name);
    if (text == nullptr) {
      Fail(std::string("attribute \"") + name + "\" is missing");
      return false;
    }
    const std::string shown = std::string("attribute \"") + name + "\" = \"" +
                              OneLineText(text) + "\"";
    switch (ReadNumber(text, value)) {
      case ParsedNumber::kNumber:
        return true;
      case ParsedNumber::kTooLarge:
        Fail(shown + " is out of range (" + range + ")");
        return false;
      case ParsedNumber::kTooSmall:
        Fail(shown + " is too small: it rounds to 0");
        return false;
      case ParsedNumber::kNotANumber:
        break;
    }
    Fail(shown + " is not a number");
    return false;
  }

  void Fail(const std::string& text) {
    if (error_.empty()) {
      error_ = Describe(element_) + ": " + text;
    }
  }

  const tinyxml2::XMLElement& element_;
  std::string error_;
};

// The id of a "Camera%d" element name: "Camera", an optional minus and
// decimal digits, nothing else, within int.
bool CameraIdOfElementName(const char* name, int* id) {
  const char kPrefix[] = "Camera";
  const size_t prefix_length = sizeof(kPrefix) - 1;
  if (std::strncmp(name, kPrefix, prefix_length) != 0) {
    return false;
  }
  const char* digits = name + prefix_length;
  const bool negative = *digits == '-';
  if (negative) {
    ++digits;
  }
  if (*digits == '\0') {
    return false;
  }
  int64_t value = 0;
  for (const char* c = digits; *c != '\0'; ++c) {
    if (!IsDigit(*c)) {
      return false;
    }
    value = value * 10 + (*c - '0');
    if (value > static_cast<int64_t>(std::numeric_limits<int>::max()) + 1) {
      return false;
    }
  }
  value = negative ? -value : value;
  if (value > std::numeric_limits<int>::max() ||
      value < std::numeric_limits<int>::min()) {
    return false;
  }
  *id = static_cast<int>(value);
  return true;
}

Camera MakeCamera(camera_t camera_id, int model_id, int width, int height,
                  float prior_focal, float user_focal) {
  bool has_prior = false;
  const float focal =
      FocalLengthFromPriors(prior_focal, user_focal, width, height, &has_prior);
  Camera camera;
  camera.SetCameraId(camera_id);
  camera.ConfigureModel(model_id, focal, static_cast<size_t>(width),
                        static_cast<size_t>(height));
  camera.SetPriorFocalLength(has_prior);
  return camera;
}

bool ReadCameras(const tinyxml2::XMLElement& container, int model_id,
                 EngineInput* input, std::set<int64_t>* element_ids,
                 std::string* error) {
  for (const tinyxml2::XMLElement* element = container.FirstChildElement();
       element != nullptr; element = element->NextSiblingElement()) {
    int id = 0;
    if (!CameraIdOfElementName(element->Name(), &id)) {
      *error = Describe(*element) +
               ": a camera element is named \"Camera\" and a number";
      return false;
    }
    // Group numbers name these cameras; the ids from kOwnCameraIdBase up
    // belong to the ungrouped photographs, and a negative number (Camera-1)
    // would become the invalid camera id.
    if (id < 0 || id >= kOwnCameraIdBase) {
      *error = Describe(*element) + ": camera number " + std::to_string(id) +
               " is outside 0 to " + std::to_string(kOwnCameraIdBase - 1);
      return false;
    }
    AttributeReader read(*element);
    const int width = read.PositiveInt("width");
    const int height = read.PositiveInt("height");
    const float prior_focal = read.FocalLength("prior_focal");
    const float user_focal = read.FocalLength("user_focal");
    if (!read.ok()) {
      *error = read.error();
      return false;
    }
    const camera_t camera_id = static_cast<camera_t>(id);
    input->cameras[camera_id] =
        MakeCamera(camera_id, model_id, width, height, prior_focal, user_focal);
    element_ids->insert(id);
  }
  return true;
}

bool ReadPhotographs(const tinyxml2::XMLElement& container, int model_id,
                     const std::set<int64_t>& camera_element_ids,
                     EngineInput* input, std::string* error) {
  int64_t own_cameras = 0;
  for (const tinyxml2::XMLElement* element = container.FirstChildElement();
       element != nullptr; element = element->NextSiblingElement()) {
    AttributeReader read(*element);
    const std::string path = read.Text("path");
    PhotoRecord record;
    record.width = read.PositiveInt("width");
    record.height = read.PositiveInt("height");
    const std::string group = read.Text("group");
    if (!read.ok()) {
      *error = read.error();
      return false;
    }
    // The result files name each registered photograph by its path: one
    // they cannot hold would fail the run at its very end.
    const std::string fault = ImageNameFault(path);
    if (!fault.empty()) {
      *error = "<" + std::string(element->Name()) + "> (line " +
               std::to_string(element->GetLineNum()) + "): the path \"" +
               OneLineText(path) + "\" " + fault +
               ", which the result files cannot hold as the photograph's "
               "name; rename the photograph";
      return false;
    }

    int64_t group_camera_id = 0;
    if (GroupCameraIdOf(group, &group_camera_id)) {
      if (group_camera_id >= kOwnCameraIdBase) {
        *error = Describe(*element) + ": group \"" + group +
                 "\" collides with the cameras of ungrouped photographs (" +
                 std::to_string(kOwnCameraIdBase) + " and up)";
        return false;
      }
      if (camera_element_ids.count(group_camera_id) == 0) {
        *error = Describe(*element) + ": group \"" + group +
                 "\" names no element <Camera" +
                 std::to_string(group_camera_id) + ">";
        return false;
      }
      record.camera_id = static_cast<int32_t>(group_camera_id);
    } else {
      const float prior_focal = read.FocalLength("prior_focal");
      const float user_focal = read.FocalLength("user_focal");
      if (!read.ok()) {
        *error = read.error();
        return false;
      }
      const int64_t own_id = kOwnCameraIdBase + own_cameras++;
      if (own_id > std::numeric_limits<int32_t>::max()) {
        *error = Describe(*element) + ": too many ungrouped photographs";
        return false;
      }
      record.camera_id = static_cast<int32_t>(own_id);
      input->cameras[static_cast<camera_t>(own_id)] =
          MakeCamera(static_cast<camera_t>(own_id), model_id, record.width,
                     record.height, prior_focal, user_focal);
    }
    input->photo_paths.push_back(path);
    input->photo_records.push_back(record);
  }
  return true;
}

// The whole content of the input file, opened as OpenFileToRead opens it: a
// folder, a FIFO or a device is refused before it is read (reading a FIFO
// waits for a writer that may never come, and a device may never end), and
// a link another user planted in a folder everyone may write is not
// followed.
bool ReadRegularFile(const std::string& path, std::string* text,
                     std::string* error) {
  const std::string quoted = "the input file \"" + OneLineText(path) + "\"";
  std::string reason;
  const int descriptor = OpenFileToRead(path, &reason);
  if (descriptor < 0) {
    // "it is a FIFO (named pipe), not a file" names the file instead.
    const std::string kIt = "it ";
    *error = reason.rfind(kIt + "is ", 0) == 0
                 ? quoted + " " + reason.substr(kIt.size())
                 : "cannot read " + quoted + ": " + reason;
    return false;
  }
  text->clear();
  char buffer[65536];
  bool ok = true;
  while (true) {
    const ssize_t count = read(descriptor, buffer, sizeof(buffer));
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) {
      ok = count == 0;
      break;
    }
    text->append(buffer, static_cast<size_t>(count));
  }
  if (!ok) {
    *error = "cannot read " + quoted + ": " + std::strerror(errno);
  }
  close(descriptor);
  return ok;
}

// The characters XML 1.0 allows in a document.
bool IsXmlCharacter(uint32_t code) {
  return code == 0x9 || code == 0xA || code == 0xD ||
         (code >= 0x20 && code <= 0xD7FF) ||
         (code >= 0xE000 && code <= 0xFFFD) ||
         (code >= 0x10000 && code <= 0x10FFFF);
}

// The value of a digit in `base` (10 or 16), -1 for none.
int DigitValue(char c, int base) {
  if (IsDigit(c)) return c - '0';
  if (base == 16 && c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (base == 16 && c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

constexpr uint32_t kBeyondUnicode = 0x110000;

// The code of a character reference written as XML has it, "&#65;" or
// "&#x41;" and nothing after its ';'; a number beyond U+10FFFF reads as
// kBeyondUnicode. False for any other text.
bool CodeOfCharacterReference(std::string_view text, uint32_t* code) {
  size_t i = 2;
  const int base = text.size() > i && text[i] == 'x' ? 16 : 10;
  if (base == 16) ++i;
  const size_t first_digit = i;
  uint32_t value = 0;
  for (; i < text.size() && text[i] != ';'; ++i) {
    const int digit = DigitValue(text[i], base);
    if (digit < 0) return false;
    value = std::min<uint32_t>(value * base + digit, kBeyondUnicode);
  }
  if (i == first_digit || i + 1 != text.size()) return false;
  *code = value;
  return true;
}

// What is wrong with the "&#" at `reference` in an attribute as written, as
// the parser reads it; empty when the parser leaves it as it is (no
// reference: "&#12a;") or undoes it into a character XML allows. Anything
// else changes the value without a word: the parser hands over nothing for
// a code from U+200000 up ("640&#x200000;5" reads as 6405), wraps large
// numbers ("&#x100000041;" reads as "A"), ends the value at a NUL character
// and undoes texts that are no reference ("&#abc#65;" reads as "A").
// `written` is set to the reference as written.
std::string CharacterReferenceFault(const char* reference,
                                    std::string* written) {
  char character[8] = {};
  int length = 0;
  const char* end =
      tinyxml2::XMLUtil::GetCharacterRef(reference, character, &length);
  if (end == nullptr) return "";
  *written = std::string(reference, std::max(end, reference + 2));
  uint32_t code = 0;
  if (!CodeOfCharacterReference(*written, &code)) {
    return "which the parser undoes as a character reference although it "
           "is none (&#DIGITS; or &#xHEX;)";
  }
  if (code == 0) {
    return "a NUL character, which no value may hold";
  }
  if (code >= 0xD800 && code <= 0xDFFF) {
    return FormatString("U+%04X, a surrogate, which is no character", code);
  }
  if (code == kBeyondUnicode) {
    return "a number beyond U+10FFFF, the last character";
  }
  if (!IsXmlCharacter(code)) {
    return FormatString("U+%04X, a character XML does not allow", code);
  }
  return "";
}

// The fault of the first character reference in an attribute as written
// that CharacterReferenceFault finds fault with, naming the attribute and
// its value; empty for none.
std::string ReferenceFaultOfAttribute(const tinyxml2::XMLAttribute& attribute) {
  const char* value = attribute.Value();
  for (const char* reference = std::strstr(value, "&#"); reference != nullptr;
       reference = std::strstr(reference + 1, "&#")) {
    std::string written;
    const std::string fault = CharacterReferenceFault(reference, &written);
    if (!fault.empty()) {
      return "attribute \"" + std::string(attribute.Name()) + "\" = \"" +
             OneLineText(value) + "\" holds \"" + OneLineText(written) +
             "\", " + fault;
    }
  }
  return "";
}

// False, with the fault, when an attribute of a photograph or camera
// element holds a character reference the parser would not undo into a
// character XML allows. `raw` is the file parsed without undoing
// references, so that each value is seen as written.
bool CheckCharacterReferences(const tinyxml2::XMLDocument& raw,
                              std::string* error) {
  const tinyxml2::XMLElement* root = raw.FirstChildElement();
  const tinyxml2::XMLElement* photos =
      root != nullptr ? root->FirstChildElement() : nullptr;
  const tinyxml2::XMLElement* cameras =
      photos != nullptr ? photos->NextSiblingElement() : nullptr;
  for (const tinyxml2::XMLElement* container : {photos, cameras}) {
    if (container == nullptr) continue;
    for (const tinyxml2::XMLElement* element = container->FirstChildElement();
         element != nullptr; element = element->NextSiblingElement()) {
      for (const tinyxml2::XMLAttribute* attribute = element->FirstAttribute();
           attribute != nullptr; attribute = attribute->Next()) {
        const std::string fault = ReferenceFaultOfAttribute(*attribute);
        if (!fault.empty()) {
          *error = "<" + std::string(element->Name()) + "> (line " +
                   std::to_string(element->GetLineNum()) + "): " + fault;
          return false;
        }
      }
    }
  }
  return true;
}

// Parses `text` into `document`; false, with the parser's message, when it
// is no XML.
bool Parse(const std::string& path, const std::string& text,
           tinyxml2::XMLDocument* document, std::string* error) {
  if (document->Parse(text.data(), text.size()) == tinyxml2::XML_SUCCESS) {
    return true;
  }
  *error = "cannot read the input file \"" + OneLineText(path) + "\": " +
           (document->ErrorStr() != nullptr ? document->ErrorStr() : "");
  return false;
}

bool LoadDocument(const std::string& path, tinyxml2::XMLDocument* document,
                  std::string* error) {
  std::string text;
  if (!ReadRegularFile(path, &text, error) ||
      !Parse(path, text, document, error)) {
    return false;
  }
  tinyxml2::XMLDocument raw(/*processEntities=*/false);
  return Parse(path, text, &raw, error) && CheckCharacterReferences(raw, error);
}

}  // namespace

float FocalLengthFromPriors(float prior_focal, float user_focal, int width,
                            int height, bool* has_prior) {
  *has_prior = prior_focal != 0 || user_focal != 0;
  if (prior_focal != 0) {
    return prior_focal;
  }
  if (user_focal != 0) {
    return user_focal;
  }
  return static_cast<float>(kDefaultFocalFactor * std::max(width, height));
}

bool GroupCameraIdOf(const std::string& group_text, int64_t* camera_id) {
  size_t digits = 0;
  while (digits < group_text.size() && IsDigit(group_text[digits])) {
    ++digits;
  }
  if (digits == 0 || digits == group_text.size()) {
    return false;
  }
  int64_t value = 0;
  for (size_t i = 0; i < digits; ++i) {
    const int digit = group_text[i] - '0';
    if (value > (std::numeric_limits<int64_t>::max() - digit) / 10) {
      value = std::numeric_limits<int64_t>::max();
      break;
    }
    value = value * 10 + digit;
  }
  *camera_id = value;
  return true;
}

bool ReadEngineInputFile(const std::string& path, int camera_model_id,
                         EngineInput* input, std::string* error) {
  *input = EngineInput();
  tinyxml2::XMLDocument document;
  if (!LoadDocument(path, &document, error)) {
    return false;
  }
  const tinyxml2::XMLElement* root = document.FirstChildElement();
  if (root == nullptr) {
    *error = "the input file \"" + path + "\" has no root element";
    return false;
  }
  const tinyxml2::XMLElement* photos = root->FirstChildElement();
  if (photos == nullptr) {
    *error = Describe(*root) +
             ": the photograph list (its first child element) is missing";
    return false;
  }
  const tinyxml2::XMLElement* cameras = photos->NextSiblingElement();
  if (cameras == nullptr) {
    *error = Describe(*root) + ": the camera list (the element after " +
             Describe(*photos) + ") is missing";
    return false;
  }
  std::set<int64_t> camera_element_ids;
  return ReadCameras(*cameras, camera_model_id, input, &camera_element_ids,
                     error) &&
         ReadPhotographs(*photos, camera_model_id, camera_element_ids, input,
                         error);
}

}  // namespace zephal
