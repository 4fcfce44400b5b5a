#ifndef ZEPHAL_ENGINE_MAPPING_OPTIONS_H_
#define ZEPHAL_ENGINE_MAPPING_OPTIONS_H_

// What the run's parameters and switches (sfm/run_parameters.h) decide in
// mapping, laid over the reconstruction loop's options: the one place where
// mapping reads them. Below the engine every such decision is an option
// field, whose default is the application's.

#include "sfm/incremental_mapper_controller.h"

namespace zephal {

// The loop's own fields, those of its `mapper` and `triangulation` records
// and the bounds of every bundle adjustment and pose refinement:
// - the mapper: absolute-pose error and inliers, local image count, point
//   filters, pose-refinement bounds (switch 0) and hold (switch 1), RANSAC
//   samples printed (switch 7), merging (switch 5) and image completion
//   (switch 6) after a local adjustment, and the normalisation after a
//   global adjustment (switch 9, to the extent of the digit 1 to 9 at switch
//   character 10, otherwise none);
// - the triangulator: minimum angle, re-triangulation creating (switch 2)
//   and continuing (switch 3) points, tracks printed (switch 8);
// - the loop: largest extra parameter, global refinement change, points per
//   image, principal point from an image count, small-model iterations,
//   merging all tracks (switch 4), what may be refined at all (switches 11
//   to 13), the camera bounds and the principal point held on its bound
//   (switch 15).
void ApplyRunParameters(IncrementalMapperController::Options* options);

}  // namespace zephal

#endif  // ZEPHAL_ENGINE_MAPPING_OPTIONS_H_
