/*
 * Turns a scene's images and states into the OpenSceneGraph state sets that BuildScene gives its
 * nodes. BuildSceneStates copies every image first, then makes each state in order: its modes, its
 * textures, its attributes and its rendering hint. Each texture comes from a Textures table keyed
 * on the picture, wrapping and filters, so states that name the same picture with the same
 * settings share one texture object. The cancel is checked before each image and each state; once
 * it is set, the function returns false and `states` keeps the state sets made so far.
 */
#include "gui/scene_read/window/data_build_state.h"

#include <array>
#include <cstring>
#include <map>
#include <osg/BlendFunc>
#include <osg/CullFace>
#include <osg/GLDefines>
#include <osg/Image>
#include <osg/LineWidth>
#include <osg/Material>
#include <osg/Point>
#include <osg/PolygonMode>
#include <osg/TexEnv>
#include <osg/Texture2D>

#include "gui/scene_read/window/data_memory.h"

namespace zephal {
namespace {

// The internal texture format of pixels of `format`.
GLint InternalFormat(uint32_t format) {
  // Only the internal format changes: the pixels stay as BGR or BGRA, and the texture keeps them
  // as RGB or RGBA. For example, GL_BGRA gives GL_RGBA, and GL_RGB passes through as it is.
  if (format == GL_BGR) return GL_RGB;
  if (format == GL_BGRA) return GL_RGBA;
  return static_cast<GLint>(format);
}

osg::ref_ptr<osg::Image> MakeImage(const SceneImage& image) {
  osg::ref_ptr<osg::Image> made = new osg::Image;
  // One slice deep, in unsigned bytes, with rows packed at one-byte alignment, so rows carry no
  // padding between them.
  made->allocateImage(static_cast<int>(image.width),
                      static_cast<int>(image.height), 1, image.format,
                      GL_UNSIGNED_BYTE, 1);
  PrepareForFill(made->data(), image.pixels.size);
  std::memcpy(made->data(), image.pixels.data, image.pixels.size);
  made->setInternalTextureFormat(InternalFormat(image.format));
  return made;
}

// A texture of `image` with the wrapping and filters of `texture`.
osg::ref_ptr<osg::Texture2D> MakeTexture(const SceneTexture& texture,
                                         osg::Image* image) {
  osg::ref_ptr<osg::Texture2D> made = new osg::Texture2D(image);
  // Drawn at the size it has (the reading program made it one the view
  // draws): never resized to a power of two on the window's thread.
  made->setResizeNonPowerOfTwoHint(false);
  const auto wrap = [&](osg::Texture::WrapParameter which, uint32_t mode) {
    // Zero leaves OpenSceneGraph's default in place; any other value is cast straight to the wrap
    // mode.
    if (mode != 0)
      made->setWrap(which, static_cast<osg::Texture::WrapMode>(mode));
  };
  wrap(osg::Texture::WRAP_S, texture.wrap_s);
  wrap(osg::Texture::WRAP_T, texture.wrap_t);
  const auto filter = [&](osg::Texture::FilterParameter which, uint32_t mode) {
    if (mode != 0) {
      made->setFilter(which, static_cast<osg::Texture::FilterMode>(mode));
    }
  };
  filter(osg::Texture::MIN_FILTER, texture.min_filter);
  filter(osg::Texture::MAG_FILTER, texture.mag_filter);
  return made;
}

// The textures of a scene: one per picture and way of drawing it, however
// many states name it, so that the view makes each once.
class Textures {
 public:
  explicit Textures(const std::vector<osg::ref_ptr<osg::Image>>& images)
      : images_(images) {}

  osg::Texture2D* Of(const SceneTexture& texture) {
    // The texture unit, mode and environment are not part of the key. Two states that use picture
    // 3 with the same wrapping and filters, one on unit 0 and one on unit 1, therefore share one
    // Texture2D.
    osg::ref_ptr<osg::Texture2D>& made =
        made_[{texture.image, texture.wrap_s, texture.wrap_t,
               texture.min_filter, texture.mag_filter}];
    // Made on first use only; later lookups with the same key return the stored object.
    if (made == nullptr) made = MakeTexture(texture, images_[texture.image]);
    return made.get();
  }

