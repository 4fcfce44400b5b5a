// The 3D views of the result tabs and the picked camera.

#include "gui/nimbrel.h"

namespace zephal {

void Nimbrel::SetUpSfmViewer() {
  PickCallbacks picks;
  picks.holds_image = [](int) { return false; };
  zephal::SetUpSfmViewer(&sfmViewer_, sfmView_, std::move(picks));
}

void Nimbrel::SetUpMvsViewer() {
  zephal::SetUpMvsViewer(&mvsViewer_, mvsView_);
}

void Nimbrel::UpdateSfm(int) {}

void Nimbrel::ClearUI() {}

bool Nimbrel::LoadSfmScene(SceneViewer*, const QString&, int) { return false; }

bool Nimbrel::LoadMvsScene(SceneViewer*, const QString&) { return false; }

void Nimbrel::ClearSceneView(SceneViewer*) {}

}  // namespace zephal
