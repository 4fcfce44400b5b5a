#ifndef ZEPHAL_GUI_SCENE_READ_SHARED_READ_BUDGET_H_
#define ZEPHAL_GUI_SCENE_READ_SHARED_READ_BUDGET_H_

// What a read of a scene file apart from the window may take, known before
// each file is read from what will be read.
//
// Memory: a fixed part for the reader's plugins and its own records, the
// file's size times what the readers of its format take for each byte of a
// sound file (with a margin), or for an OBJ model what its reader builds
// of what it holds, counted (gui/scene_read/shared/scene_counts.h), and for
// each file that the scene names, each time it is named (an OBJ model's
// materials load their texture once each), a picture's decoded size from its
// header (gui/scene_read/shared/image_size.h) times the copies a read keeps, or
// another file's size times its own format's factor. What the file holds
// inside is counted as the reader meets it
// (gui/scene_read/reader/read_budget_hooks.h): a picture inside the file by
// its header before it is decoded, a compressed stream by what it inflates
// to, each object that an OSGB stream makes by what such an object takes;
// and what the reading process makes of the scene the reader returned.
// An allowance is no verdict: a reader that takes more while it still reads
// the file gets on with it; one that takes more without reading any more has
// gone astray in a damaged file (gui/scene_read/window/read_watch.h). What
// the machine can spare bounds every read, whatever the file.
//
// Processor time without progress (gui/scene_read/window/read_watch.h): what a
// reader of the file's format may spend on what it read before it reads or
// allocates again (a mesh's normals, its vertices put in the order a
// graphics card's cache takes best), growing with the file's size: with
// its size for most formats, with the square of its facets for STL, whose
// reader orders the vertices in a time that grows so. A reader that spends
// more without progress spins on a damaged file.

#include <cstdint>
#include <string>

#include "gui/scene_read/shared/scene_counts.h"

namespace zephal {

// The size of the file open at `descriptor`; 0 when it cannot be told.
int64_t OpenFileBytes(int descriptor);

// What reading the scene file of `extension` (lower case, without the
// dot), `file_bytes` long, may take beyond what the reading process holds
// at rest.
int64_t SceneFileMemory(const std::string& extension, int64_t file_bytes);

// The processor time, in milliseconds, that reading the scene file open at
// `descriptor` (of `extension`, `file_bytes` long) may spend without
// progress, beyond what any read may.
int64_t SceneFileQuietTimeMs(int descriptor, const std::string& extension,
                             int64_t file_bytes);

// What reading the file at `path`, which the scene names, open at
// `descriptor` and `file_bytes` long, may add to that.
int64_t NamedFileMemory(int descriptor, const std::string& path,
                        int64_t file_bytes);

// What the reader may take beyond that for a picture inside the file whose
// header gives `decoded_bytes` once decoded, `encoded_bytes` long.
int64_t InsidePictureMemory(int64_t decoded_bytes, int64_t encoded_bytes);

// What the reader may take for `inflated_bytes` of a compressed stream
// inside an OSGB file, and the processor time it may spend on them
// without progress.
int64_t InflatedMemory(int64_t inflated_bytes);
int64_t InflatedQuietTimeMs(int64_t inflated_bytes);

// What the reader of an OSGB or OSGT stream may take for `objects` objects
// it makes beyond their bytes: a node, a drawable, an array, a state each
// takes more than it fills of the stream.
int64_t StreamObjectsMemory(int64_t objects);

// What the reader of an OBJ model that holds `counts` may take for it:
// each face's corners become vertices of their own with their normals,
// polygons are cut into triangles, and each object, group, material and
// smoothing group becomes a drawable of its own. Counted from what the
// model holds, never from its size.
int64_t ObjModelMemory(const ObjCounts& counts);

// The processor time, in milliseconds, that the reader of an OBJ model that
// holds `counts` may spend without progress beyond what its size allows:
// its tessellator takes a time that grows with the polygons it cuts times
// the corners of all the faces drawn with them, allocating little.
int64_t ObjModelQuietTimeMs(const ObjCounts& counts);

// What the reading process may take to hand over a scene for which the
// reader took `reader_bytes`.
int64_t HandOverMemory(int64_t reader_bytes);

// The figure `field` of a file of the system's figures in kilobytes
// (/proc/meminfo, /proc/<pid>/status) now, in bytes; -1 when unknown.
int64_t KilobyteFigure(const std::string& path, const char* field);

}  // namespace zephal

#endif  // ZEPHAL_GUI_SCENE_READ_SHARED_READ_BUDGET_H_
