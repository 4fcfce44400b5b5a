// Merging a second reconstruction into this one through the images both
// hold: the other model is moved into this one's frame by the similarity
// between the projection centres of the common images, its other images are
// added, and its points join this model's points where they share
// observations.

#include <glog/logging.h>

#include <iostream>
#include <set>
#include <vector>

#include "base/reconstruction.h"
#include "estimators/similarity_transform.h"

namespace zephal {
namespace {

// Observations farther than this from their projection after merging are
// removed: they come from points that the two models disagree on.
const double kMaxMergedReprojectionError = 64.0;

// The other model's image as a new, unregistered image of this model: same
// photograph, camera, pose and scene-graph counts, but none of its 2D points
// observes a 3D point, since the other model's point ids and the counters
// built on them mean nothing here.
class Image CopyWithoutPoints3D(const class Image& image) {
  class Image copy;
  copy.SetImageId(image.ImageId());
  copy.SetName(image.Name());
  copy.SetCameraId(image.CameraId());
  copy.SetQvec(image.Qvec());
  copy.SetTvec(image.Tvec());
  copy.SetQvecPrior(image.QvecPrior());
  copy.SetTvecPrior(image.TvecPrior());
  copy.SetNumObservations(image.NumObservations());
  copy.SetNumCorrespondences(image.NumCorrespondences());
  std::vector<Eigen::Vector2d> points2D;
  points2D.reserve(image.NumPoints2D());
  for (const class Point2D& point2D : image.Points2D()) {
    points2D.push_back(point2D.XY());
  }
  copy.SetPoints2D(points2D);
  return copy;
}

}  // namespace

bool Reconstruction::Merge(const Reconstruction& other,
                           const int min_common_images) {
  CHECK_GE(min_common_images, 3);

  std::set<image_t> common_image_ids;
  std::set<image_t> missing_image_ids;
  for (const image_t image_id : other.RegImageIds()) {
    if (ExistsImage(image_id)) {
      CHECK(IsImageRegistered(image_id))
          << "Make sure to tear down the reconstructions before merging";
      common_image_ids.insert(image_id);
    } else {
      missing_image_ids.insert(image_id);
    }
  }

  if (common_image_ids.size() < static_cast<size_t>(min_common_images)) {
    return false;
  }

  std::vector<Eigen::Vector3d> src;
  std::vector<Eigen::Vector3d> dst;
  src.reserve(common_image_ids.size());
  dst.reserve(common_image_ids.size());
  for (const image_t image_id : common_image_ids) {
    src.push_back(other.Image(image_id).ProjectionCenter());
    dst.push_back(Image(image_id).ProjectionCenter());
  }
  const std::vector<Eigen::Matrix3x4d> models =
      SimilarityTransformEstimator::Estimate(src, dst);
  if (models.empty() || !IsUsableSimilarity(models[0])) {
    return false;
  }
  const SimilarityTransform transform(models[0]);

  for (const image_t image_id : missing_image_ids) {
    const class Image& other_image = other.Image(image_id);
    AddImage(CopyWithoutPoints3D(other_image));
    RegisterImage(image_id);
    if (!ExistsCamera(other_image.CameraId())) {
      AddCamera(other.Camera(other_image.CameraId()));
    }
    class Image& image = Image(image_id);
    transform.TransformPose(&image.Qvec(), &image.Tvec());
    // The bookkeeping of an attached scene graph covers the new image too.
    if (scene_graph_ != nullptr) {
      image.PrepareWithCamera(Camera(image.CameraId()));
    }
  }

  for (const auto& other_point3D : other.Points3D()) {
    // The observations that are new here, and those in common images whose
    // 2D point here already observes a point, with those points.
    Track new_track;
    size_t num_old_elements = 0;
    std::set<point3D_t> old_point3D_ids;
    for (const TrackElement& track_el :
         other_point3D.second.Track().Elements()) {
      if (common_image_ids.count(track_el.image_id) > 0) {
        const class Point2D& point2D =
            Image(track_el.image_id).Point2D(track_el.point2D_idx);
        if (point2D.HasPoint3D()) {
          num_old_elements += 1;
          old_point3D_ids.insert(point2D.Point3DId());
        } else {
          new_track.AddElement(track_el);
        }
      } else if (missing_image_ids.count(track_el.image_id) > 0) {
        // A bad index throws here, before anything is linked.
        Image(track_el.image_id).Point2D(track_el.point2D_idx);
        new_track.AddElement(track_el);
      }
    }

    // A point seen by two different points here is ambiguous: it is added
    // on its own, and only when it brings two new observations.
    const bool merge_with_old_point =
        old_point3D_ids.size() == 1 &&
        new_track.Length() + num_old_elements >= 2;
    if (new_track.Length() < 2 && !merge_with_old_point) {
      continue;
    }

    Eigen::Vector3d xyz = other_point3D.second.XYZ();
    transform.TransformPoint(&xyz);
    const point3D_t point3D_id = AddPoint3D(xyz, new_track);
    Point3D(point3D_id).SetColour(other_point3D.second.Colour());
    if (merge_with_old_point) {
      MergePoints3D(point3D_id, *old_point3D_ids.begin());
    }
  }

  const size_t num_filtered = FilterPoints3DAboveReprojectionError(
      kMaxMergedReprojectionError, Point3DIds());
  std::cout << num_filtered << " points have been filtered after merging."
            << std::endl;
  return true;
}

}  // namespace zephal
