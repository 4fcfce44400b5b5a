#ifndef ZEPHAL_GUI_BITMAP_WIDGET_H_
#define ZEPHAL_GUI_BITMAP_WIDGET_H_

// The picture widgets of the main form: the photo preview of the "图片" tab
// (view mode 0) and the match drawing of the "特征匹配结果" tab (view mode 1).

#include <QWidget>

namespace zephal {

class CBitmapWidget : public QWidget {
  Q_OBJECT

 public:
  enum ViewMode { kPhotoPreview = 0, kMatchDrawing = 1 };

  explicit CBitmapWidget(QWidget* parent = nullptr);

  int viewMode() const { return viewMode_; }
  void SetViewMode(int mode) { viewMode_ = mode; }

 private:
  int viewMode_ = kPhotoPreview;
};

}  // namespace zephal

#endif  // ZEPHAL_GUI_BITMAP_WIDGET_H_
