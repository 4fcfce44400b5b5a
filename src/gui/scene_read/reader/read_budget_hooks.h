#ifndef ZEPHAL_GUI_SCENE_READ_READER_READ_BUDGET_HOOKS_H_
#define ZEPHAL_GUI_SCENE_READ_READER_READ_BUDGET_HOOKS_H_

// What a scene file holds inside, counted as its reader meets it, in the
// reading process (gui/scene_read/reader/service.h): a picture inside an OSGB
// file (written with its pictures included, as textured tile products
// are) is handed by the reader to an image reader as a stream, and a
// compressed OSGB file's stream is inflated whole before it is parsed, and
// each object of an OSGB stream (a node, a drawable, an array) takes more
// than the bytes it fills; the file's size tells none of these. The image
// readers of the registry are wrapped so that each picture read from a
// stream is told by its header (gui/scene_read/shared/image_size.h) before
// it is decoded; the registry's "zlib" compressor is replaced by one that
// inflates in steps and tells what it inflates to a step ahead of taking
// it; and the objects a stream makes are counted as they are made, a step
// ahead, each only where the stream's reader went further into it than
// before. What they tell goes to the count of the read going on
// (InsideCount), and a read that goes on without one tells no one.

#include <cstdint>
#include <functional>

namespace zephal {

// Wraps the registry's image readers and replaces its "zlib" compressor,
// once in the process.
void CountWhatScenesHoldInside();

// Told that the read may take `memory` more bytes and `quiet_ms` more of
// its processor time without progress, for what it met inside the file.
using MoreInside = std::function<void(int64_t memory, int64_t quiet_ms)>;

// For its life, what the reads meet inside a file is told to `more`.
class InsideCount {
 public:
  explicit InsideCount(MoreInside more);
  ~InsideCount();
  InsideCount(const InsideCount&) = delete;
  InsideCount& operator=(const InsideCount&) = delete;
};

}  // namespace zephal

#endif  // ZEPHAL_GUI_SCENE_READ_READER_READ_BUDGET_HOOKS_H_