 private:
  // Refers to BuildSceneStates' local vector of images, so a Textures object must not outlive that
  // call.
  const std::vector<osg::ref_ptr<osg::Image>>& images_;
  std::map<std::array<uint32_t, 5>, osg::ref_ptr<osg::Texture2D>> made_;
};

void AddTexture(const SceneTexture& texture, Textures* textures,
                osg::StateSet* state) {
  state->setTextureAttribute(texture.unit, textures->Of(texture));
  // With kSceneModeUnset, no 2D texture mode is set on the unit, and the state inherits whatever
  // is set above it.
  if (texture.mode_value != kSceneModeUnset) {
    state->setTextureMode(texture.unit, GL_TEXTURE_2D, texture.mode_value);
  }
  // Zero adds no TexEnv. Otherwise each texture entry gets its own new TexEnv, which is not shared
  // between states.
  if (texture.environment != 0) {
    state->setTextureAttribute(
        texture.unit,
        new osg::TexEnv(static_cast<osg::TexEnv::Mode>(texture.environment)));
  }
}

osg::ref_ptr<osg::Material> MakeMaterial(const SceneMaterial& material) {
  osg::ref_ptr<osg::Material> made = new osg::Material;
  made->setColorMode(
      static_cast<osg::Material::ColorMode>(material.colour_mode));
  // Side 0 of each material array is the front face and side 1 is the back.
  const osg::Material::Face faces[2] = {osg::Material::FRONT,
                                        osg::Material::BACK};
  for (int side = 0; side < 2; ++side) {
    const auto colour = [&](const std::array<float, 4>& values) {
      return osg::Vec4(values[0], values[1], values[2], values[3]);
    };
    made->setAmbient(faces[side], colour(material.ambient[side]));
    made->setDiffuse(faces[side], colour(material.diffuse[side]));
    made->setSpecular(faces[side], colour(material.specular[side]));
    made->setEmission(faces[side], colour(material.emission[side]));
    made->setShininess(faces[side], material.shininess[side]);
  }
  return made;
}

void AddAttributes(const SceneState& state, osg::StateSet* made) {
  // `attributes` is a set of bits, each adding one attribute. A state with no bits set adds none
  // and inherits them all.
  if (state.attributes & kScenePointSize) {
    made->setAttribute(new osg::Point(state.point_size));
  }
  if (state.attributes & kSceneLineWidth) {
    made->setAttribute(new osg::LineWidth(state.line_width));
  }
  if (state.attributes & kSceneMaterial) {
    made->setAttribute(MakeMaterial(state.material).get());
  }
  if (state.attributes & kSceneBlendFunc) {
    // The four values are the source and destination factors for colour, then the source and
    // destination factors for alpha.
    made->setAttribute(new osg::BlendFunc(state.blend[0], state.blend[1],
                                          state.blend[2], state.blend[3]));
  }
  if (state.attributes & kScenePolygonMode) {
    osg::ref_ptr<osg::PolygonMode> mode = new osg::PolygonMode;
    mode->setMode(osg::PolygonMode::FRONT,
                  static_cast<osg::PolygonMode::Mode>(state.polygon_mode[0]));
    mode->setMode(osg::PolygonMode::BACK,
                  static_cast<osg::PolygonMode::Mode>(state.polygon_mode[1]));
    made->setAttribute(mode.get());
  }
  if (state.attributes & kSceneCullFace) {
    made->setAttribute(
        new osg::CullFace(static_cast<osg::CullFace::Mode>(state.cull_face)));
  }
}

osg::ref_ptr<osg::StateSet> MakeState(const SceneState& state,
                                      Textures* textures) {
  osg::ref_ptr<osg::StateSet> made = new osg::StateSet;
  for (const SceneMode& mode : state.modes) {
    // Restarts are built as primitives of their own: OpenGL never restarts
    // in what the window draws (gui/scene_read/shared/data_restart.h).
    if (mode.mode != GL_PRIMITIVE_RESTART) made->setMode(mode.mode, mode.value);
  }
  for (const SceneTexture& texture : state.textures) {
    AddTexture(texture, textures, made.get());
  }
  AddAttributes(state, made.get());
  // A state in the default bin gets no hint at all.
  if (state.rendering_hint != osg::StateSet::DEFAULT_BIN) {
    made->setRenderingHint(state.rendering_hint);
  }
  return made;
}

// Unlike Builder's Stopped, this one does not remember a stop; it reads the cancel each time it is
// called.
bool Stopped(const SceneReadCancel* cancel) {
  return cancel != nullptr && cancel->cancelled();
}

}  // namespace

bool BuildSceneStates(const SceneData& data, const SceneReadCancel* cancel,
                      std::vector<osg::ref_ptr<osg::StateSet>>* states) {
  std::vector<osg::ref_ptr<osg::Image>> images;
  for (const SceneImage& image : data.images) {
    // Checked before each picture, so a stop takes effect between copies of large pixel buffers.
    if (Stopped(cancel)) return false;
    images.push_back(MakeImage(image));
  }
  Textures textures(images);
  // One state set per entry of data.states, in the same order, so a node's state number indexes
  // straight into `states`.
  states->reserve(data.states.size());
  for (const SceneState& state : data.states) {
    if (Stopped(cancel)) return false;
    states->push_back(MakeState(state, &textures));
  }
  return true;
}

}  // namespace zephal
