#include "gui/core/result_model.h"

#include <glog/logging.h>

#include <cmath>
#include <functional>
#include <memory>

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

// Calls `parse` on every data line of the file; a line that does not parse
// is left out on its own. With `paired_lines`, the line after each data line
// belongs to it and is passed over whatever it holds. A file that cannot be
// opened has no lines: false, with why in `reason` when given.
bool ForEachDataLine(
    const QString& path, bool paired_lines,
    const std::function<void(const TextFileReader&, const std::string&)>& parse,
    QString* reason) {
  const std::string name = path.toStdString();
  std::unique_ptr<TextFileReader> opened;
  try {
    opened = std::make_unique<TextFileReader>(name);
  } catch (const TextFileError& e) {
    // "Could not read <path>: <reason>": the reason alone.
    const std::string prefix = "Could not read " + name + ": ";
    std::string why = e.what();
    if (why.compare(0, prefix.size(), prefix) == 0) why.erase(0, prefix.size());
    if (reason != nullptr) *reason = QString::fromStdString(why);
    return false;
  }
  try {
    TextFileReader& file = *opened;
    std::string line;
    while (file.NextDataLine(&line)) {
      try {
        parse(file, line);
      } catch (const TextFileError&) {
      }
      std::string paired_line;
      if (paired_lines && !file.NextLine(&paired_line)) break;
    }
  } catch (const TextFileError&) {
  }
  return true;
}

}  // namespace

bool ReadCamerasFile(const QString& path, ResultModel* model, QString* reason) {
  CHECK_NOTNULL(model);
  return ForEachDataLine(
      path, /*paired_lines=*/false,
      [model](const TextFileReader& file, const std::string& line) {
        ResultCamera camera = ParseCameraLine(file, line);
        model->cameras.emplace(camera.camera_id, std::move(camera));
      },
      reason);
}

bool ReadImagesFile(const QString& path, ResultModel* model, QString* reason) {
  CHECK_NOTNULL(model);
  // The 2D points of an image are not kept.
  return ForEachDataLine(
      path, /*paired_lines=*/true,
      [model](const TextFileReader& file, const std::string& line) {
        ParseImageLine(file, line, model);
      },
      reason);
}

}  // namespace zephal
