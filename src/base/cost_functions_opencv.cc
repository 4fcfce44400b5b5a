// Reprojection cost functions of the OpenCV-style and FOV models.

#include "base/cost_functions_impl.h"

namespace zephal {

ZEPHAL_INSTANTIATE_COST_FUNCTIONS(OpenCVCameraModel)
ZEPHAL_INSTANTIATE_COST_FUNCTIONS(FullOpenCVCameraModel)
ZEPHAL_INSTANTIATE_COST_FUNCTIONS(FOVCameraModel)

}  // namespace zephal
