#ifndef ZEPHAL_ENGINE_INPUT_FILE_H_
#define ZEPHAL_ENGINE_INPUT_FILE_H_

// The engine input file (工程.xml, 工程%d.xml) as the engine reads it: the
// root's first child element lists the photographs ("Image%d" elements with
// path, width, height, group and, for a photograph without a group, its own
// prior_focal and user_focal), its next sibling the group cameras
// ("Camera%d" with width, height, prior_focal, user_focal). Photographs of
// one group share the group's camera; every other photograph gets a camera
// of its own with an id from kOwnCameraIdBase up.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "base/camera.h"
#include "base/run_state.h"
#include "util/types.h"

namespace zephal {

constexpr double kDefaultFocalFactor = 1.2;
constexpr int64_t kOwnCameraIdBase = 60000;

struct EngineInput {
  // By camera id; a later element of an id replaces an earlier one.
  std::map<camera_t, Camera> cameras;
  // Per photograph in file order (the photo index); paths stay UTF-8.
  std::vector<std::string> photo_paths;
  std::vector<PhotoRecord> photo_records;
};

// The focal length of a camera from its prior and user-given focal lengths
// (0 = none): the prior, else the user's, else kDefaultFocalFactor times the
// larger side, in float precision. `has_prior` when either was given.
float FocalLengthFromPriors(float prior_focal, float user_focal, int width,
                            int height, bool* has_prior);

// The camera id a group text names: the leading decimal number of a text
// that goes on with at least one other character ("3组", "3 name"). False
// for a photograph without a group: no leading digit, an empty text, or
// digits only. A number too long for 64 bits reads as the largest value.
bool GroupCameraIdOf(const std::string& group_text, int64_t* camera_id);

// Reads the file; every camera gets the model `camera_model_id`. False
// when the path is not a regular file (a folder, a FIFO, a device: refused
// without a read that could hang), leads through another user's link in a
// folder everyone may write (util/file_opening.h) or cannot be loaded, and
// with a message naming the element at fault (its line, and the
// photograph) when the file lacks a container or an attribute that is read,
// holds a number with anything but blanks around it, beyond its type's
// range or so near 0 that it would read as 0, a size that is not positive or a
// focal length that is neither 0 (none) nor a finite number above 0 that a
// float holds, when a camera element's number is negative or in the range of
// the own cameras, when a photograph's group names no camera element or an id
// in the range of the own cameras, when a photograph's path could not be an
// image name of the result files (ImageNameFault of base/reconstruction_io.h),
// or when an attribute of a photograph or camera holds a character
// reference that the parser would not undo into a character XML allows (a
// NUL character, a surrogate, a number beyond U+10FFFF, a control character
// other than tab, line feed and carriage return, U+FFFE, U+FFFF, or a text
// that is no reference but is undone as one), which would change its value
// without a word.
bool ReadEngineInputFile(const std::string& path, int camera_model_id,
                         EngineInput* input, std::string* error);

}  // namespace zephal

#endif  // ZEPHAL_ENGINE_INPUT_FILE_H_
