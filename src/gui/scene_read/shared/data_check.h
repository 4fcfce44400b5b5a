#ifndef ZEPHAL_GUI_SCENE_READ_SHARED_DATA_CHECK_H_
#define ZEPHAL_GUI_SCENE_READ_SHARED_DATA_CHECK_H_

// Whether a scene's plain data (gui/scene_read/shared/data.h) draws only what
// it holds, so that the objects built from it never read past an array: every
// array against every use of it (per vertex: one value for each vertex;
// overall: at least one; per primitive set: one for each primitive set), every
// vertex a primitive set names within the vertex array (a run of arrays
// from a first vertex of 0 or more, every run length 0 or more and their
// sum within the array, in 64-bit arithmetic; a vertex number that restarts
// where the geometry is drawn names none, gui/scene_read/shared/
// data_restart.h), every image's bytes its
// width times its height times the bytes of its pixel format and neither
// side larger than kSceneLargestPicture, no run of
// bytes larger than OpenSceneGraph counts when it draws it, every table
// entry named within its table, every enumeration one the builder knows,
// and the nodes a tree no deeper than kSceneDeepestNode. Both the reading
// program and the window check: the window trusts no byte it is handed.

#include <string>

#include "gui/scene_read/shared/data.h"

namespace zephal {

// The first fault of `data`, as a text for the user; empty when it is
// sound. A scene without nodes is sound (and empty).
std::string SceneDataFault(const SceneData& data);

}  // namespace zephal

#endif  // ZEPHAL_GUI_SCENE_READ_SHARED_DATA_CHECK_H_
