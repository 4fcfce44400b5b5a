/*
 * Turns OpenSceneGraph state sets into SceneState entries of a SceneData, each set taken once by
 * pointer. Modes, the attributes matched by exact class name, 2D textures and the rendering hint
 * are carried; anything else is reported once as a phrase through leave_out_. Images go through a
 * cache by pointer, then to a ScenePictureTaker that merges equal pixels. Values outside what the
 * data carries are either reset to 0 or stored without their attribute bit, so a reader of the
 * data must check the bits in `attributes`.
 */
#include "gui/scene_read/reader/data_take_state.h"

#include <algorithm>
#include <osg/BlendFunc>
#include <osg/CullFace>
#include <osg/LineWidth>
#include <osg/Material>
#include <osg/Point>
#include <osg/PolygonMode>
#include <osg/PrimitiveRestartIndex>
#include <osg/TexEnv>
#include <osg/Texture2D>
#include <utility>

#include "gui/scene_read/shared/data_values.h"

namespace zephal {
namespace {

// The phrase naming `image` as left out; empty for pixels the data
// carries.
std::string ImageLeftOut(const osg::Image& image) {
  // Only the exact osg::Image class is carried; any subclass is named by its own class.
  if (SceneObjectKind(image) != "osg::Image") {
    return SceneObjectKind(image) + " images";
  }
  if (image.isCompressed()) return "compressed images";
  if (image.r() > 1) return "images of more than one layer";
  if (image.getDataType() != GL_UNSIGNED_BYTE) {
    return "images of other than 8 bits a channel";
  }
  if (!IsScenePixelFormat(image.getPixelFormat())) {
    return "images of the pixel format " + SceneHexText(image.getPixelFormat());
  }
  return std::string();
}

}  // namespace

// The "library::class" name that every taker in the reader compares exactly, for example
// "osg::Geode".
std::string SceneObjectKind(const osg::Object& object) {
  return std::string(object.libraryName()) + "::" + object.className();
}

uint32_t SceneStateTaker::Take(const osg::StateSet* state) {
  if (state == nullptr) return kNoIndex;
  const auto known = states_.find(state);
  // A state set shared by many nodes is taken once.
  if (known != states_.end()) return known->second;
  SceneState taken;
  for (const auto& [mode, value] : state->getModeList()) {
    if (IsSceneMode(mode)) {
      // Mode values are masked to the bits the data carries.
      taken.modes.push_back({mode, value & SceneModeValueBits()});
    } else {
      leave_out_("the GL mode " + SceneHexText(mode) + " of state sets");
    }
  }
  for (const auto& [type, attribute] : state->getAttributeList()) {
    TakeAttribute(*attribute.first, &taken);
  }
  TakeTextures(*state, &taken);
  if (!state->getUniformList().empty()) leave_out_("uniforms");
  const int hint = state->getRenderingHint();
  // A hint outside DEFAULT_BIN to TRANSPARENT_BIN leaves the state's default rendering hint.
  if (hint >= osg::StateSet::DEFAULT_BIN &&
      hint <= osg::StateSet::TRANSPARENT_BIN) {
    taken.rendering_hint = hint;
  }
  data_->states.push_back(std::move(taken));
  const auto index = static_cast<uint32_t>(data_->states.size() - 1);
  states_[state] = index;
  return index;
}

void SceneStateTaker::TakeAttribute(const osg::StateAttribute& attribute,
                                    SceneState* taken) {
  const std::string kind = SceneObjectKind(attribute);
  if (kind == "osg::Point") {
    taken->attributes |= kScenePointSize;
    taken->point_size = static_cast<const osg::Point&>(attribute).getSize();
  } else if (kind == "osg::LineWidth") {
    taken->attributes |= kSceneLineWidth;
    taken->line_width =
        static_cast<const osg::LineWidth&>(attribute).getWidth();
  } else if (kind == "osg::Material") {
    TakeMaterial(static_cast<const osg::Material&>(attribute), taken);
  } else if (kind == "osg::BlendFunc") {
    const auto& blend = static_cast<const osg::BlendFunc&>(attribute);
    // The factors are stored in any case, but the attribute bit is set only when all four are
    // known; polygon mode and cull face work the same way.
    taken->blend = {blend.getSource(), blend.getDestination(),
                    blend.getSourceAlpha(), blend.getDestinationAlpha()};
    if (std::all_of(taken->blend.begin(), taken->blend.end(),
                    IsSceneBlendFactor)) {
      taken->attributes |= kSceneBlendFunc;
    }
  } else if (kind == "osg::PolygonMode") {
    const auto& mode = static_cast<const osg::PolygonMode&>(attribute);
    taken->polygon_mode = {
        static_cast<uint32_t>(mode.getMode(osg::PolygonMode::FRONT)),
        static_cast<uint32_t>(mode.getMode(osg::PolygonMode::BACK))};
    if (IsScenePolygonMode(taken->polygon_mode[0]) &&
        IsScenePolygonMode(taken->polygon_mode[1])) {
      taken->attributes |= kScenePolygonMode;
    }
  } else if (kind == "osg::PrimitiveRestartIndex") {
    taken->attributes |= kSceneRestartIndex;
    taken->restart_index =
        static_cast<const osg::PrimitiveRestartIndex&>(attribute)
            .getRestartIndex();
  } else if (kind == "osg::CullFace") {
    taken->cull_face = static_cast<const osg::CullFace&>(attribute).getMode();
    if (IsSceneCullFace(taken->cull_face)) {
      taken->attributes |= kSceneCullFace;
    }
  } else {
    leave_out_(kind + " state attributes");
  }
}

void SceneStateTaker::TakeMaterial(const osg::Material& material,
                                   SceneState* taken) {
  SceneMaterial& to = taken->material;
  to.colour_mode = material.getColorMode();
  // An unknown colour mode keeps the mode but sets no material bit and reads no colours.
  if (!IsSceneColourMode(to.colour_mode)) return;
  const osg::Material::Face faces[2] = {osg::Material::FRONT,
                                        osg::Material::BACK};
  const auto values = [](const osg::Vec4& colour) {
    return std::array<float, 4>{colour.r(), colour.g(), colour.b(), colour.a()};
  };
  // Index 0 holds the front face and index 1 the back.
  for (int side = 0; side < 2; ++side) {
    to.ambient[side] = values(material.getAmbient(faces[side]));
    to.diffuse[side] = values(material.getDiffuse(faces[side]));
    to.specular[side] = values(material.getSpecular(faces[side]));
    to.emission[side] = values(material.getEmission(faces[side]));
    to.shininess[side] = material.getShininess(faces[side]);
  }
  taken->attributes |= kSceneMaterial;
}

void SceneStateTaker::TakeTextures(const osg::StateSet& state,
                                   SceneState* taken) {
  const auto& units = state.getTextureAttributeList();
  for (unsigned int unit = 0; unit < units.size(); ++unit) {
    if (unit >= static_cast<unsigned int>(kSceneTextureUnits)) {
      // Units past the limit are named only when they hold attributes.
      if (!units[unit].empty()) {
        leave_out_("textures of units past " +
                   std::to_string(kSceneTextureUnits - 1));
      }
      continue;
    }
    SceneTexture texture;
    texture.unit = unit;
    for (const auto& [type, attribute] : units[unit]) {
      TakeTextureAttribute(*attribute.first, &texture);
    }
    // A unit with no carried image is dropped whole, its mode with it.
    if (texture.image == kNoIndex) continue;
    const auto& modes = state.getTextureModeList();
    if (unit < modes.size()) {
      const auto mode = modes[unit].find(GL_TEXTURE_2D);
      if (mode != modes[unit].end()) {
        texture.mode_value = mode->second & SceneModeValueBits();
      }
    }
    taken->textures.push_back(texture);
  }
  // Modes other than GL_TEXTURE_2D are named on every unit, including those past the limit.
  for (const auto& modes : state.getTextureModeList()) {
    for (const auto& [mode, value] : modes) {
      if (mode != GL_TEXTURE_2D) {
        leave_out_("the texture mode " + SceneHexText(mode) + " of state sets");
      }
    }
  }
}

void SceneStateTaker::TakeTextureAttribute(const osg::StateAttribute& attribute,
                                           SceneTexture* texture) {
  const std::string kind = SceneObjectKind(attribute);
  if (kind == "osg::Texture2D") {
    const auto& texture_2d = static_cast<const osg::Texture2D&>(attribute);
    texture->image = TakeImage(texture_2d.getImage());
    // Unknown wrap modes and filters become 0 rather than dropping the texture.
    const auto known = [](uint32_t value, bool (*is)(uint32_t)) {
      return is(value) ? value : 0;
    };
    texture->wrap_s =
        known(texture_2d.getWrap(osg::Texture::WRAP_S), IsSceneWrapMode);
    texture->wrap_t =
        known(texture_2d.getWrap(osg::Texture::WRAP_T), IsSceneWrapMode);
    texture->min_filter =
        known(texture_2d.getFilter(osg::Texture::MIN_FILTER), IsSceneMinFilter);
    texture->mag_filter =
        known(texture_2d.getFilter(osg::Texture::MAG_FILTER), IsSceneMagFilter);
  } else if (kind == "osg::TexEnv") {
    const uint32_t mode = static_cast<const osg::TexEnv&>(attribute).getMode();
    texture->environment = IsSceneEnvironment(mode) ? mode : 0;
  } else {
    leave_out_(kind + " state attributes");
  }
}

// The image's pixels; kNoIndex for none or for pixels the data does not
// carry.
uint32_t SceneStateTaker::TakeImage(const osg::Image* image) {
  if (image == nullptr) return kNoIndex;
  const auto known = images_.find(image);
  if (known != images_.end()) return known->second;
  // The entry is set to kNoIndex first, so an image left out is named once and refused again at
  // once after that.
  uint32_t& index = images_[image];
  index = kNoIndex;
  const std::string left_out = ImageLeftOut(*image);
  if (!left_out.empty()) {
    leave_out_(left_out);
    return index;
  }
  // Empty images, or images without pixels, are refused without a phrase.
  if (image->s() <= 0 || image->t() <= 0 || image->data() == nullptr) {
    return index;
  }
  // Equal pixels in different images share one entry of the data.
  index = pictures_.Take(*image);
  return index;
}

}  // namespace zephal
