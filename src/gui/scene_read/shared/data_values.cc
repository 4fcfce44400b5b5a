/*
 * Answers which GL and OpenSceneGraph values the scene's plain data may carry, each by a switch or
 * range over the known constants, so that what passes here is what the check accepts. It also
 * names those values in text: hexadecimal GL numbers and array uses. It also gives per-value
 * facts: the bytes of a pixel format, the vertices of a separate primitive and the element kinds
 * each array use takes.
 */
#include "gui/scene_read/shared/data_values.h"

#include <osg/BlendFunc>
#include <osg/GLDefines>
#include <osg/Material>
#include <osg/StateAttribute>
#include <osg/TexEnv>
#include <osg/Texture>
#include <sstream>
#include <string>

namespace zephal {

// A mode's value carries only these four osg::StateAttribute flags; any other bit lies outside
// what the data keeps.
uint32_t SceneModeValueBits() {
  return osg::StateAttribute::ON | osg::StateAttribute::OVERRIDE |
         osg::StateAttribute::PROTECTED | osg::StateAttribute::INHERIT;
}

std::string SceneHexText(uint32_t value) {
  std::ostringstream text;
  // Lowercase digits with a "0x" prefix and no padding: 2896 gives "0xb50".
  text << "0x" << std::hex << value;
  return text.str();
}

std::string SceneArrayUseName(int use) {
  switch (use) {
    case kSceneVertices:
      return "vertices";
    case kSceneNormals:
      return "normals";
    case kSceneColours:
      return "colours";
    case kSceneSecondaryColours:
      return "secondary colours";
    case kSceneFogCoords:
      return "fog coordinates";
    // Every use at or past kSceneTexCoords is a texture unit, numbered from there: kSceneTexCoords
    // + 2 gives "texture coordinates of unit 2".
    default:
      return "texture coordinates of unit " +
             std::to_string(use - kSceneTexCoords);
  }
}

bool SceneElementFitsUse(SceneElement element, int use) {
  switch (use) {
    case kSceneVertices:
      // Vertices take two to four floats; only colours take four unsigned bytes, and texture
      // coordinates take any element but those.
      return element == SceneElement::kVec2 || element == SceneElement::kVec3 ||
             element == SceneElement::kVec4;
    case kSceneNormals:
    case kSceneSecondaryColours:
      return element == SceneElement::kVec3;
    case kSceneColours:
      return element == SceneElement::kVec3 || element == SceneElement::kVec4 ||
             element == SceneElement::kVec4ub;
    case kSceneFogCoords:
      return element == SceneElement::kFloat;
    default:
      return element != SceneElement::kVec4ub;
  }
}

bool IsSceneMode(uint32_t mode) {
  switch (mode) {
    case GL_LIGHTING:
    case GL_BLEND:
    case GL_CULL_FACE:
    case GL_DEPTH_TEST:
    case GL_NORMALIZE:
    case GL_RESCALE_NORMAL:
    case GL_COLOR_MATERIAL:
    case GL_ALPHA_TEST:
    case GL_POINT_SMOOTH:
    case GL_LINE_SMOOTH:
    // Taken into what the window builds (gui/scene_read/shared/data_restart.h).
    case GL_PRIMITIVE_RESTART:
      return true;
    default:
      // The GL_LIGHTi constants are consecutive, so this range covers GL_LIGHT0 to GL_LIGHT7,
      // eight lights.
      return mode >= GL_LIGHT0 && mode <= GL_LIGHT0 + 7;
  }
}

// A zero result doubles as "unknown", so IsScenePixelFormat accepts exactly the formats listed
// here; adding a case adds a format to both.
uint64_t PixelBytes(uint32_t format) {
  switch (format) {
    case GL_LUMINANCE:
    case GL_ALPHA:
    case GL_RED:
      return 1;
    case GL_LUMINANCE_ALPHA:
    case GL_RG:
      return 2;
    case GL_RGB:
    case GL_BGR:
      return 3;
    case GL_RGBA:
    case GL_BGRA:
      return 4;
    default:
      return 0;
  }
}

bool IsScenePixelFormat(uint32_t format) { return PixelBytes(format) != 0; }

bool IsSceneWrapMode(uint32_t wrap) {
  switch (wrap) {
    // 0 passes alongside osg's wrap modes, as it does for the filters and environments below.
    case 0:
    case osg::Texture::CLAMP:
    case osg::Texture::CLAMP_TO_EDGE:
    case osg::Texture::CLAMP_TO_BORDER:
    case osg::Texture::REPEAT:
    case osg::Texture::MIRROR:
      return true;
    default:
      return false;
  }
}

bool IsSceneMinFilter(uint32_t filter) {
  switch (filter) {
    case 0:
    case osg::Texture::LINEAR:
    case osg::Texture::LINEAR_MIPMAP_LINEAR:
    case osg::Texture::LINEAR_MIPMAP_NEAREST:
    case osg::Texture::NEAREST:
    case osg::Texture::NEAREST_MIPMAP_LINEAR:
    case osg::Texture::NEAREST_MIPMAP_NEAREST:
      return true;
    default:
      return false;
  }
}

bool IsSceneMagFilter(uint32_t filter) {
  return filter == 0 || filter == osg::Texture::LINEAR ||
         filter == osg::Texture::NEAREST;
}

bool IsSceneEnvironment(uint32_t mode) {
  switch (mode) {
    case 0:
    case osg::TexEnv::DECAL:
    case osg::TexEnv::MODULATE:
    case osg::TexEnv::BLEND:
    case osg::TexEnv::REPLACE:
    case osg::TexEnv::ADD:
      return true;
    default:
      return false;
  }
}

bool IsSceneColourMode(uint32_t mode) {
  switch (mode) {
    case osg::Material::AMBIENT:
    case osg::Material::DIFFUSE:
    case osg::Material::SPECULAR:
    case osg::Material::EMISSION:
    case osg::Material::AMBIENT_AND_DIFFUSE:
    case osg::Material::OFF:
      return true;
    default:
      return false;
  }
}

bool IsSceneBlendFactor(uint32_t factor) {
  switch (factor) {
    case GL_ZERO:
    case GL_ONE:
    case GL_SRC_COLOR:
    case GL_ONE_MINUS_SRC_COLOR:
    case GL_SRC_ALPHA:
    case GL_ONE_MINUS_SRC_ALPHA:
    case GL_DST_ALPHA:
    case GL_ONE_MINUS_DST_ALPHA:
    case GL_DST_COLOR:
    case GL_ONE_MINUS_DST_COLOR:
    case GL_SRC_ALPHA_SATURATE:
    case osg::BlendFunc::CONSTANT_COLOR:
    case osg::BlendFunc::ONE_MINUS_CONSTANT_COLOR:
    case osg::BlendFunc::CONSTANT_ALPHA:
    case osg::BlendFunc::ONE_MINUS_CONSTANT_ALPHA:
      return true;
    default:
      return false;
  }
}

bool IsScenePolygonMode(uint32_t mode) {
  return mode == GL_POINT || mode == GL_LINE || mode == GL_FILL;
}

bool IsSceneCullFace(uint32_t mode) {
  return mode == GL_FRONT || mode == GL_BACK || mode == GL_FRONT_AND_BACK;
}

// GL_POINTS is 0 and the draw modes up to GL_POLYGON are numbered consecutively, so one upper
// bound covers them all for an unsigned mode.
bool IsSceneDrawMode(uint32_t mode) { return mode <= GL_POLYGON; }

uint64_t SceneVerticesPerPrimitive(uint32_t mode) {
  switch (mode) {
    case GL_POINTS:
      return 1;
    case GL_LINES:
      return 2;
    case GL_TRIANGLES:
      return 3;
    case GL_QUADS:
      return 4;
    // Strips, fans, loops and polygons fall here, so a nonzero result tells a mode of separate
    // primitives from a connected one.
    default:
      return 0;
  }
}

}  // namespace zephal
