#ifndef ZEPHAL_GUI_SCENE_READ_READER_INSIDE_LISTS_H_
#define ZEPHAL_GUI_SCENE_READ_READER_INSIDE_LISTS_H_

// The lists of an OSGB stream (an array's elements, a primitive set's
// indices), each count read before the reader makes room for so many: a
// count that the rest of the stream cannot hold names the file damaged
// (gui/scene_read/reader/read_budget_hooks.h), and the stream fails there.

namespace zephal {
namespace inside {

// Wraps the list serializers of every wrapper the registry holds now (the
// wrappers' plugins load their wrappers as a stream first names one of
// their kinds), each once.
void CountListsFirst();

}  // namespace inside
}  // namespace zephal

#endif  // ZEPHAL_GUI_SCENE_READ_READER_INSIDE_LISTS_H_
