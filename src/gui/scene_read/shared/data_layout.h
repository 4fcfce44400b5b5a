#ifndef ZEPHAL_GUI_SCENE_READ_SHARED_DATA_LAYOUT_H_
#define ZEPHAL_GUI_SCENE_READ_SHARED_DATA_LAYOUT_H_

// The bytes in which the reading program hands a read over to the window:
// the read's reason, refused files and what it left out, then the scene's
// plain data (gui/scene_read/shared/data.h), table by table, in the machine's
// own byte order (both programs run on it). Every run of values (an array's, a
// primitive set's, an image's pixels) lies at an offset that is a multiple of
// 16 from the layout's start, so that the window reads it in place, in the
// bytes it read, and copies it once, into the objects it builds.
//
// Parsing checks the layout alone: every field and run within the bytes
// given, every count within what the bytes can hold; what the values mean
// is checked by gui/scene_read/shared/data_check.h.

#include <cstdint>

#include "gui/scene_read/shared/data.h"
#include "gui/scene_read/shared/read_result.h"

namespace zephal {

// Writes the texts of `read` (not its scene) and `data` to `descriptor`
// from its start, to the file's new end; false when they cannot be written
// (errno tells why). `data`'s bytes are written from where they lie.
bool WriteSceneLayout(int descriptor, const SceneFileRead& read,
                      const SceneData& data);

// The texts and data of the `size` bytes at `bytes`, which must stay as
// they are while `data` is used: `data`'s runs of bytes lie in them.
// False, with both left incomplete, when the bytes are not such a layout.
bool ParseSceneLayout(const uint8_t* bytes, uint64_t size, SceneFileRead* read,
                      SceneData* data);

}  // namespace zephal

#endif  // ZEPHAL_GUI_SCENE_READ_SHARED_DATA_LAYOUT_H_
