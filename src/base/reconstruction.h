#ifndef ZEPHAL_BASE_RECONSTRUCTION_H_
#define ZEPHAL_BASE_RECONSTRUCTION_H_

// One model of a run: cameras, images (registered or not) and triangulated 3D
// points with their tracks, and the triangulation bookkeeping that tells, per
// image and per image pair, how many scene-graph correspondences are already
// backed by a 3D point.
//
// The bookkeeping follows the scene graph attached to the model; without one
// nothing is counted. With a graph attached, every image named by a track
// must be registered, and the counters stay consistent with the points
// through every edit below:
// - per 2D point, the number of its correspondents that observe a 3D point
//   (and per image the visible-point count and the visibility pyramid);
// - per image pair, `first` = correspondences whose two 2D points observe the
//   same 3D point, `second` = all correspondences of the pair.
//
// Poses map world to camera: x = R(qvec)·X + tvec. Lookups of a missing id
// and 2D point indices past an image's points throw std::out_of_range; broken
// invariants are fatal checks.

#include <Eigen/Core>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/camera.h"
#include "base/image.h"
#include "base/point3d.h"
#include "base/track.h"
#include "util/types.h"

namespace zephal {

class SceneGraph;
struct RANSACOptions;

class Reconstruction {
 public:
  // Triangulated and all correspondences of an image pair.
  typedef std::pair<uint64_t, uint64_t> ImagePairStat;

  // Lookups; a missing id throws std::out_of_range.
  const class Camera& Camera(camera_t camera_id) const;
  class Camera& Camera(camera_t camera_id);
  const class Image& Image(image_t image_id) const;
  class Image& Image(image_t image_id);
  const class Point3D& Point3D(point3D_t point3D_id) const;
  class Point3D& Point3D(point3D_t point3D_id);

  bool ExistsCamera(camera_t camera_id) const;
  bool ExistsImage(image_t image_id) const;
  bool ExistsPoint3D(point3D_t point3D_id) const;
  bool IsImageRegistered(image_t image_id) const;

  size_t NumCameras() const { return cameras_.size(); }
  size_t NumImages() const { return images_.size(); }
  size_t NumPoints3D() const { return points3D_.size(); }
  size_t NumRegImages() const { return registered_image_ids_.size(); }

  const std::unordered_map<camera_t, class Camera>& Cameras() const {
    return cameras_;
  }
  const std::unordered_map<image_t, class Image>& Images() const {
    return images_;
  }
  const std::unordered_map<point3D_t, class Point3D>& Points3D() const {
    return points3D_;
  }
  const std::unordered_map<image_pair_t, ImagePairStat>& ImagePairs() const {
    return image_pairs_;
  }
  // In registration order.
  const std::vector<image_t>& RegImageIds() const {
    return registered_image_ids_;
  }
  std::unordered_set<point3D_t> Point3DIds() const;

  // Copies the cameras (keeping those already present), the images and, given
  // a scene graph, its pair counts.
  void Load(const std::map<camera_t, class Camera>& cameras,
            const std::unordered_map<image_t, class Image>& images,
            const SceneGraph* scene_graph);
  // Starts the bookkeeping over `scene_graph` (which must outlive it or a
  // DetachSceneGraph): builds every image's visibility pyramid over its
  // camera and marks the existing observations of the registered images.
  void AttachSceneGraph(const SceneGraph* scene_graph);
  // Ends the bookkeeping; the counters keep their values.
  void DetachSceneGraph() { scene_graph_ = nullptr; }
  // Drops the unregistered images and the cameras no registered image uses,
  // and releases the memory a finished model no longer needs.
  void PruneUnregistered();

  void AddCamera(const class Camera& camera);
  void AddImage(const class Image& image);

  // Creates a point observed by `track` (every 2D point of it free) and
  // returns its id; ids count up from 1 and are never reused.
  point3D_t AddPoint3D(const Eigen::Vector3d& xyz, Track track);
  // The same under a given unused id, for readers of saved models; later
  // points continue after the largest id added so far.
  void AddPoint3DWithId(point3D_t point3D_id, const Eigen::Vector3d& xyz,
                        Track track);
  // Adds one observation by a free 2D point to an existing point.
  void AddObservation(point3D_t point3D_id, const TrackElement& track_el);
  // Replaces both points by one at their track-length-weighted mean position
  // and colour, observed by both tracks; returns its id.
  point3D_t MergePoints3D(point3D_t point3D_id1, point3D_t point3D_id2);
  void DeletePoint3D(point3D_t point3D_id);
  // Removes one observation; a point left with fewer than two goes entirely.
  void DeleteObservation(image_t image_id, point2D_t point2D_idx);

  // No effect on an image that is registered already.
  void RegisterImage(image_t image_id);
  // Removes every observation of the image, then unregisters it.
  void UnregisterImage(image_t image_id);

  // Bookkeeping after the 2D point got its 3D point; `continued` when the
  // point existed before this observation.
  void MarkObservationTriangulated(image_t image_id, point2D_t point2D_idx,
                                   bool continued);
  // Bookkeeping before the 2D point loses its 3D point; `deleted` when the
  // whole point is being deleted.
  void UnmarkObservationTriangulated(image_t image_id, point2D_t point2D_idx,
                                     bool deleted);

