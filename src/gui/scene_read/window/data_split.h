#ifndef ZEPHAL_GUI_SCENE_READ_WINDOW_DATA_SPLIT_H_
#define ZEPHAL_GUI_SCENE_READ_WINDOW_DATA_SPLIT_H_

// A large geometry of a scene's plain data, split into parts that each draw
// a share of its primitives from vertices of their own. The view makes the
// display list a geometry draws from in one go, at its first showing
// (gui/scene_first_draw.h): a product of one large mesh would hold the
// window that long, where its parts are made a few per turn.
//
// The parts together draw what the geometry draws: the same primitives, in
// the same order, each vertex with its values, each primitive set with the
// values bound to it. Points, lines, triangles and quads split between any
// two primitives, runs of a primitive set of lengths between any two runs;
// a strip, a fan, a loop or a polygon is drawn whole by one part. Where a
// restart index ends primitives, the builder hands over the separate
// primitives it ends (gui/scene_read/shared/data_restart.h), which split
// between any two.

#include <cstdint>
#include <functional>
#include <vector>

#include "gui/scene_read/shared/data.h"

namespace zephal {

// The most bytes of vertex values and vertex numbers the window builds into
// one geometry: the view makes the list of so many in less time than a
// frame of a large product takes (zephal_bench's FirstShowingOf and
// LaterFrameOf), and a product of parts that size draws as fast as whole.
constexpr uint64_t kSceneLargestBuiltGeometry = 4 << 20;

// A share of a geometry's primitive sets over vertices of its own.
struct SceneGeometryPart {
  struct Primitives {
    uint32_t set = 0;  // the geometry's primitive set it draws a share of
    // kArrays, kArrayLengths or the set's kind of vertex numbers widened
    // to number the part's vertices.
    ScenePrimitiveKind kind = ScenePrimitiveKind::kArrays;
    uint32_t mode = 0;
    uint32_t first = 0;  // of kArrays and kArrayLengths
    uint32_t count = 0;  // of kArrays
    // Run lengths of kArrayLengths; vertex numbers of the kinds of them.
    std::vector<uint32_t> values;
  };
  // The geometry's vertices the part draws, by their numbers in the
  // geometry, in the part's order.
  std::vector<uint32_t> vertices;
  std::vector<Primitives> primitives;
};

// The bytes of vertex values and vertex numbers `geometry` of `data` hands
// OpenGL. `data` is sound (gui/scene_read/shared/data_check.h).
uint64_t SceneGeometryBytes(const SceneData& data,
                            const SceneGeometry& geometry);

// Hands `take` the parts of `geometry` of `data` in their order, each of
// at most about `bytes` (one primitive that cannot be split may hold more),
// until `take` gives false. `data` is sound.
void SplitSceneGeometry(
    const SceneData& data, const SceneGeometry& geometry, uint64_t bytes,
    const std::function<bool(const SceneGeometryPart&)>& take);

}  // namespace zephal

#endif  // ZEPHAL_GUI_SCENE_READ_WINDOW_DATA_SPLIT_H_
