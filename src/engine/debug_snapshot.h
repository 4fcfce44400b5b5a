#ifndef ZEPHAL_ENGINE_DEBUG_SNAPSHOT_H_
#define ZEPHAL_ENGINE_DEBUG_SNAPSHOT_H_

// Snapshots of a model while the reconstruction loop builds it, for
// diagnosing a run: at attempt number s with g registered images and the
// point of the loop L (A after a registration, B after its triangulation or
// the initial pair's global adjustment, C before a global refinement, D at
// the end of a registration's work; types 0 to 3, anything else reads as D),
// the files
//
//   geometry<L><s>_<g>.osgt     the model's scene geodes in one group
//   Cameras<s>_<g><L>.txt, Images<s>_<g><L>.txt, Points3D<s>_<g><L>.txt
//
// in the project folder. They carry no run number, so a later run (or a
// later call with the same s, g and L) overwrites them.

#include <string>

#include "base/reconstruction.h"

namespace zephal {

// The snapshot files of the model in `folder` (with its trailing separator).
void WriteDebugSnapshotFiles(const Reconstruction& reconstruction,
                             unsigned int sequence, int type,
                             const std::string& folder);

// As the reconstruction loop calls it: the files in `project_dir` when
// switch 14 is on, nothing otherwise.
void WriteDebugSnapshot(const Reconstruction& reconstruction,
                        unsigned int sequence, int type);

}  // namespace zephal

#endif  // ZEPHAL_ENGINE_DEBUG_SNAPSHOT_H_
