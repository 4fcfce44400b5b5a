#ifndef ZEPHAL_GUI_SCENE_READ_SHARED_DATA_VALUES_H_
#define ZEPHAL_GUI_SCENE_READ_SHARED_DATA_VALUES_H_

// The values of a scene's plain data (gui/scene_read/shared/data.h) that the
// window's builder knows: the GL modes, pixel formats and state settings it
// carries, and which values each use of an array takes. The reading program
// carries no other (gui/scene_read/reader/data_take.h); the window's check
// refuses any other (gui/scene_read/shared/data_check.h).

#include <cstdint>
#include <cstring>
#include <string>

#include "gui/scene_read/shared/data.h"

namespace zephal {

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

// The vertices of each primitive of draw `mode` where each is drawn on its
// own (points, lines, triangles, quads); 0 where a primitive draws with
// those before it (strips, fans, loops and polygons).
uint64_t SceneVerticesPerPrimitive(uint32_t mode);

// The value of type `T` at `index` of `values`, which holds them one after
// the other in the machine's order (a primitive set's vertex numbers).
template <typename T>
T SceneValueAt(const SceneBytes& values, uint64_t index) {
  T value;
  std::memcpy(&value, values.data + index * sizeof(T), sizeof(T));
  return value;
}

// The bits of a mode's value (osg::StateAttribute's) that the data
// carries: on, override, protected and inherit.
uint32_t SceneModeValueBits();

// `value` in hexadecimal, as the faults and left-out kinds name GL values:
// "0xb50".
std::string SceneHexText(uint32_t value);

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

#endif  // ZEPHAL_GUI_SCENE_READ_SHARED_DATA_VALUES_H_
