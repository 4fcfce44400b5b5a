// Reprojection cost functions of the fisheye models.

#include "base/cost_functions_impl.h"

namespace zephal {

ZEPHAL_INSTANTIATE_COST_FUNCTIONS(OpenCVFisheyeCameraModel)
ZEPHAL_INSTANTIATE_COST_FUNCTIONS(SimpleRadialFisheyeCameraModel)
ZEPHAL_INSTANTIATE_COST_FUNCTIONS(RadialFisheyeCameraModel)
ZEPHAL_INSTANTIATE_COST_FUNCTIONS(ThinPrismFisheyeCameraModel)

}  // namespace zephal
