#ifndef ZEPHAL_GUI_SCENE_WIDGET_H_
#define ZEPHAL_GUI_SCENE_WIDGET_H_

// The 3D views of the result tabs and the viewer state behind each of them.

#include <QWidget>

namespace zephal {

// The viewer and scene of one 3D view; held by value by the main window.
struct SceneViewer {};

class CSceneWidget : public QWidget {
  Q_OBJECT

 public:
  // View flag 1: the AT view (renders the window's sfm viewer); 0: the dense
  // view.
  explicit CSceneWidget(QWidget* parent = nullptr);

  int viewFlag() const { return viewFlag_; }
  void SetViewFlag(int flag) { viewFlag_ = flag; }

 private:
  int viewFlag_ = 0;
};

}  // namespace zephal

#endif  // ZEPHAL_GUI_SCENE_WIDGET_H_
