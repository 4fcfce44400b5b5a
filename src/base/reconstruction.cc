/*
 * Holds cameras, images and 3D points keyed by id and keeps their links consistent: a 3D point's
 * track lists the observations that name it, and each linked 2D point stores that 3D point's id.
 * While a scene graph is attached, every link and unlink also updates per-image counts of
 * triangulated correspondences. It also updates image_pairs_, whose first value counts
 * triangulated correspondences and whose second holds the pair's total from the graph. Marking and
 * unmarking require the image to be registered and the 2D point linked. Hence point insertion
 * links before marking, and deletion unmarks before unlinking.
 */
#include "base/reconstruction.h"

#include <glog/logging.h>

#include <algorithm>

#include "base/pair_id.h"
#include "base/scene_graph.h"

namespace zephal {

// at() throws std::out_of_range for an unknown id, whereas operator[] would insert an empty entry.
const class Camera& Reconstruction::Camera(const camera_t camera_id) const {
  return cameras_.at(camera_id);
}

class Camera& Reconstruction::Camera(const camera_t camera_id) {
  return cameras_.at(camera_id);
}

const class Image& Reconstruction::Image(const image_t image_id) const {
  return images_.at(image_id);
}

class Image& Reconstruction::Image(const image_t image_id) {
  return images_.at(image_id);
}

const class Point3D& Reconstruction::Point3D(const point3D_t point3D_id) const {
  return points3D_.at(point3D_id);
}

class Point3D& Reconstruction::Point3D(const point3D_t point3D_id) {
  return points3D_.at(point3D_id);
}

bool Reconstruction::ExistsCamera(const camera_t camera_id) const {
  return cameras_.count(camera_id) > 0;
}

bool Reconstruction::ExistsImage(const image_t image_id) const {
  return images_.count(image_id) > 0;
}

bool Reconstruction::ExistsPoint3D(const point3D_t point3D_id) const {
  return points3D_.count(point3D_id) > 0;
}

// An unknown id throws rather than returning false.
bool Reconstruction::IsImageRegistered(const image_t image_id) const {
  return images_.at(image_id).IsRegistered();
}

// Returns a copy of the keys, so the set stays usable while points are added or erased afterwards.
std::unordered_set<point3D_t> Reconstruction::Point3DIds() const {
  std::unordered_set<point3D_t> point3D_ids;
  point3D_ids.reserve(points3D_.size());
  for (const auto& point3D : points3D_) {
    point3D_ids.insert(point3D.first);
  }
  return point3D_ids;
}

// A camera whose id is already present is skipped, while an image id already present fails
// AddImage's CHECK. Each graph pair starts with 0 triangulated out of the graph's count. The graph
// itself is not stored, so no marking happens until AttachSceneGraph.
void Reconstruction::Load(
    const std::map<camera_t, class Camera>& cameras,
    const std::unordered_map<image_t, class Image>& images,
    const SceneGraph* scene_graph) {
  cameras_.reserve(cameras.size());
  for (const auto& camera : cameras) {
    if (!ExistsCamera(camera.second.CameraId())) {
      AddCamera(camera.second);
    }
  }

  images_.reserve(images.size());
  for (const auto& image : images) {
    AddImage(image.second);
  }

  // Without a graph there are no pairs to count.
  if (scene_graph != nullptr) {
    for (const auto& image_pair : scene_graph->ImagePairs()) {
      // Assignment overwrites any earlier entry, which resets that pair's triangulated count to 0.
      image_pairs_[image_pair.first] = ImagePairStat(0, image_pair.second);
    }
  }
}

// Every image is first prepared with its camera. Then each existing observation in a registered
// image is marked with continued false, so a corresponding pair observing the same point is
// counted once, from the smaller image id.
void Reconstruction::AttachSceneGraph(const SceneGraph* scene_graph) {
  CHECK_NOTNULL(scene_graph);
  scene_graph_ = scene_graph;

  for (auto& image : images_) {
    image.second.PrepareWithCamera(cameras_.at(image.second.CameraId()));
  }

  for (const image_t image_id : registered_image_ids_) {
    const class Image& image = images_.at(image_id);
    for (point2D_t point2D_idx = 0; point2D_idx < image.NumPoints2D();
         ++point2D_idx) {
      if (image.Point2D(point2D_idx).HasPoint3D()) {
        MarkObservationTriangulated(image_id, point2D_idx, false);
      }
    }
  }
}

// Erases unregistered images and releases the visibility pyramid of the kept ones. It then drops
// every camera that no kept image uses, and compresses every 3D point's track.
void Reconstruction::PruneUnregistered() {
  std::unordered_set<camera_t> used_camera_ids;
  for (auto it = images_.begin(); it != images_.end();) {
    if (it->second.IsRegistered()) {
      used_camera_ids.insert(it->second.CameraId());
      it->second.ReleaseVisibilityPyramid();
      ++it;
    } else {
      it = images_.erase(it);
    }
  }

  for (auto it = cameras_.begin(); it != cameras_.end();) {
    if (used_camera_ids.count(it->first) == 0) {
      it = cameras_.erase(it);
    } else {
      ++it;
    }
  }

  for (auto& point3D : points3D_) {
    point3D.second.Track().Compress();
  }
}

// A duplicate id, or parameters that fail VerifyParams, abort through CHECK.
void Reconstruction::AddCamera(const class Camera& camera) {
  CHECK(!ExistsCamera(camera.CameraId()));
  CHECK(camera.VerifyParams());
  cameras_.emplace(camera.CameraId(), camera);
}

void Reconstruction::AddImage(const class Image& image) {
  CHECK(!ExistsImage(image.ImageId()));
  images_.emplace(image.ImageId(), image);
}

// A new id is one past the largest id issued so far by either this method or AddPoint3DWithId, so
// the two never hand out the same id.
point3D_t Reconstruction::AddPoint3D(const Eigen::Vector3d& xyz, Track track) {
  const point3D_t point3D_id = ++last_point3D_id_;
  CHECK(!ExistsPoint3D(point3D_id));
  InsertPoint3D(point3D_id, xyz, std::move(track));
  return point3D_id;
}

void Reconstruction::AddPoint3DWithId(const point3D_t point3D_id,
                                      const Eigen::Vector3d& xyz, Track track) {
  CHECK(!ExistsPoint3D(point3D_id));
  // Raising the counter to the largest id seen keeps later AddPoint3D ids above it. A lower id
  // leaves the counter unchanged.
  last_point3D_id_ = std::max(last_point3D_id_, point3D_id);
  InsertPoint3D(point3D_id, xyz, std::move(track));
}

void Reconstruction::InsertPoint3D(const point3D_t point3D_id,
                                   const Eigen::Vector3d& xyz, Track track) {
  // operator[] default-constructs the entry, so the colour stays zero and the error stays unset,
  // at -1.
  class Point3D& point3D = points3D_[point3D_id];
  point3D.SetXYZ(xyz);
  point3D.SetTrack(std::move(track));

  // Link every observation before marking any, so that the marks see all the
  // point's observations and count each corresponding pair once.
  for (const TrackElement& track_el : point3D.Track().Elements()) {
    class Image& image = images_.at(track_el.image_id);
    CHECK(!image.Point2D(track_el.point2D_idx).HasPoint3D());
    image.LinkPoint2DToPoint3D(track_el.point2D_idx, point3D_id);
    CHECK_LE(image.NumPoints3D(), image.NumPoints2D());
  }
  for (const TrackElement& track_el : point3D.Track().Elements()) {
    MarkObservationTriangulated(track_el.image_id, track_el.point2D_idx, false);
  }
}

void Reconstruction::AddObservation(const point3D_t point3D_id,
                                    const TrackElement& track_el) {
  // Looked up first, so that a missing point leaves no dangling link.
  class Point3D& point3D = points3D_.at(point3D_id);
  class Image& image = images_.at(track_el.image_id);
  CHECK(!image.Point2D(track_el.point2D_idx).HasPoint3D());
  image.LinkPoint2DToPoint3D(track_el.point2D_idx, point3D_id);
  CHECK_LE(image.NumPoints3D(), image.NumPoints2D());
  point3D.Track().AddElement(track_el);
  // With continued true, every corresponding observation already in this point counts its pair,
  // since only the new observation is joining. For example, a point seen in images 2 and 5 that
  // gains an observation in image 3 counts pairs (3, 2) and (3, 5) if they correspond.
  MarkObservationTriangulated(track_el.image_id, track_el.point2D_idx, true);
}

point3D_t Reconstruction::MergePoints3D(const point3D_t point3D_id1,
                                        const point3D_t point3D_id2) {
  const class Point3D& point3D1 = points3D_.at(point3D_id1);
  const class Point3D& point3D2 = points3D_.at(point3D_id2);

  // Track lengths weight both means: a point seen 3 times merged with one seen once lands at (3·A
  // + B) / 4.
  double weight1 = static_cast<double>(point3D1.Track().Length());
  double weight2 = static_cast<double>(point3D2.Track().Length());
  if (weight1 + weight2 == 0) {
    // Two unobserved points: the plain mean, not 0 / 0.
    weight1 = weight2 = 1;
  }
  const double weight_sum = weight1 + weight2;
  const Eigen::Vector3d merged_xyz =
      (weight1 * point3D1.XYZ() + weight2 * point3D2.XYZ()) / weight_sum;
  const Eigen::Vector3d merged_colour =
      (weight1 * point3D1.Colour().cast<double>() +
       weight2 * point3D2.Colour().cast<double>()) /
      weight_sum;

  // The elements are copied into a new track before deletion, because deletion erases the points
  // that point3D1 and point3D2 refer to.
  Track merged_track;
  merged_track.Reserve(point3D1.Track().Length() + point3D2.Track().Length());
  merged_track.AddElements(point3D1.Track().Elements());
  merged_track.AddElements(point3D2.Track().Elements());

  DeletePoint3D(point3D_id1);
  DeletePoint3D(point3D_id2);

  // The merged point gets a fresh id rather than either old one, and InsertPoint3D re-links and
  // re-marks it as a new point.
  const point3D_t merged_point3D_id =
      AddPoint3D(merged_xyz, std::move(merged_track));
  // The conversion truncates toward zero, as the weighted mean of bytes stays
  // within [0, 255].
  points3D_.at(merged_point3D_id).SetColour(merged_colour.cast<uint8_t>());
  return merged_point3D_id;
}

void Reconstruction::DeletePoint3D(const point3D_t point3D_id) {
  const class Point3D& point3D = points3D_.at(point3D_id);
  const std::vector<TrackElement>& track_els = point3D.Track().Elements();

  // Unmark while every observation is still linked, so that pairs of this
  // point's observations are found and uncounted.
  for (const TrackElement& track_el : track_els) {
    UnmarkObservationTriangulated(track_el.image_id, track_el.point2D_idx,
                                  true);
  }
  // The reference track_els stays valid until the erase below, so it can still be read after the
  // unmarking.
  for (const TrackElement& track_el : track_els) {
    images_.at(track_el.image_id).UnlinkPoint2D(track_el.point2D_idx);
  }
  points3D_.erase(point3D_id);
}

void Reconstruction::DeleteObservation(const image_t image_id,
                                       const point2D_t point2D_idx) {
  class Image& image = images_.at(image_id);
  const point3D_t point3D_id = image.Point2D(point2D_idx).Point3DId();
  class Point3D& point3D = points3D_.at(point3D_id);

  // Removing one observation from a track of 2 or fewer would leave at most one, so the whole
  // point is deleted instead.
  if (point3D.Track().Length() <= 2) {
    DeletePoint3D(point3D_id);
    return;
  }

  // The element leaves the track first, and the unmarking then uncounts the pairs with every
  // correspondence still linked to this point. The link is cut last because unmarking CHECKs that
  // the 2D point still has a 3D point.
  point3D.Track().DeleteElement(image_id, point2D_idx);
  UnmarkObservationTriangulated(image_id, point2D_idx, false);
  image.UnlinkPoint2D(point2D_idx);
}

// Registering twice does nothing, so the id list holds each image at most once.
void Reconstruction::RegisterImage(const image_t image_id) {
  class Image& image = images_.at(image_id);
  if (!image.IsRegistered()) {
    image.SetRegistered(true);
    registered_image_ids_.push_back(image_id);
  }
}

void Reconstruction::UnregisterImage(const image_t image_id) {
  class Image& image = images_.at(image_id);
  // The bookkeeping of the deletions needs the image still registered.
  for (point2D_t point2D_idx = 0; point2D_idx < image.NumPoints2D();
       ++point2D_idx) {
    if (image.Point2D(point2D_idx).HasPoint3D()) {
      DeleteObservation(image_id, point2D_idx);
    }
  }
  image.SetRegistered(false);
  // The erase-remove idiom drops every copy of the id from the list.
  registered_image_ids_.erase(
      std::remove(registered_image_ids_.begin(), registered_image_ids_.end(),
                  image_id),
      registered_image_ids_.end());
}

void Reconstruction::MarkObservationTriangulated(const image_t image_id,
                                                 const point2D_t point2D_idx,
                                                 const bool continued) {
  // A new point counts each of its corresponding pairs once, from the image
  // with the smaller id; a continued one counts all of them.
  UpdateTriangulatedCorrespondences(image_id, point2D_idx, true, continued);
}

void Reconstruction::UnmarkObservationTriangulated(const image_t image_id,
                                                   const point2D_t point2D_idx,
                                                   const bool deleted) {
  // A deleted point uncounts each pair once, from the smaller id, mirroring how a new point
  // counted it. A single removed observation uncounts every pair it shared with the point.
  UpdateTriangulatedCorrespondences(image_id, point2D_idx, false, !deleted);
}

void Reconstruction::UpdateTriangulatedCorrespondences(
    const image_t image_id, const point2D_t point2D_idx,
    const bool triangulated, const bool count_every_pair) {
  // Without a scene graph there are no correspondences, so marking does nothing.
  if (scene_graph_ == nullptr) {
    return;
  }

  const class Image& image = images_.at(image_id);
  const class Point2D& point2D = image.Point2D(point2D_idx);
  const std::vector<Correspondence>& corrs =
      scene_graph_->FindCorrespondences(image_id, point2D_idx);

  CHECK(image.IsRegistered());
  CHECK(point2D.HasPoint3D());

  // Each corresponding image's own count moves whatever its link. The pair count changes only when
  // both sides observe the same 3D point and the pair passes the counting rule.
  for (const Correspondence& corr : corrs) {
    class Image& corr_image = images_.at(corr.image_id);
    if (triangulated) {
      corr_image.AddTriangulatedCorrespondence(corr.point2D_idx);
    } else {
      corr_image.RemoveTriangulatedCorrespondence(corr.point2D_idx);
    }
    const class Point2D& corr_point2D = corr_image.Point2D(corr.point2D_idx);
    if (point2D.Point3DId() != corr_point2D.Point3DId() ||
        !(count_every_pair || image_id < corr.image_id)) {
      continue;
    }
    const image_pair_t pair_id = ComposePairId(image_id, corr.image_id);
    if (triangulated) {
      image_pairs_[pair_id].first += 1;
      // A triangulated count above the pair's total can only arise from repeated matches, which
      // this CHECK rejects.
      CHECK_LE(image_pairs_[pair_id].first, image_pairs_[pair_id].second)
          << "The scene graph graph must not contain duplicate matches";
    } else {
      DecrementTriangulatedCorrespondences(pair_id);
    }
  }
}

void Reconstruction::DecrementTriangulatedCorrespondences(
    const image_pair_t pair_id) {
  // operator[] creates a zero entry for a pair absent from image_pairs_. The guard then leaves it
  // at 0 instead of letting the unsigned count wrap around.
  uint64_t& num_tri_corrs = image_pairs_[pair_id].first;
  // Only a mismatched mark and unmark could get here with zero.
  DCHECK_GT(num_tri_corrs, 0);
  if (num_tri_corrs > 0) {
    num_tri_corrs -= 1;
  }
}

}  // namespace zephal
