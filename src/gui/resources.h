#ifndef ZEPHAL_GUI_RESOURCES_H_
#define ZEPHAL_GUI_RESOURCES_H_

// The icons and pictures under ":/Nimbrel/" are compiled into the static
// library; a form that shows them calls this first, which also keeps the
// linker from dropping them. Calling it again does no harm.

namespace zephal {

void InitGuiResources();

}  // namespace zephal

#endif  // ZEPHAL_GUI_RESOURCES_H_
