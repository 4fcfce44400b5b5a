#ifndef ZEPHAL_GUI_SCENE_READ_SHARED_DATA_RESTART_H_
#define ZEPHAL_GUI_SCENE_READ_SHARED_DATA_RESTART_H_

// Primitive restart in a scene's plain data (gui/scene_read/shared/data.h).
// Where a geometry's state, or an ancestor's, turns GL_PRIMITIVE_RESTART on,
// a vertex number equal to the restart index in effect
// (osg::PrimitiveRestartIndex; 0 where no state sets one, as in OpenGL)
// ends the strip, fan, loop or list being drawn and begins the next;
// elsewhere it is a vertex like any other. The check
// (gui/scene_read/shared/data_check.h) passes such numbers, and the window
// builds what they separate as primitives of their own, so that nothing it
// draws depends on restart: the view makes a geometry's display list
// outside the geometry's state (gui/scene_first_draw.h), and the split of
// a large geometry (gui/scene_read/window/data_split.h) may then cut
// between any two of those primitives.

#include <cstdint>
#include <memory>
#include <vector>

#include "gui/scene_read/shared/data.h"

namespace zephal {

// No restart: a value no vertex number holds.
constexpr uint64_t kSceneNoRestart = uint64_t{1} << 32;

// The restart index in effect where each node of `data` is drawn, or
// kSceneNoRestart: by the modes and attributes of its state and its
// ancestors', as OpenSceneGraph applies them (a mode's value set to
// override holds below, but where a state sets the mode protected). A
// parent or a state out of its table counts as none (the check refuses
// them).
std::vector<uint64_t> SceneRestarts(const SceneData& data);

// The restart indices each geometry of `data` is drawn with, by the
// `restarts` of its nodes (SceneRestarts), each once and in order:
// kSceneNoRestart among them where a node draws it without restart, and
// alone where no node draws it. A node naming a geometry out of its table
// counts as none (the check refuses it).
std::vector<std::vector<uint64_t>> SceneRestartsOfGeometries(
    const SceneData& data, const std::vector<uint64_t>& restarts);

// As SceneRestarts, but kSceneNoRestart for every node but a geometry whose
// vertex numbers hold the restart index in effect: what the window builds
// each node as. `data` is sound (gui/scene_read/shared/data_check.h).
std::vector<uint64_t> SceneDrawnRestarts(const SceneData& data);

// Whether the vertex numbers of `primitives` hold `restart`. `primitives`
// is sound (gui/scene_read/shared/data_check.h).
bool SceneHoldsRestart(const ScenePrimitive& primitives, uint64_t restart);

// The primitive set that draws without restart what `primitives`, vertex
// numbers with `restart` among them, draws where `restart` is the restart
// index: each run between two restarts as the separate primitives it draws,
// in the mode of such primitives (strips and fans as triangles, line
// strips and loops as lines, quad strips as quads, a polygon as the
// triangles of a fan), in the same order, each turned as drawn and ending
// on the vertex whose values a flat shade takes. Its vertex numbers, of
// the same kind, lie in a buffer added to `buffers`. `primitives` is sound.
ScenePrimitive ScenePrimitiveWithoutRestarts(
    const ScenePrimitive& primitives, uint64_t restart,
    std::vector<std::unique_ptr<uint8_t[]>>* buffers);

}  // namespace zephal

#endif  // ZEPHAL_GUI_SCENE_READ_SHARED_DATA_RESTART_H_
