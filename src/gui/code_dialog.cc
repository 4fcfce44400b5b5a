/*
 * Builds the Help menu's picture dialog after registering the GUI resources.
 */
#include "gui/code_dialog.h"

#include "gui/resources.h"

namespace zephal {

CodeDialog::CodeDialog(QWidget* parent) : QDialog(parent) {
  InitGuiResources();
  ui_.setupUi(this);
}

}  // namespace zephal
