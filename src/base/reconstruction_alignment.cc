// Moving a whole reconstruction by a 3D similarity: a given one, or the one
// that brings the projection centres of some images to known locations.

#include <glog/logging.h>

#include <string>
#include <unordered_set>
#include <vector>

#include "base/reconstruction.h"
#include "estimators/similarity_transform.h"
#include "optim/loransac.h"

namespace zephal {
namespace {

// Every image, registered or not, keeps its view of the moved scene.
void TransformReconstruction(const SimilarityTransform& transform,
                             Reconstruction* reconstruction) {
  // Iterates the const views while writing through the by-id lookups. Only mapped values change,
  // never keys, so the unordered_map iterators stay valid. TransformPose rewrites qvec and tvec so
  // that, with the points moved below, each image keeps its view.
  for (const auto& image : reconstruction->Images()) {
    class Image& moved_image = reconstruction->Image(image.first);
    transform.TransformPose(&moved_image.Qvec(), &moved_image.Tvec());
  }
  // The points take the same similarity as the poses; moving only one of the two would break every
  // reprojection.
  for (const auto& point3D : reconstruction->Points3D()) {
    transform.TransformPoint(&reconstruction->Point3D(point3D.first).XYZ());
  }
}

// Pairs the projection centres of the named registered images with their
// locations, each image once (at its first name). False when fewer than
// `min_common_images` images take part.
bool CollectCentresAndLocations(const Reconstruction& reconstruction,
                                const std::vector<std::string>& image_names,
                                const std::vector<Eigen::Vector3d>& locations,
                                const int min_common_images,
                                std::vector<Eigen::Vector3d>* centres,
                                std::vector<Eigen::Vector3d>* targets) {
  // Both checks are fatal and run before anything is collected or moved.
  CHECK_GE(min_common_images, 3);
  CHECK_EQ(image_names.size(), locations.size());

  // Ids of images already paired; later entries that name them again are skipped along with their
  // locations. Example: names {a, b, a, unknown} give two pairs, and the second location given for
  // a is ignored.
  std::unordered_set<image_t> taken_image_ids;
  for (size_t i = 0; i < image_names.size(); ++i) {
    const class Image* image = reconstruction.FindImageWithName(image_names[i]);
    // An unknown or unregistered name is skipped before the insert, so only registered images are
    // ever marked taken.
    if (image == nullptr || !image->IsRegistered() ||
        !taken_image_ids.insert(image->ImageId()).second) {
      continue;
    }
    centres->push_back(image->ProjectionCenter());
    targets->push_back(locations[i]);
  }
  // Results are appended to the caller's vectors, which both callers pass in empty.
  return centres->size() >= static_cast<size_t>(min_common_images);
}

}  // namespace

const class Image* Reconstruction::FindImageWithName(
    const std::string& name) const {
  // Linear scan; when two images share a name, which one is found depends on the map's iteration
  // order.
  for (const auto& image : images_) {
    if (image.second.Name() == name) {
      return &image.second;
    }
  }
  return nullptr;
}

void Reconstruction::Transform(const double scale, const Eigen::Vector4d& qvec,
                               const Eigen::Vector3d& tvec) {
  CHECK_GT(scale, 0);
  TransformReconstruction(SimilarityTransform(scale, qvec, tvec), this);
}

bool Reconstruction::Align(const std::vector<std::string>& image_names,
                           const std::vector<Eigen::Vector3d>& locations,
                           const int min_common_images) {
  std::vector<Eigen::Vector3d> centres;
  std::vector<Eigen::Vector3d> targets;
  if (!CollectCentresAndLocations(*this, image_names, locations,
                                  min_common_images, &centres, &targets)) {
    return false;
  }

  // Only the first model is used. When there is no model, or IsUsableSimilarity rejects it, the
  // method returns false before anything moves, as happens when all locations are at one place.
  const std::vector<Eigen::Matrix3x4d> models =
      SimilarityTransformEstimator::Estimate(centres, targets);
  if (models.empty() || !IsUsableSimilarity(models[0])) {
    return false;
  }
  TransformReconstruction(SimilarityTransform(models[0]), this);
  return true;
}

bool Reconstruction::AlignRobust(const std::vector<std::string>& image_names,
                                 const std::vector<Eigen::Vector3d>& locations,
                                 const int min_common_images,
                                 const RANSACOptions& ransac_options) {
  std::vector<Eigen::Vector3d> centres;
  std::vector<Eigen::Vector3d> targets;
  if (!CollectCentresAndLocations(*this, image_names, locations,
                                  min_common_images, &centres, &targets)) {
    return false;
  }

  LORANSAC<SimilarityTransformEstimator> ransac(ransac_options);
  // With six pairs of which two are wrong, the four inliers pass a min_common_images of 3 but fail
  // one of 5.
  const auto report = ransac.Estimate(centres, targets);
  if (!report.succeeded ||
      report.support.inlier_count < static_cast<size_t>(min_common_images) ||
      !IsUsableSimilarity(report.model)) {
    return false;
  }
  TransformReconstruction(SimilarityTransform(report.model), this);
  return true;
}

}  // namespace zephal
