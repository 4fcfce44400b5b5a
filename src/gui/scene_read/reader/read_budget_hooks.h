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
//
// A claim that the file's own bytes cannot hold is evidence that the file
// is damaged, and the reader is not let act on it: a picture whose header
// claims more pixels than its coded bytes can make
// (gui/scene_read/shared/image_size.h), inside the file or named by it, is
// not decoded, an array whose count claims more elements than the rest of
// the stream holds is not made room for (the stream fails there), and a
// compressed stream that does not begin as a scene stream, or claims more
// than the rest of it can inflate to, is not inflated further. The read
// ends soon after without a scene, and the claim names the file damaged.
// What these checks keep of a stream lives as long as the stream. A
// picture whose reader could not read it, which the scene's reader goes
// on without, is noted for the read's refused files.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "gui/scene_read/shared/named_files.h"

namespace zephal {

// Wraps the registry's image readers and replaces its "zlib" compressor,
// once in the process.
void CountWhatScenesHoldInside();

// Told that the read may take `memory` more bytes and `quiet_ms` more of
// its processor time without progress, for what it met inside the file.
using MoreInside = std::function<void(int64_t memory, int64_t quiet_ms)>;

// For its life, what the reads meet inside a file is told to `more`, and
// the first claim they meet that the file's bytes cannot hold is kept
// for the hand-over of the read (TakeDamageMetInside).
class InsideCount {
 public:
  explicit InsideCount(MoreInside more);
  ~InsideCount();
  InsideCount(const InsideCount&) = delete;
  InsideCount& operator=(const InsideCount&) = delete;
};

// Why the file of the read last counted is damaged, by the first claim
// inside it that its bytes cannot hold; empty when it met none. Taken
// once: a read that follows without a count of its own (one refused
// before its reader began) finds none.
std::string TakeDamageMetInside();

// The pictures the read last counted was read without, because their
// readers could not read them (OpenSceneGraph's readers go on without a
// word): each named by the file it lies in or that names it (empty for
// the file the read began with) and why. Taken once.
std::vector<RefusedFile> TakePicturesLeftOut();

}  // namespace zephal

#endif  // ZEPHAL_GUI_SCENE_READ_READER_READ_BUDGET_HOOKS_H_
