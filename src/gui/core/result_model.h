#ifndef ZEPHAL_GUI_CORE_RESULT_MODEL_H_
#define ZEPHAL_GUI_CORE_RESULT_MODEL_H_

// The cameras and images of one model of an AT run as the result tab shows
// them, read from the engine's Cameras%d_%d.txt and Images%d_%d.txt.
//
// The readers are lenient where the engine's own readers are strict: the
// window must show what it can of a list, so a camera of an unknown model is
// kept (model id -1), a zero quaternion reads as the identity, and a line
// whose numbers do not parse is skipped on its own. A missing file adds
// nothing, and says why.

#include <QString>
#include <array>
#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace zephal {

struct ResultCamera {
  int camera_id = -1;
  // -1 for a model name outside the camera-model table.
  int model_id = -1;
  uint64_t width = 0;
  uint64_t height = 0;
  // In file order.
  std::vector<double> params;
  bool prior_focal = false;
};

struct ResultImage {
  int image_id = -1;
  std::string name;
  int camera_id = -1;
  bool registered = false;
  int num_points3D = 0;
  int num_observations = 0;
  int num_correspondences = 0;
  // Unit quaternion (w, x, y, z) and translation, world to camera.
  std::array<double, 4> qvec = {1, 0, 0, 0};
  std::array<double, 3> tvec = {0, 0, 0};
  // Not given: NaN.
  std::array<double, 4> qvec_prior = NaNs<4>();
  std::array<double, 3> tvec_prior = NaNs<3>();

  template <size_t N>
  static std::array<double, N> NaNs() {
    std::array<double, N> values;
    values.fill(std::numeric_limits<double>::quiet_NaN());
    return values;
  }
};

struct ResultModel {
  std::map<int, ResultCamera> cameras;
  std::map<int, ResultImage> images;
};

// One camera per data line: id, model name, width, height, parameters. Of
// two cameras with one id the first stays. False, with the reason in
// `reason` when given, when the file cannot be opened (then it adds
// nothing).
bool ReadCamerasFile(const QString& path, ResultModel* model,
                     QString* reason = nullptr);

// Two lines per image: id, QW QX QY QZ, TX TY TZ, camera id and the name
// (the rest of the line, blanks included), then the 2D-point line, which is
// taken whatever it holds and not kept. An id read again updates the image
// stored under it. Comments and empty lines are skipped only where an image
// line is expected. False, with the reason in `reason` when given, when the
// file cannot be opened.
bool ReadImagesFile(const QString& path, ResultModel* model,
                    QString* reason = nullptr);

}  // namespace zephal

#endif  // ZEPHAL_GUI_CORE_RESULT_MODEL_H_
