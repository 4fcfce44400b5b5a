/*
 * Builds the Help menu's about dialog from its generated form.
 */
#include "gui/about_dialog.h"

namespace zephal {

AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent) {
  ui_.setupUi(this);
}

}  // namespace zephal
