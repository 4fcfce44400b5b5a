#ifndef ZEPHAL_GUI_SCENE_READ_READER_DATA_TAKE_IMAGE_H_
#define ZEPHAL_GUI_SCENE_READ_READER_DATA_TAKE_IMAGE_H_

// The pictures of a scene's textures as plain data
// (gui/scene_read/shared/data.h), made
// in the reading program as the views draw them, so that the window never
// resizes a picture on its own thread: a picture wider or taller than
// kSceneLargestPicture is shrunk here (each block of k x k pixels averaged,
// k the smallest whole factor that brings both sides within), and the same
// pixels read once per material that names them are handed over once.

#include <cstdint>
#include <memory>
#include <osg/Image>
#include <unordered_map>
#include <utility>
#include <vector>

#include "gui/scene_read/shared/data.h"

namespace zephal {

class ScenePictureTaker {
 public:
  // Takes pictures into `data`'s images, their bytes in `data`'s buffers
  // where they are not the image's own.
  explicit ScenePictureTaker(SceneData* data) : data_(data) {}

  // The entry of `image`'s pixels in the data's images: the entry of an
  // image taken before with the same pixels, or a new one. `image` must
  // hold pixels the data carries (one layer, 8 bits a channel, a pixel
  // format of IsScenePixelFormat) and outlive the data.
  uint32_t Take(const osg::Image& image);

 private:
  // The entry of an image taken before whose pixels are those of `image`;
  // kNoIndex for none.
  uint32_t Known(const osg::Image& image, size_t key) const;

  SceneData* data_;
  // Images taken, by a digest of their size and some of their rows.
  std::unordered_multimap<size_t, std::pair<const osg::Image*, uint32_t>>
      taken_;
};

// The pixels of `image` in at most kSceneLargestPicture a side: its own
// bytes when they fit and lie without padding, else bytes made for it and
// kept in `buffers`. `image` as ScenePictureTaker::Take requires it.
SceneImage DrawablePicture(const osg::Image& image,
                           std::vector<std::unique_ptr<uint8_t[]>>* buffers);

}  // namespace zephal

#endif  // ZEPHAL_GUI_SCENE_READ_READER_DATA_TAKE_IMAGE_H_
