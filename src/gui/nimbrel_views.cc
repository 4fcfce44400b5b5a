// The 3D views of the result tabs and the picked camera.

#include "gui/nimbrel.h"

namespace zephal {

void Nimbrel::SetUpSfmViewer() {}

void Nimbrel::SetUpMvsViewer() {}

void Nimbrel::UpdateSfm(int) {}

void Nimbrel::ClearUI() {}

}  // namespace zephal