  // Filters. Points whose ids are no longer present are skipped. A depth of
  // at most 2^-52 counts as behind the camera.

  // Removes the observations that are behind their camera or reproject
  // farther than `max_reproj_error` pixels (exactly the limit is kept);
  // points left with fewer than two good ones are deleted, the others get
  // the mean error of their good observations. Returns the removed
  // observations.
  size_t FilterPoints3DAboveReprojectionError(
      double max_reproj_error,
      const std::unordered_set<point3D_t>& point3D_ids);
  // Deletes the points none of whose pairs of rays meets at
  // `min_tri_angle` degrees or more; returns the deleted points.
  size_t FilterPoints3DBelowTriangulationAngle(
      double min_tri_angle, const std::unordered_set<point3D_t>& point3D_ids);
  // Both filters in turn; returns the sum of their counts.
  size_t FilterPoints3D(double max_reproj_error, double min_tri_angle,
                        const std::unordered_set<point3D_t>& point3D_ids);
  size_t FilterPoints3DOfImages(double max_reproj_error, double min_tri_angle,
                                const std::unordered_set<image_t>& image_ids);
  size_t FilterAllPoints3D(double max_reproj_error, double min_tri_angle);
  // Removes the observations of registered images that are behind them.
  size_t FilterObservationsBehindCamera();
  // Unregisters the registered images that observe no point; returns them in
  // registration order.
  std::vector<image_t> FilterImagesWithoutPoints();

  // Statistics.
  size_t CountObservations() const;
  double MeanObservationsPerRegImage() const;
  double MeanTrackLength() const;
  double MeanReprojectionError() const;

  // Centres the model on the mean of the registered projection centres
  // between the p0 and p1 percentiles per axis and scales the extent of that
  // range to `extent`. Needs at least two registered images to act.
  void Normalize(double extent = 10.0, double p0 = 0.1, double p1 = 0.9);

  // Marks (Point3D::Selected = 1) and collects the points to keep: per
  // registered image the best point of each occupied 100-pixel cell of its
  // stored keypoints, then, in images with fewer chosen points than
  // `max_points_per_image`, further points by ascending id up to that quota.
  // Never clears a mark and deletes nothing. Always returns true.
  bool SelectPointsPerImage(int max_points_per_image,
                            std::unordered_set<point3D_t>* selected);

  // Moving and combining whole models by 3D similarities x -> s·R(q)·x + t.
  // Every image, registered or not, keeps its view of the moved scene.

  // The first image of the model with that name, or null.
  const class Image* FindImageWithName(const std::string& name) const;
  // Requires scale > 0.
  void Transform(double scale, const Eigen::Vector4d& qvec,
                 const Eigen::Vector3d& tvec);
  // Moves the model so that the projection centres of the named registered
  // images (each taken once, at its first name) come as close as possible to
  // their locations. Returns false, changing nothing, when fewer than
  // `min_common_images` (at least 3) images take part or their centres and
  // locations determine no similarity.
  bool Align(const std::vector<std::string>& image_names,
             const std::vector<Eigen::Vector3d>& locations,
             int min_common_images);
  // As Align, but estimated under LO-RANSAC, so that wrong locations are
  // ignored; also false when fewer than `min_common_images` locations are
  // inliers.
  bool AlignRobust(const std::vector<std::string>& image_names,
                   const std::vector<Eigen::Vector3d>& locations,
                   int min_common_images, const RANSACOptions& ransac_options);
  // Moves the other model into this one's frame through the images both
  // have registered, adds its other registered images, and adds or merges
  // its points where they bring new observations; then removes observations
  // that reproject farther than 64 pixels. Both models must be pruned of
  // unregistered images. Returns false, changing nothing, with fewer than
  // `min_common_images` (at least 3) common images or no similarity between
  // their centres.
  bool Merge(const Reconstruction& other, int min_common_images);

 private:
  // Creates the point under a free id and links and marks its observations.
  void InsertPoint3D(point3D_t point3D_id, const Eigen::Vector3d& xyz,
                     Track track);
  // The bookkeeping of both marks: every correspondent of the 2D point gains
  // (or loses) a triangulated correspondent, and the pairs whose two points
  // observe the same 3D point gain (or lose) a triangulated correspondence,
  // every such pair when `count_every_pair`, else only those seen from the
  // image with the smaller id.
  void UpdateTriangulatedCorrespondences(image_t image_id,
                                         point2D_t point2D_idx,
                                         bool triangulated,
                                         bool count_every_pair);
  // Lowers the triangulated count of a pair, never below zero.
  void DecrementTriangulatedCorrespondences(image_pair_t pair_id);

  std::unordered_map<camera_t, class Camera> cameras_;
  std::unordered_map<image_t, class Image> images_;
  std::unordered_map<point3D_t, class Point3D> points3D_;
  std::unordered_map<image_pair_t, ImagePairStat> image_pairs_;
  std::vector<image_t> registered_image_ids_;
  point3D_t last_point3D_id_ = 0;
  // The graph of the bookkeeping; null: nothing is counted.
  const SceneGraph* scene_graph_ = nullptr;
};

}  // namespace zephal

#endif  // ZEPHAL_BASE_RECONSTRUCTION_H_
