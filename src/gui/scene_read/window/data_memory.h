#ifndef ZEPHAL_GUI_SCENE_READ_WINDOW_DATA_MEMORY_H_
#define ZEPHAL_GUI_SCENE_READ_WINDOW_DATA_MEMORY_H_

// Memory for the large runs of values that the window fills at once: the
// bytes of a hand-over it reads, and the arrays, vertex numbers and pixels
// of the scene it builds. Each page of fresh memory is made at its first
// write, one fault each; where a fault is dear (on a virtual machine),
// filling a product's arrays page by page takes far longer than copying
// them. Such runs are backed by huge pages, made before they are written.

#include <cstdint>

namespace zephal {

// Has the kernel back the whole pages within the `bytes` at `data`, not yet
// written, with huge pages and make them now; does nothing for a run too
// short to hold a huge page, or where the kernel cannot.
void PrepareForFill(void* data, uint64_t bytes);

}  // namespace zephal

#endif  // ZEPHAL_GUI_SCENE_READ_WINDOW_DATA_MEMORY_H_
