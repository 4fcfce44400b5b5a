#ifndef ZEPHAL_GUI_ABOUT_DIALOG_H_
#define ZEPHAL_GUI_ABOUT_DIALOG_H_

// The "关于" dialog of the Help menu.

#include <QDialog>

#include "ui_about_dialog.h"

namespace zephal {

class AboutDialog : public QDialog {
  Q_OBJECT

 public:
  explicit AboutDialog(QWidget* parent = nullptr);

 private:
  Ui::DialogAbout ui_;
};

}  // namespace zephal

#endif  // ZEPHAL_GUI_ABOUT_DIALOG_H_
