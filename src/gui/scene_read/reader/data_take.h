#ifndef ZEPHAL_GUI_SCENE_READ_READER_DATA_TAKE_H_
#define ZEPHAL_GUI_SCENE_READ_READER_DATA_TAKE_H_

// The plain data (gui/scene_read/shared/data.h) of a scene a reader made, in
// the reading program, for the window to build its own scene from. What the
// engine's AT scenes and the dense products hold is taken whole: groups,
// geodes, matrix transforms (a position-attitude transform as its
// matrix), levels of detail with their ranges and, paged, the files of
// their children; geometries with their vertices, normals, colours,
// secondary colours, fog and texture coordinates and primitive sets
// (arrays, runs of arrays, vertex numbers of 8, 16 or 32 bits); of the
// state, the modes the views draw with, point size, line width, material,
// blending, polygon mode, face culling and 2D textures with their pixels
// (8 bits a channel, uncompressed) and environment. A switch gives its
// children shown, a proxy node those it loaded. Values in double
// precision become single; three-byte colours get an opaque alpha.
//
// Anything else is left out and named once in a short phrase ("osgText::
// Text drawables", "osg::Fog state attributes", "compressed images"): a
// node left out goes with its children (below a level of detail an empty
// group keeps the children's order), a primitive set left out leaves an
// empty one in its place. Nodes nested deeper than kSceneDeepestNode are
// left out too. What the data names against itself is not judged here but
// by gui/scene_read/shared/data_check.h: a geometry that draws past its arrays
// is taken as it is.

#include <osg/Node>
#include <string>
#include <vector>

#include "gui/scene_read/shared/data.h"

namespace zephal {

// The data of `scene`, whose runs of bytes lie in `scene`'s own objects
// (which must outlive it) or in the data's buffers. What it leaves out is
// added to `left_out`, after what is there, unless named there already. A
// root left out gives an empty group.
SceneData TakeSceneData(const osg::Node& scene,
                        std::vector<std::string>* left_out);

}  // namespace zephal

#endif  // ZEPHAL_GUI_SCENE_READ_READER_DATA_TAKE_H_
