#ifndef ZEPHAL_GUI_CORE_GROUP_CAMERA_H_
#define ZEPHAL_GUI_CORE_GROUP_CAMERA_H_

// The camera shared by the photographs of one group of the photo table.

#include <QString>

namespace zephal {

struct GroupCamera {
  int width = 0;
  int height = 0;
  // Focal length in pixels.
  double focal_length = 0.0;
  // Camera model text of the photo table.
  QString model;
};

}  // namespace zephal

#endif  // ZEPHAL_GUI_CORE_GROUP_CAMERA_H_
