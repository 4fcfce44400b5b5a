#ifndef ZEPHAL_GUI_SCENE_READ_READER_INSIDE_PICTURES_H_
#define ZEPHAL_GUI_SCENE_READ_READER_INSIDE_PICTURES_H_

// The pictures inside a scene file, counted as the reader meets them: every
// image reader of the registry, whatever its format, is wrapped so that a
// picture it reads from a stream (a picture inside an OSGB file) is told by
// its header (gui/scene_read/shared/image_size.h) before it is decoded, and
// one whose header claims more pixels than its bytes can hold is not
// decoded but named (gui/scene_read/reader/read_budget_hooks.h). A picture
// a scene names (an OBJ model's texture, an OSGB file's external image) is
// judged the same by the bytes of the file it names, looked up as its
// reader looks it up (under the rule of the named files, in the reading
// program), and its reader is handed that very file. A picture a reader
// could not read, which OpenSceneGraph's scene readers go on without and
// say nothing of, is noted left out, by the file it lies in or the file it
// is.

namespace zephal {
namespace inside {

// Wraps each reader the registry finds for an extension, from now on, and
// those it holds now.
void WrapEachReaderLookedFor();

}  // namespace inside
}  // namespace zephal

#endif  // ZEPHAL_GUI_SCENE_READ_READER_INSIDE_PICTURES_H_
