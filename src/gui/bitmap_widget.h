#ifndef ZEPHAL_GUI_BITMAP_WIDGET_H_
#define ZEPHAL_GUI_BITMAP_WIDGET_H_

// The picture widgets of the main form: the photo preview of the "图片" tab
// (view mode 0) and the match drawing of the "特征匹配结果" tab (view mode 1).
// Both paint from scratch on every paint event, reading the photographs from
// disk again: they are diagnostic views.

#include <QString>
#include <QWidget>
#include <vector>

#include "gui/core/match_files.h"

class QAbstractItemView;
class QComboBox;
class QImage;

namespace zephal {

// What the match drawing shows; owned by the main window.
struct MatchViewData {
  const std::vector<MatchPair>* pairs = nullptr;
  const std::vector<FeatureKeypoints>* keypoints = nullptr;
  const FundamentalStore* matrices = nullptr;
  // The photograph of each image index.
  const std::vector<QString>* photo_paths = nullptr;
};

class CBitmapWidget : public QWidget {
  Q_OBJECT

 public:
  enum ViewMode { kPhotoPreview = 0, kMatchDrawing = 1 };

  explicit CBitmapWidget(QWidget* parent = nullptr);
  ~CBitmapWidget() override;

  int viewMode() const { return viewMode_; }
  void SetViewMode(int mode) { viewMode_ = mode; }

  // Photo preview: the photograph (column 7) of the first selected row.
  void SetPhotoTable(const QAbstractItemView* photo_table);
  // Match drawing: the pair of the first selected row of `match_table`, the
  // match chosen in `matches` (its last, empty item: all matches).
  void SetMatchView(const QAbstractItemView* match_table,
                    const QComboBox* matches, const MatchViewData& data);

  // A photograph read whole (opened as OpenFileUnderRule opens it: a FIFO
  // in its place is refused, not waited on) and decoded by its content; a
  // null image when the file cannot be read.
  static QImage LoadPhoto(const QString& path);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void PaintPhotoPreview();
  void PaintMatches();

  int viewMode_ = kPhotoPreview;
  const QAbstractItemView* photoTable_ = nullptr;
  const QAbstractItemView* matchTable_ = nullptr;
  const QComboBox* matches_ = nullptr;
  MatchViewData data_;
};

}  // namespace zephal

#endif  // ZEPHAL_GUI_BITMAP_WIDGET_H_
