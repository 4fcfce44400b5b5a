/*
 * Paints one of two diagnostic views chosen by viewMode_: the photograph of the row selected in
 * the photo table, or two matched photographs side by side with their match lines. The widget only
 * borrows the views, the combo box and the match data given to SetPhotoTable and SetMatchView, and
 * it reads them on every paint, loading the photographs from disk each time. The match view is
 * painted in two passes: photos and epipolar lines into an offscreen image, then match lines over
 * it in widget coordinates.
 */
#include "gui/bitmap_widget.h"

#include <QAbstractItemView>
#include <QByteArray>
#include <QComboBox>
#include <QImage>
#include <QItemSelectionModel>
#include <QPainter>
#include <QPen>

#include "gui/core/engine_input_file.h"
#include "gui/core/match_drawing.h"
#include "gui/core/qt_file_opening.h"

namespace zephal {
namespace {

// The first selected row of a table view, or -1.
int FirstSelectedRow(const QAbstractItemView* view) {
  if (view == nullptr || view->selectionModel() == nullptr) return -1;
  const QModelIndexList rows = view->selectionModel()->selectedRows(0);
  return rows.isEmpty() ? -1 : rows.first().row();
}

QPen LinePen(const QColor& colour) {
  return QPen(colour, 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
}

// Match j is drawn blue, red or white by j modulo 3.
QPen MatchPen(size_t j) {
  // For example, match 4 gives 4 % 3 = 1, which is red.
  static const Qt::GlobalColor kColours[3] = {Qt::blue, Qt::red, Qt::white};
  return LinePen(kColours[j % 3]);
}

const FeatureKeypoint* KeypointOf(const std::vector<FeatureKeypoints>& lists,
                                  int image, int index) {
  // Out-of-range image or keypoint indices give null, and the callers then leave that line out
  // instead of reading past a list.
  if (image < 0 || image >= static_cast<int>(lists.size())) return nullptr;
  const FeatureKeypoints& list = lists[static_cast<size_t>(image)];
  if (index < 0 || index >= static_cast<int>(list.size())) return nullptr;
  return &list[static_cast<size_t>(index)];
}

void DrawEpipolarLine(QPainter* painter, const EpipolarLine& line,
                      const QSize& photo) {
  const std::optional<QLine> clipped =
      ClipEpipolarLine(line, photo.width(), photo.height());
  // A line whose clipping yields no segment inside the photo is not drawn.
  if (!clipped) return;
  painter->setPen(LinePen(Qt::green));
  painter->drawLine(*clipped);
}

}  // namespace

CBitmapWidget::CBitmapWidget(QWidget* parent) : QWidget(parent) {}

CBitmapWidget::~CBitmapWidget() = default;

void CBitmapWidget::SetPhotoTable(const QAbstractItemView* photo_table) {
  photoTable_ = photo_table;
}

void CBitmapWidget::SetMatchView(const QAbstractItemView* match_table,
                                 const QComboBox* matches,
                                 const MatchViewData& data) {
  matchTable_ = match_table;
  matches_ = matches;
  data_ = data;
}

QImage CBitmapWidget::LoadPhoto(const QString& path) {
  QByteArray bytes;
  QString reason;
  // An empty path or a failed read gives the null image; the reason is not passed on.
  if (path.isEmpty() || !ReadRegularFile(path, &bytes, &reason)) {
    return QImage();
  }
  return QImage::fromData(bytes);
}

void CBitmapWidget::paintEvent(QPaintEvent*) {
  if (viewMode_ == kPhotoPreview) {
    PaintPhotoPreview();
  } else if (viewMode_ == kMatchDrawing) {
    PaintMatches();
  }
}

void CBitmapWidget::PaintPhotoPreview() {
  const int row = FirstSelectedRow(photoTable_);
  if (row < 0 || photoTable_->model() == nullptr) return;
  const QString path =
      photoTable_->model()->index(row, kPhotoPath).data().toString();
  const QImage photo = LoadPhoto(path);
  if (photo.isNull()) return;
  QPainter painter(this);
  // Stretched to 60 percent of the width and the full height.
  painter.scale(static_cast<double>(width()) / photo.width() * 0.6,
                static_cast<double>(height()) / photo.height());
  painter.drawImage(0, 0, photo);
}

void CBitmapWidget::PaintMatches() {
  if (matches_ == nullptr || data_.pairs == nullptr ||
      data_.keypoints == nullptr || data_.matrices == nullptr ||
      data_.photo_paths == nullptr) {
    return;
  }
  int k = matches_->currentIndex();
  // -1 when the combo box has no current item; nothing is drawn then.
  if (k < 0) return;
  // The last, empty item stands for all matches.
  if (k == matches_->count() - 1) k = -1;
  const int r = FirstSelectedRow(matchTable_);
  if (r < 0 || r >= static_cast<int>(data_.pairs->size())) return;
  const MatchPair& pair = (*data_.pairs)[static_cast<size_t>(r)];
  // A chosen match index past this pair's list draws nothing.
  if (k >= static_cast<int>(pair.matches.size())) return;
  const int i1 = pair.first_image;
  const int i2 = pair.second_image;
  // An image index with no photograph gives an empty path. LoadPhoto turns that into a null image,
  // so that half stays black.
  const auto photo_path = [this](int image) {
    return image >= 0 && image < static_cast<int>(data_.photo_paths->size())
               ? (*data_.photo_paths)[static_cast<size_t>(image)]
               : QString();
  };
  const QImage photo1 = LoadPhoto(photo_path(i1));
  const QImage photo2 = LoadPhoto(photo_path(i2));
  const MatchLayout layout =
      MatchLayoutOf(size(), photo1.size(), photo2.size());

  // Looked up by the ordered pair (first, second); without a matrix no epipolar lines are drawn.
  const auto matrix = data_.matrices->find({i1, i2});
  const FundamentalEntries* f =
      matrix == data_.matrices->end() ? nullptr : &matrix->second;
  const std::vector<FeatureKeypoints>& keypoints = *data_.keypoints;
  const FeatureKeypoint* kp1 = nullptr;
  const FeatureKeypoint* kp2 = nullptr;
  // Keypoints for epipolar lines are looked up only when a single match is shown. With all matches
  // shown, kp1 and kp2 stay null.
  if (k >= 0) {
    const std::pair<int, int>& match = pair.matches[static_cast<size_t>(k)];
    kp1 = KeypointOf(keypoints, i1, match.first);
    kp2 = KeypointOf(keypoints, i2, match.second);
  }

  QImage composite(width(), height(), QImage::Format_RGB888);
  composite.fill(Qt::black);
  {
    QPainter painter(&composite);
    if (!photo1.isNull()) {
      // save and restore keep the first photo's scale out of the translation and scale of the
      // second.
      painter.save();
      painter.scale(layout.sx1, layout.sy1);
      painter.drawImage(0, 0, photo1);
      // The second image's keypoint gives its line in the first photo. It is drawn in photo pixels
      // under the current scale and clipped to the photo's size.
      if (f != nullptr && kp2 != nullptr) {
        DrawEpipolarLine(&painter, EpipolarLineInFirst(*f, kp2->x, kp2->y),
                         photo1.size());
      }
      painter.restore();
    }
    if (!photo2.isNull()) {
      // The second photo is placed from layout.half_width onward.
      painter.translate(layout.half_width, 0);
      painter.scale(layout.sx2, layout.sy2);
      painter.drawImage(0, 0, photo2);
      if (f != nullptr && kp1 != nullptr) {
        DrawEpipolarLine(&painter, EpipolarLineInSecond(*f, kp1->x, kp1->y),
                         photo2.size());
      }
    }
  }

  QPainter painter(this);
  painter.drawImage(0, 0, composite);
  // The range of matches to draw: k = -1 draws [0, size), while k = 2 draws only [2, 3).
  const size_t first = k < 0 ? 0 : static_cast<size_t>(k);
  const size_t end = k < 0 ? pair.matches.size() : first + 1;
  for (size_t j = first; j < end; ++j) {
    const FeatureKeypoint* a = KeypointOf(keypoints, i1, pair.matches[j].first);
    const FeatureKeypoint* b =
        KeypointOf(keypoints, i2, pair.matches[j].second);
    if (a == nullptr || b == nullptr) continue;
    const std::optional<QLine> line =
        MatchLineOf(layout, a->x, a->y, b->x, b->y);
    if (!line) continue;
    // The colour follows the match's index in the pair, so a match keeps its colour whether shown
    // alone or among all.
    painter.setPen(MatchPen(j));
    painter.drawLine(*line);
  }
}

}  // namespace zephal
