/*
 * Writes the mapping stage's results into the project folder: each model's three text files, one
 * OpenSceneGraph scene holding every model's geodes, and one bounding-box line per model.
 * ExportModels sets the order: text files model by model, then the scene, then the boxes. The
 * file-name helpers build each path, and WriteSceneFile serialises the group into memory before a
 * single checked file write. The first failing write throws and ends the export, so earlier files
 * remain and later ones are never written.
 */
#include "engine/mapping_results.h"

#include <algorithm>
#include <iostream>
#include <limits>
#include <osgDB/FileNameUtils>
#include <osgDB/Registry>
#include <sstream>

#include "base/reconstruction_io.h"
#include "base/scene_geodes.h"
#include "engine/engine_output_lines.h"
#include "util/file_writing.h"
#include "util/string.h"

namespace zephal {
// Plain concatenation with no separator added, so `project_dir` must end in one; the tests pass
// the folder with a trailing "/".
std::string RunFilePath(const std::string& project_dir,
                        const std::string& prefix, const int project_number,
                        const std::string& suffix) {
  return project_dir + prefix + std::to_string(project_number) + suffix;
}

// For example, (dir, "Cameras", 4, 1) gives dir + "Cameras4_1.txt".
std::string ModelFilePath(const std::string& project_dir,
                          const std::string& prefix, const int project_number,
                          const size_t model_index) {
  return RunFilePath(project_dir, prefix, project_number,
                     "_" + std::to_string(model_index) + ".txt");
}

std::string BoundingBoxLine(const Reconstruction& reconstruction) {
  // Starting from the largest double and its negative makes the first point set both bounds. With
  // no points the box stays inverted, with minima above maxima.
  Eigen::Vector3d min =
      Eigen::Vector3d::Constant(std::numeric_limits<double>::max());
  Eigen::Vector3d max = -min;
  for (const auto& entry : reconstruction.Points3D()) {
    min = min.cwiseMin(entry.second.XYZ());
    max = max.cwiseMax(entry.second.XYZ());
  }
  return FormatString("%lf %lf %lf %lf %lf %lf\r\n", min.x(), max.x(), min.y(),
                      max.y(), min.z(), max.z());
}

osg::ref_ptr<osg::Group> BuildSceneGroup(
    const std::vector<const Reconstruction*>& reconstructions) {
  osg::ref_ptr<osg::Group> group = new osg::Group;
  for (const Reconstruction* reconstruction : reconstructions) {
    for (const osg::ref_ptr<osg::Geode>& geode :
         BuildSceneGeodes(*reconstruction)) {
      group->addChild(geode);
    }
  }
  return group;
}

void WriteSceneFile(const osg::Group& group, const std::string& path) {
  // Lower-cased, so an upper-case extension finds the same writer and the "osgt" comparison below
  // still matches.
  const std::string extension = osgDB::getLowerCaseFileExtension(path);
  osgDB::ReaderWriter* writer =
      osgDB::Registry::instance()->getReaderWriterForExtension(extension);
  if (writer == nullptr) {
    throw FileWriteError(
        path, "no OpenSceneGraph writer for \"." + extension + "\" files");
  }
  // The writer's own file handling does not report a full disk, and what it
  // does to errno after a failed write is its own: it writes into memory,
  // and the bytes go to the file through a checked write. A stream carries
  // no extension, so the text form is asked for by name.
  const osgDB::Options* registry_options =
      osgDB::Registry::instance()->getOptions();
  // A shallow clone gives this call its own options object, so the "fileType" entry set below
  // stays off the registry's shared options.
  const osg::ref_ptr<osgDB::Options> options =
      registry_options != nullptr
          ? static_cast<osgDB::Options*>(
                registry_options->clone(osg::CopyOp::SHALLOW_COPY))
          : new osgDB::Options;
  if (extension == "osgt") {
    options->setPluginStringData("fileType", "Ascii");
  }
  std::ostringstream bytes;
  const osgDB::ReaderWriter::WriteResult result =
      writer->writeNode(group, bytes, options.get());
  if (!result.success()) {
    // Falls back to a fixed text when the writer gives no message, so the error never names the
    // file with an empty reason.
    throw FileWriteError(path, result.message().empty()
                                   ? "the scene writer failed"
                                   : result.message());
  }
  WriteFileContents(path, bytes.str());
}

std::vector<int32_t> ExportModels(const ReconstructionManager& models,
                                  const std::string& project_dir,
                                  const int project_number) {
  const size_t num_models = models.Size();
  std::cout << kEngineModelCountPrefix << num_models << std::endl;
  std::vector<int32_t> registered_image_counts;
  // Returns before creating any file or printing the end line.
  if (num_models == 0) {
    return registered_image_counts;
  }

  std::vector<const Reconstruction*> reconstructions;
  for (size_t k = 0; k < num_models; ++k) {
    const Reconstruction& reconstruction = models.Get(k);
    registered_image_counts.push_back(
        static_cast<int32_t>(reconstruction.NumRegImages()));
    WriteText(reconstruction,
              ModelFilePath(project_dir, "Cameras", project_number, k),
              ModelFilePath(project_dir, "Images", project_number, k),
              ModelFilePath(project_dir, "Points3D", project_number, k));
    // Pointers into `models`, valid while it lives and used for both the scene and the boxes.
    reconstructions.push_back(&reconstruction);
  }
  const osg::ref_ptr<osg::Group> group = BuildSceneGroup(reconstructions);
  std::cout << "Reconstructions End:" << num_models << std::endl;

  WriteSceneFile(*group,
                 RunFilePath(project_dir, "sfm", project_number, ".osgb"));

  // All lines are gathered first and written in one call, after the scene file has been written
  // without error.
  std::string boxes;
  for (const Reconstruction* reconstruction : reconstructions) {
    boxes += BoundingBoxLine(*reconstruction);
  }
  WriteFileContents(RunFilePath(project_dir, "AABB", project_number, ".txt"),
                    boxes);
  return registered_image_counts;
}

}  // namespace zephal
