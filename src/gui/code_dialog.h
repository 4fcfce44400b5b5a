#ifndef ZEPHAL_GUI_CODE_DIALOG_H_
#define ZEPHAL_GUI_CODE_DIALOG_H_

// The picture dialog of the Help menu's "打赏码" action.

#include <QDialog>

#include "ui_code_dialog.h"

namespace zephal {

class CodeDialog : public QDialog {
  Q_OBJECT

 public:
  explicit CodeDialog(QWidget* parent = nullptr);

 private:
  Ui::DialogCode ui_;
};

}  // namespace zephal

#endif  // ZEPHAL_GUI_CODE_DIALOG_H_
