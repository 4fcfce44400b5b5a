// Reprojection cost functions of the purely radial models.

#include "base/cost_functions_impl.h"

namespace zephal {

ZEPHAL_INSTANTIATE_COST_FUNCTIONS(SimpleRadialCameraModel)
ZEPHAL_INSTANTIATE_COST_FUNCTIONS(RadialCameraModel)
ZEPHAL_INSTANTIATE_COST_FUNCTIONS(Radial3CameraModel)
ZEPHAL_INSTANTIATE_COST_FUNCTIONS(MyCameraModel)

}  // namespace zephal
