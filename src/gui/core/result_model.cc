#include "gui/core/result_model.h"

#include <glog/logging.h>

#include <cmath>

#include "base/camera_models.h"
#include "base/text_file.h"

namespace zephal {
namespace {

ResultCamera ParseCameraLine(const TextFileReader& file,
                             const std::string& line) {
  TextFields fields(file, line);
  ResultCamera camera;
  camera.camera_id = fields.NextInt();
  camera.model_id = CameraModelIdFromName(TrimTextLine(fields.NextText()));
  camera.width = fields.NextUInt64();
  camera.height = fields.NextUInt64();
  while (!fields.AtEnd()) {
    camera.params.push_back(fields.NextTrimmedReal());
  }
  return camera;
}

void ParseImageLine(const TextFileReader& file, const std::string& line,
                    ResultModel* model) {
  TextFields fields(file, line);
  const int image_id = fields.NextInt();
  std::array<double, 4> qvec;
  for (double& value : qvec) value = fields.NextReal();
  std::array<double, 3> tvec;
  for (double& value : tvec) value = fields.NextReal();
  const int camera_id = fields.NextInt();
  const std::string name = fields.AtEnd() ? std::string() : fields.Rest();

  const double norm = std::sqrt(qvec[0] * qvec[0] + qvec[1] * qvec[1] +
                                qvec[2] * qvec[2] + qvec[3] * qvec[3]);
  if (norm == 0.0) {
    qvec = {1, 0, 0, 0};
  } else {
    for (double& value : qvec) value /= norm;
  }
  ResultImage& image = model->images[image_id];
  image.image_id = image_id;
  image.registered = true;
  image.qvec = qvec;
  image.tvec = tvec;
  image.camera_id = camera_id;
  image.name = name;
}

}  // namespace

void ReadCamerasFile(const QString& path, ResultModel* model) {
  CHECK_NOTNULL(model);
  try {
    TextFileReader file(path.toStdString());
    std::string line;
    while (file.NextDataLine(&line)) {
      try {
        ResultCamera camera = ParseCameraLine(file, line);
        model->cameras.emplace(camera.camera_id, std::move(camera));
      } catch (const TextFileError&) {
        // A line that does not parse is left out on its own.
      }
    }
  } catch (const TextFileError&) {
    // The file cannot be opened: no cameras.
  }
}

void ReadImagesFile(const QString& path, ResultModel* model) {
  CHECK_NOTNULL(model);
  try {
    TextFileReader file(path.toStdString());
    std::string line;
    while (file.NextDataLine(&line)) {
      try {
        ParseImageLine(file, line, model);
      } catch (const TextFileError&) {
        // A line that does not parse is left out; its point line still
        // follows it.
      }
      std::string points_line;
      if (!file.NextLine(&points_line)) break;
    }
  } catch (const TextFileError&) {
    // The file cannot be opened: no images.
  }
}

}  // namespace zephal
