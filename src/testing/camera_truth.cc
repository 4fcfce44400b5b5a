/*
 * Reads and writes a camera's true values as a nine-line text file: three calibration rows, a
 * distortion line, three rotation rows stored camera to world, the centre, then width and height.
 * ReadLines checks the layout and the number format. ReadTrueCamera builds a TrueCamera from the
 * lines and rejects sizes and matrices that cannot be a camera. ReadTrueCameraFolder reads every
 * matching file of a folder in sorted order, and WriteTrueCamera writes the layout ReadTrueCamera
 * expects.
 */
#include "testing/camera_truth.h"

#include <Eigen/Dense>
#include <algorithm>
#include <boost/filesystem.hpp>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "util/file_writing.h"
#include "util/string.h"

namespace zephal {
namespace testing {
namespace {

namespace fs = boost::filesystem;

constexpr int kNumLines = 9;
constexpr double kRotationTolerance = 1e-4;

// The numbers of one line; false with a message when a field is not a
// finite number or the count differs.
bool ParseNumbers(const std::string& line, const size_t count,
                  std::vector<double>* numbers, std::string* error) {
  std::istringstream fields(line);
  numbers->clear();
  for (std::string field; fields >> field;) {
    char* end = nullptr;
    // strtod alone accepts a leading number and stops there. Requiring the end pointer at the
    // terminator rejects fields such as "1.5x", and isfinite rejects "inf" and "nan", which strtod
    // parses.
    const double number = std::strtod(field.c_str(), &end);
    if (*end != '\0' || !std::isfinite(number)) {
      *error = "\"" + field + "\" is not a finite number";
      return false;
    }
    numbers->push_back(number);
  }
  // An empty line gives zero numbers and fails here with a count message.
  if (numbers->size() != count) {
    *error =
        FormatString("expected %zu numbers, found %zu", count, numbers->size());
    return false;
  }
  return true;
}

// The lines as numbers: three per line, two on the last.
bool ReadLines(const std::string& path, std::vector<std::vector<double>>* lines,
               std::string* error) {
  std::ifstream file(path);
  if (!file || fs::is_directory(path)) {
    *error = "cannot read " + path;
    return false;
  }
  std::string line;
  int number = 0;
  while (std::getline(file, line)) {
    ++number;
    TrimAll(&line);
    if (number > kNumLines) {
      if (line.empty()) continue;
      *error = FormatString("%s, line %d: more than %d lines", path.c_str(),
                            number, kNumLines);
      return false;
    }
    std::vector<double> numbers;
    std::string what;
    if (!ParseNumbers(line, number == kNumLines ? 2 : 3, &numbers, &what)) {
      *error =
          FormatString("%s, line %d: %s", path.c_str(), number, what.c_str());
      return false;
    }
    lines->push_back(numbers);
  }
  // Reaching here without an error means exactly nine lines were pushed, and the fixed indices 0
  // to 8 in ReadTrueCamera rely on that.
  if (number < kNumLines) {
    *error = FormatString("%s: %d lines, expected %d", path.c_str(), number,
                          kNumLines);
    return false;
  }
  return true;
}

Eigen::Matrix3d Rows(const std::vector<std::vector<double>>& lines,
                     const int first) {
  Eigen::Matrix3d matrix;
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) matrix(r, c) = lines[first + r][c];
  }
  return matrix;
}

// Why the values cannot be a camera, or empty.
std::string CameraFault(const TrueCamera& camera) {
  const Eigen::Matrix3d& K = camera.K;
  if (!(K(0, 0) > 0 && K(1, 1) > 0)) {
    return "lines 1-3: the focal lengths are not positive";
  }
  // The lower triangle and the last entry are compared exactly, so a stored 1e-12 where 0 belongs
  // fails.
  if (K(1, 0) != 0 || K(2, 0) != 0 || K(2, 1) != 0 || K(2, 2) != 1) {
    return "lines 1-3: not a calibration matrix (upper triangular, last row "
           "0 0 1)";
  }
  const Eigen::Matrix3d& R = camera.R;
  // R times its transpose must be the identity within 1e-4, and the negative determinant rejects
  // an orthonormal reflection.
  if (!(R * R.transpose()).isIdentity(kRotationTolerance) ||
      R.determinant() < 0) {
    return "lines 5-7: not a rotation";
  }
  return "";
}

}  // namespace

