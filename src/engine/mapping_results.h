#ifndef ZEPHAL_ENGINE_MAPPING_RESULTS_H_
#define ZEPHAL_ENGINE_MAPPING_RESULTS_H_

// The result files of the mapping stage, all in the project folder, with the
// run number n and the model index k:
//
//   Cameras<n>_<k>.txt, Images<n>_<k>.txt, Points3D<n>_<k>.txt
//       the three text files of model k;
//   sfm<n>.osgb
//       one OpenSceneGraph group holding the scene geodes of every model
//       (the desktop application picks cameras by the geode names
//       "image<id>");
//   AABB<n>.txt
//       per model one line "min x, max x, min y, max y, min z, max z" over
//       its 3D points, "%lf" each, one blank between, CR LF; a model without
//       points has the largest double as minima and its negative as maxima.

#include <cstdint>
#include <osg/Group>
#include <osg/ref_ptr>
#include <string>
#include <vector>

#include "base/reconstruction.h"
#include "base/reconstruction_manager.h"

namespace zephal {

// The file of the run: `prefix` + n + `suffix` (sfm1.osgb, AABB1.txt).
std::string RunFilePath(const std::string& project_dir,
                        const std::string& prefix, int project_number,
                        const std::string& suffix);
// The file of a model: `prefix` + n + "_" + k + ".txt".
std::string ModelFilePath(const std::string& project_dir,
                          const std::string& prefix, int project_number,
                          size_t model_index);

// The AABB line of one model, CR LF included.
std::string BoundingBoxLine(const Reconstruction& reconstruction);

// The scene geodes of the models in one group.
osg::ref_ptr<osg::Group> BuildSceneGroup(
    const std::vector<const Reconstruction*>& reconstructions);

// Writes the group with OpenSceneGraph's writer for the path's extension
// (osgb binary, osgt text) and the registry's options, into a file whose
// every write is checked: FileWriteError (util/file_writing.h) naming the
// file when it cannot be written.
void WriteSceneFile(const osg::Group& group, const std::string& path);

// Steps of the stage after the reconstruction: prints "Reconstructions
// count:<n>"; with no model writes nothing. Otherwise writes each model's
// three text files, prints "Reconstructions End:<n>", writes the scene file
// and the AABB file. Returns the registered images of each model written, in
// model order (empty: no model). A file that cannot be written raises
// FileWriteError; the files before it stay.
std::vector<int32_t> ExportModels(const ReconstructionManager& models,
                                  const std::string& project_dir,
                                  int project_number);

}  // namespace zephal

#endif  // ZEPHAL_ENGINE_MAPPING_RESULTS_H_
