// Reprojection cost functions of the models without distortion.

#include "base/cost_functions_impl.h"

namespace zephal {

ZEPHAL_INSTANTIATE_COST_FUNCTIONS(SimplePinholeCameraModel)
ZEPHAL_INSTANTIATE_COST_FUNCTIONS(PinholeCameraModel)

}  // namespace zephal
