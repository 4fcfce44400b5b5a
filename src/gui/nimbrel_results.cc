// Result tabs: the model selectors, the bounding-box editing, the dense
// display switches and the diagnostic match view.

#include "gui/nimbrel.h"

namespace zephal {

void Nimbrel::HandleTreeSelectionChanged(int) {}

void Nimbrel::UpdateBoxBound(int, double) {}

void Nimbrel::sfmcomboBoxSelected(int) {}

void Nimbrel::mvscomboBoxSelected(int) {}

void Nimbrel::tabMainClicked(int) {}

void Nimbrel::openfolderoutput() {}

void Nimbrel::texturecheckbox(int) {}

void Nimbrel::margincheckbox(int) {}

void Nimbrel::DisplayMatch() {}

void Nimbrel::tableViewSelected2(const QItemSelection&, const QItemSelection&) {
}

}  // namespace zephal
