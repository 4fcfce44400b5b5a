#ifndef ZEPHAL_GUI_CORE_BOUNDING_BOXES_H_
#define ZEPHAL_GUI_CORE_BOUNDING_BOXES_H_

// The bounding box of each model of a reconstruction, kept in AABB%d.txt in
// the project folder: one line per model, six numbers in fixed notation with
// six decimals separated by one blank, then CR LF. The engine writes the
// file; the application reads it and rewrites it on every edit.

#include <QByteArray>
#include <QString>
#include <array>
#include <string>
#include <vector>

#include "gui/core/file_save.h"

namespace zephal {

// Min x, max x, min y, max y, min z, max z.
using BoundingBox = std::array<double, 6>;

// Bounds in the box: an even bound is a minimum, the next one its maximum.
constexpr int kBoxBoundCount = 6;
// Boxes read from one file at most.
constexpr int kMaxBoundingBoxes = 100;
// The gap the box editing keeps between a minimum and its maximum.
constexpr double kBoxBoundGap = 0.01;

// <folder>/AABB<r>.txt.
QString BoxFilePath(const QString& project_folder, int recon_number);

// The box of a model without points, as the engine writes it: each minimum
// the largest double, each maximum its negative.
BoundingBox EmptyBoundingBox();

// The boxes of the first kMaxBoundingBoxes lines of the file, one per line
// in order. Each line holds six numbers and white space only; the numbers
// are finite with each minimum not above its maximum, or they are
// EmptyBoundingBox(). The file is opened as OpenFileUnderRule opens it, so
// that a FIFO at its name is refused, not waited on. False when there is no
// file; false with `error` naming the file and the reason when it cannot
// be read, or naming the line when a line is not a box; `boxes` is then
// empty, so no edit rewrites the file.
bool ReadBoxFile(const QString& path, std::vector<BoundingBox>* boxes,
                 QString* error);

// The boxes of the bytes of a box file, as ReadBoxFile reads them; false
// with `reason` naming the line that is not a box (`boxes` then empty).
bool ParseBoxFile(const QByteArray& bytes, std::vector<BoundingBox>* boxes,
                  QString* reason);

// ParseBoxFile of `bytes`, read from the box file at `path`: false with
// `error` naming the file and the line that is not a box.
bool ParseBoxFileOf(const QString& path, const QByteArray& bytes,
                    std::vector<BoundingBox>* boxes, QString* error);

// Sets `bound` of the box of model `model` to `value`; false with `why`
// when the boxes hold no box of that model.
bool SetBoxBound(int model, int bound, double value,
                 std::vector<BoundingBox>* boxes, QString* why);

// The file's bytes for `model_count` models: box k on line k; a model
// without a box gets EmptyBoundingBox().
std::string BoxFileText(const std::vector<BoundingBox>& boxes, int model_count);

// Replaces the file (a failed save keeps the old one, WriteFileBytes);
// false when it cannot be written, `save` (when given) saying why and how.
bool WriteBoxFile(const QString& path, const std::vector<BoundingBox>& boxes,
                  int model_count, FileSave* save = nullptr);

// The limit an edit of `bound` to `value` sets on the partner bound, so
// that a minimum stays kBoxBoundGap below its maximum: a minimum raises the
// lowest value of its maximum, a maximum lowers the highest value of its
// minimum.
struct PartnerLimit {
  int partner = 0;
  // True: `value` is the partner's lowest value; false: its highest.
  bool is_lowest = true;
  double value = 0.0;
};
PartnerLimit PartnerLimitOf(int bound, double value);

}  // namespace zephal

#endif  // ZEPHAL_GUI_CORE_BOUNDING_BOXES_H_
