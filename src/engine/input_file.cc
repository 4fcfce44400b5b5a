#include "engine/input_file.h"

#include <tinyxml2.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>
#include <set>

#include "base/camera_models.h"

namespace zephal {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// "<Image3> (line 12)": how messages name an element; a photograph's
// element also names the photograph ("<Image3> (line 12, /p/c.jpg)").
std::string Describe(const tinyxml2::XMLElement& element) {
  const char* path = element.Attribute("path");
  return "<" + std::string(element.Name()) + "> (line " +
         std::to_string(element.GetLineNum()) +
         (path != nullptr ? std::string(", ") + path : std::string()) + ")";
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
    if (!Check(element_.QueryIntAttribute(name, &value), name)) {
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
    if (!Check(element_.QueryDoubleAttribute(name, &value), name)) {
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
  bool Check(tinyxml2::XMLError result, const char* name) {
    if (result == tinyxml2::XML_NO_ATTRIBUTE) {
      Fail(std::string("attribute \"") + name + "\" is missing");
      return false;
    }
    if (result != tinyxml2::XML_SUCCESS) {
      Fail(std::string("attribute \"") + name + "\" is not a number");
      return false;
    }
    return true;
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
  if (document.LoadFile(path.c_str()) != tinyxml2::XML_SUCCESS) {
    *error = "cannot read the input file \"" + path + "\": " +
             (document.ErrorStr() != nullptr ? document.ErrorStr() : "");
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