bool ReadTrueCamera(const std::string& path, TrueCamera* camera,
                    std::string* error) {
  std::vector<std::vector<double>> lines;
  if (!ReadLines(path, &lines, error)) return false;
  TrueCamera read;
  std::string name = fs::path(path).filename().string();
  // sizeof counts the array's terminator, hence the -1. The suffix length is cut off without
  // checking that the name ends with the suffix, and a name no longer than the suffix is kept
  // whole.
  if (name.size() > sizeof(kTrueCameraSuffix) - 1) {
    name.resize(name.size() - (sizeof(kTrueCameraSuffix) - 1));
  }
  read.photo_name = name;
  read.K = Rows(lines, 0);
  read.distortion = Eigen::Vector3d(lines[3][0], lines[3][1], lines[3][2]);
  // Stored camera to world.
  read.R = Rows(lines, 4).transpose();
  read.centre = Eigen::Vector3d(lines[7][0], lines[7][1], lines[7][2]);
  const double width = lines[8][0];
  const double height = lines[8][1];
  // The cap of 1e6 keeps the int casts below in range; a value such as 1920.5 fails as not whole.
  if (width != std::floor(width) || height != std::floor(height) ||
      width <= 0 || height <= 0 || width > 1e6 || height > 1e6) {
    *error = path + ", line 9: the size is not two positive whole numbers";
    return false;
  }
  read.width = static_cast<int>(width);
  read.height = static_cast<int>(height);
  // Validation runs on the filled copy, and *camera is assigned only after it passes, so a failed
  // read leaves the caller's camera untouched.
  const std::string fault = CameraFault(read);
  if (!fault.empty()) {
    *error = path + ", " + fault;
    return false;
  }
  *camera = read;
  return true;
}

bool ReadTrueCameraFolder(const std::string& folder,
                          std::vector<TrueCamera>* cameras,
                          std::string* error) {
  if (!fs::is_directory(folder)) {
    *error = folder + " is not a folder";
    return false;
  }
  std::vector<std::string> paths;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    if (fs::is_regular_file(entry.path()) &&
        entry.path().extension() == kTrueCameraSuffix) {
      paths.push_back(entry.path().string());
    }
  }
  if (paths.empty()) {
    *error = folder + " holds no true camera files (*" +
             std::string(kTrueCameraSuffix) + ")";
    return false;
  }
  // directory_iterator gives no fixed order, so sorting makes the order of the cameras the same on
  // every run.
  std::sort(paths.begin(), paths.end());
  // On a failed file the function returns with the cameras read so far left in the vector and that
  // file's error set.
  cameras->clear();
  for (const std::string& path : paths) {
    TrueCamera camera;
    if (!ReadTrueCamera(path, &camera, error)) return false;
    cameras->push_back(camera);
  }
  return true;
}

void WriteTrueCamera(const TrueCamera& camera, const std::string& folder) {
  std::ostringstream text;
  text.imbue(std::locale::classic());
  // 17 significant digits reproduce each double exactly when strtod reads it back, and the classic
  // locale keeps '.' as the decimal point.
  text.precision(17);
  const auto row = [&text](const Eigen::Vector3d& values) {
    text << values[0] << " " << values[1] << " " << values[2] << "\n";
  };
  for (int r = 0; r < 3; ++r) row(camera.K.row(r).transpose());
  row(camera.distortion);
  const Eigen::Matrix3d camera_to_world = camera.R.transpose();
  for (int r = 0; r < 3; ++r) row(camera_to_world.row(r).transpose());
  row(camera.centre);
  text << camera.width << " " << camera.height << "\n";
  // The folder is joined by plain concatenation, so it needs its trailing separator.
  WriteFileContents(folder + camera.photo_name + kTrueCameraSuffix, text.str());
}

}  // namespace testing
}  // namespace zephal
