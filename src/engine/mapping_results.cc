#include "engine/mapping_results.h"

#include <algorithm>
#include <fstream>
#include <iostream>
#include <limits>
#include <osgDB/Registry>
#include <osgDB/WriteFile>

#include "base/reconstruction_io.h"
#include "base/run_state.h"
#include "base/scene_geodes.h"
#include "util/string.h"

namespace zephal {
namespace {

constexpr size_t kMaxCountedModels = 4;

}  // namespace

std::string RunFilePath(const std::string& project_dir,
                        const std::string& prefix, const int project_number,
                        const std::string& suffix) {
  return project_dir + prefix + std::to_string(project_number) + suffix;
}

std::string ModelFilePath(const std::string& project_dir,
                          const std::string& prefix, const int project_number,
                          const size_t model_index) {
  return RunFilePath(project_dir, prefix, project_number,
                     "_" + std::to_string(model_index) + ".txt");
}

std::string BoundingBoxLine(const Reconstruction& reconstruction) {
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

bool WriteSceneFile(const osg::Group& group, const std::string& path) {
  if (osgDB::writeNodeFile(group, path,
                           osgDB::Registry::instance()->getOptions())) {
    return true;
  }
  std::cerr << "Error: could not write the scene file " << path << std::endl;
  return false;
}

int ExportModels(const ReconstructionManager& models,
                 const std::string& project_dir, const int project_number) {
  const size_t num_models = models.Size();
  std::cout << "Reconstructions count:" << num_models << std::endl;
  if (num_models == 0) {
    return 1;
  }

  reconstruction_count = static_cast<int32_t>(num_models);
  std::vector<const Reconstruction*> reconstructions;
  for (size_t k = 0; k < num_models; ++k) {
    const Reconstruction& reconstruction = models.Get(k);
    if (k < kMaxCountedModels) {
      registered_image_counts[k] =
          static_cast<int32_t>(reconstruction.NumRegImages());
    }
    WriteText(reconstruction,
              ModelFilePath(project_dir, "Cameras", project_number, k),
              ModelFilePath(project_dir, "Images", project_number, k),
              ModelFilePath(project_dir, "Points3D", project_number, k));
    reconstructions.push_back(&reconstruction);
  }
  const osg::ref_ptr<osg::Group> group = BuildSceneGroup(reconstructions);
  std::cout << "Reconstructions End:" << num_models << std::endl;

  WriteSceneFile(*group,
                 RunFilePath(project_dir, "sfm", project_number, ".osgb"));

  const std::string box_path =
      RunFilePath(project_dir, "AABB", project_number, ".txt");
  std::ofstream boxes(box_path, std::ios::binary | std::ios::trunc);
  for (const Reconstruction* reconstruction : reconstructions) {
    boxes << BoundingBoxLine(*reconstruction);
  }
  boxes.close();
  if (!boxes) {
    std::cerr << "Error: could not write the bounding boxes " << box_path
              << std::endl;
  }
  return 0;
}

}  // namespace zephal
