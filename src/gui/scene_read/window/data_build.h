#ifndef ZEPHAL_GUI_SCENE_READ_WINDOW_DATA_BUILD_H_
#define ZEPHAL_GUI_SCENE_READ_WINDOW_DATA_BUILD_H_

// The OpenSceneGraph scene the 3D views draw, built from a scene's plain
// data (gui/scene_read/shared/data.h): nodes, geometries, arrays, primitive
// sets, state, textures and images, each made here with the values copied in
// (the states by gui/scene_read/window/data_build_state.h), so that the view
// draws no object that a reader made from a file. What a
// restart index separates is built as separate primitives
// (gui/scene_read/shared/data_restart.h).

#include <cstdint>
#include <osg/Node>
#include <osg/ref_ptr>
#include <string>
#include <vector>

#include "gui/scene_read/shared/data.h"
#include "gui/scene_read/shared/read_cancel.h"
#include "gui/scene_read/window/data_split.h"

namespace zephal {

// The ways one geometry is built at most: as its vertex numbers are, or
// without the restarts of a restart index, one way for each index it is
// drawn under. Each way copies its vertex numbers, up to three times as
// many: past this, a few states of a small file could have one of its
// geometries built thousands of times.
constexpr int kSceneMostWaysOfAGeometry = 2;

// The scene of `data`, whose bytes it copies; null for data without nodes.
// `data` must be sound (SceneDataFault of gui/scene_read/shared/data_check.h
// empty): the builder relies on every check made there. A geometry that
// holds more than `largest_geometry` bytes is built as parts of at most
// about that many (gui/scene_read/window/data_split.h), side by side in its
// geode or in a geode of their own. A geometry past its ways is built
// empty, and what is left out so is added to `left_out`, once, where given.
// Once `cancel` (when given) is asked to stop, the build stops at the next
// node, picture or part of a geometry, lets go of what it built and gives
// null: a window closed while it builds a large product goes without
// waiting for the rest.
osg::ref_ptr<osg::Node> BuildScene(
    const SceneData& data,
    uint64_t largest_geometry = kSceneLargestBuiltGeometry,
    std::vector<std::string>* left_out = nullptr,
    const SceneReadCancel* cancel = nullptr);

}  // namespace zephal

#endif  // ZEPHAL_GUI_SCENE_READ_WINDOW_DATA_BUILD_H_
