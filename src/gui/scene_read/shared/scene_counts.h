#ifndef ZEPHAL_GUI_SCENE_READ_SHARED_SCENE_COUNTS_H_
#define ZEPHAL_GUI_SCENE_READ_SHARED_SCENE_COUNTS_H_

// What an OBJ model holds, counted in one pass over its lines before its
// reader reads it: what the reader builds of it (each face's corners as
// vertices of their own, polygons cut into triangles, normals, a drawable
// for each object) grows with these counts, not with the file's bytes
// (gui/scene_read/shared/read_budget.h). Every count stands on lines the
// file holds, so no claim of the file raises it.
//
// A face that names a vertex, texture coordinate or normal the model does
// not hold is a claim its own bytes cannot hold: OpenSceneGraph's reader
// would read past its arrays for it.

#include <cstdint>
#include <string>

namespace zephal {

struct ObjCounts {
  // "v", "vt" and "vn" lines.
  int64_t vertices = 0;
  int64_t texture_coordinates = 0;
  int64_t normals = 0;
  // Faces, lines and points ("f", "l", "p"), and the corners they name.
  int64_t faces = 0;
  int64_t face_corners = 0;
  // Faces of more than four corners, which the reader cuts into triangles
  // with a tessellator.
  int64_t polygons = 0;
  // Objects, groups, smoothing groups and materials used ("o", "g", "s",
  // "usemtl"): each may start a drawable of its own.
  int64_t objects = 0;
  // What is wrong in the model, when a face names what it does not hold;
  // empty for none.
  std::string fault;
};

// The counts of the OBJ model open at `descriptor`, read from its start
// whatever its offset (which it leaves as it is).
ObjCounts CountObjModel(int descriptor);

}  // namespace zephal

#endif  // ZEPHAL_GUI_SCENE_READ_SHARED_SCENE_COUNTS_H_
