#ifndef ZEPHAL_GUI_SCENE_DATA_CHECK_H_
#define ZEPHAL_GUI_SCENE_DATA_CHECK_H_

// Whether a scene's plain data (gui/scene_data.h) draws only what it holds,
// so that the objects built from it never read past an array: every array
// against every use of it (per vertex: one value for each vertex; overall:
// at least one; per primitive set: one for each primitive set), every
// vertex a primitive set names within the vertex array (a run of arrays
// from a first vertex of 0 or more, every run length 0 or more and their
// sum within the array, in 64-bit arithmetic), every image's bytes its
// width times its height times the bytes of its pixel format, every table
// entry named within its table, every enumeration one the builder knows,
// and the nodes a tree no deeper than kSceneDeepestNode. Both the reading
// program and the window check: the window trusts no byte it is handed.

#include <cstdint>
#include <string>

#include "gui/scene_data.h"

namespace zephal {

// The first fault of `data`, as a text for the user; empty when it is
// sound. A scene without nodes is sound (and empty).
std::string SceneDataFault(const SceneData& data);

// The values the builder knows, which the reading program carries.
bool IsSceneMode(uint32_t mode);           // GL_LIGHTING, GL_BLEND, ...
bool IsScenePixelFormat(uint32_t format);  // GL_RGB, GL_RGBA, ...
bool IsSceneWrapMode(uint32_t wrap);       // 0 or osg::Texture::WrapMode
bool IsSceneMinFilter(uint32_t filter);    // 0 or osg::Texture::FilterMode
bool IsSceneMagFilter(uint32_t filter);    // 0, GL_NEAREST or GL_LINEAR
bool IsSceneEnvironment(uint32_t mode);    // 0 or osg::TexEnv::Mode
bool IsSceneColourMode(uint32_t mode);     // osg::Material::ColorMode
bool IsSceneBlendFactor(uint32_t factor);  // GL_ZERO, GL_ONE, ...
bool IsScenePolygonMode(uint32_t mode);    // GL_POINT, GL_LINE, GL_FILL
bool IsSceneCullFace(uint32_t mode);       // GL_FRONT, GL_BACK, both
bool IsSceneDrawMode(uint32_t mode);       // GL_POINTS to GL_POLYGON

// What a geometry uses an array for (SceneArrayUse), as a text: "normals".
std::string SceneArrayUseName(int use);

// Whether OpenSceneGraph draws values of `element` for `use`
// (SceneArrayUse) without reading past them: a normal has three floats, a
// secondary colour three, a fog coordinate one.
bool SceneElementFitsUse(SceneElement element, int use);

// The bytes of a pixel of `format`; 0 for a format the builder does not
// know.
uint64_t PixelBytes(uint32_t format);

}  // namespace zephal

#endif  // ZEPHAL_GUI_SCENE_DATA_CHECK_H_
