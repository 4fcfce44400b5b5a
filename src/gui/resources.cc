#include "gui/resources.h"

#include <QtGlobal>

// Q_INIT_RESOURCE declares the initialiser in the current namespace, so it is
// called from outside ours.
static void InitLumethQrc() { Q_INIT_RESOURCE(lumeth); }

namespace zephal {

void InitGuiResources() { InitLumethQrc(); }

}  // namespace zephal
