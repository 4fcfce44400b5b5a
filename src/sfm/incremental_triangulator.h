#ifndef ZEPHAL_SFM_INCREMENTAL_TRIANGULATOR_H_
#define ZEPHAL_SFM_INCREMENTAL_TRIANGULATOR_H_

// Creates and maintains the 3D points of one model while the mapper registers
// its images: new points from the scene graph's correspondences between
// registered images (robust multi-view triangulation under LO-RANSAC),
// observations added to existing points, points that turn out to be one
// merged, tracks extended through further correspondences, and image pairs
// whose correspondences are poorly triangulated tried again.
//
// Every working operation edits the model in place and returns how many
// observations it added (or merged); points it creates or changes are
// collected until the caller clears them. Poses are world to camera,
// x = R·X + t; a point is in front of an image when the third row of [R | t]
// applied to (X, 1) exceeds machine epsilon. Angles in the options are in
// degrees, errors in pixels. Lookups of images, cameras or points the model
// does not hold throw std::out_of_range, as do 2D point indices past an
// image's points.

#include <Eigen/Core>
#include <cstddef>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/reconstruction.h"
#include "base/scene_graph.h"
#include "util/types.h"

namespace zephal {

class IncrementalTriangulator {
 public:
  struct Options {
    // Hops through the scene graph when collecting the correspondences of a
    // 2D point for creating and continuing points.
    int max_transitivity = 1;
    // RANSAC threshold (angular error) of a new point.
    double create_max_angle_error = 2.0;
    // Largest angular error of an observation added to an existing point.
    double continue_max_angle_error = 2.0;
    // Largest reprojection error of every observation of a merged point.
    double merge_max_reproj_error = 4.0;
    // Largest reprojection error of an observation added while completing a
    // track; also the RANSAC threshold of CompleteImage.
    double complete_max_reproj_error = 4.0;
    // Passes of track completion.
    int complete_max_transitivity = 5;
    // Angular-error limit of continuing during re-triangulation.
    double re_max_angle_error = 5.0;
    // Image pairs whose triangulated fraction of correspondences is below
    // this are re-triangulated ...
    double re_min_ratio = 0.2;
    // ... at most this many times per model.
    int re_max_trials = 1;
    // Smallest triangulation angle of a new point.
    double min_angle = 1.5;
    // No new point from a 2D point that forms a two-view track.
    bool ignore_two_view_tracks = true;
    // Carried for the mapper's camera checks; no operation here reads them.
    double min_focal_length_ratio = 0.1;
    double max_focal_length_ratio = 10.0;
    double max_extra_param = 1.0;

    // Set by the mapping stage from the run's switches. Re-triangulation
    // creates new points from pairs of untriangulated correspondences ...
    bool retriangulate_create = true;
    // ... and continues points into untriangulated correspondents.
    bool retriangulate_continue = true;
    // Every track about to be triangulated is written to standard output.
    bool print_tracks = false;

    // Writes a message for the first field out of range and returns false.
    bool Check() const;
  };

  // One candidate observation: a 2D point of a registered image, with what
  // triangulating it needs. The pointers refer into the model and stay valid
  // while the image and its camera are held; the 2D point is read live, so a
  // candidate sees a 3D point created after it was collected.
  struct CorrData {
    image_t image_id = kInvalidImageId;
    point2D_t point2D_idx = kInvalidPoint2DIndex;
    const Image* image = nullptr;
    const Camera* camera = nullptr;
    const Point2D* point2D = nullptr;
    // [R | t] of the image's current pose.
    Eigen::Matrix3x4d proj_matrix = Eigen::Matrix3x4d::Zero();
  };

  // Binds the model and the run's scene graph, which must outlive the
  // triangulator; the graph must be the one the model's bookkeeping reads.
  IncrementalTriangulator(const SceneGraph* scene_graph,
                          Reconstruction* reconstruction);

  // The working operations. Each fails fatally unless the options pass
  // Check, and forgets which pairs of points were tried for merging.

  // Continues existing points into the image's untriangulated 2D points and
  // creates new points from their untriangulated correspondents. 0 for an
  // unregistered image.
  size_t TriangulateImage(const Options& options, image_t image_id);
  // Completes the tracks of the image's points, and creates points from
  // those of its 2D points whose correspondents are all untriangulated,
  // under reprojection errors. 0 for an unregistered image.
  size_t CompleteImage(const Options& options, image_t image_id);
  // CompleteTrack of each point (of all points, as they were at the start).
  size_t CompleteTracks(const Options& options,
                        const std::unordered_set<point3D_t>& point3D_ids);
  size_t CompleteAllTracks(const Options& options);
  // MergeTrack of each point (of all points, as they were at the start);
  // points merged away on the way are skipped.
  size_t MergeTracks(const Options& options,
                     const std::unordered_set<point3D_t>& point3D_ids);
  size_t MergeAllTracks(const Options& options);
  // Continues and creates points along the correspondences of the image
  // pairs whose triangulated fraction is below `re_min_ratio`, at most
  // `re_max_trials` times per pair over the triangulator's life.
  size_t Retriangulate(const Options& options);

  // The points created or changed since the last clear that the model still
  // holds.
  const std::unordered_set<point3D_t>& ModifiedPoints3D();
  void ClearModifiedPoints3D();

 protected:
  // The candidate of a 2D point of a registered image.
  CorrData MakeCorrData(image_t image_id, point2D_t point2D_idx) const;

  // Fills `corrs_data` with the correspondences of the 2D point within
  // `transitivity` hops that lie in registered images, in the graph's order;
  // returns how many of them observe a 3D point.
  size_t Find(image_t image_id, point2D_t point2D_idx, int transitivity,
              std::vector<CorrData>* corrs_data) const;

  // Triangulates the untriangulated candidates into a new point of the
  // inlier observations, and tries again on the rest when at least three are
  // outliers. Returns the observations of the points made.
  size_t Create(const Options& options,
                const std::vector<CorrData>& corrs_data);

  // Adds the untriangulated reference to the candidates' point in front of
  // the reference image that it sees under the smallest angular error (the
  // earlier on a tie), when that error is at most `continue_max_angle_error`.
  // Returns 0 or 1.
  size_t Continue(const Options& options, const CorrData& ref_corr_data,
                  const std::vector<CorrData>& corrs_data);

  // Merges the point with the first point of a corresponding observation
  // whose joint position reprojects within `merge_max_reproj_error` into
  // every observation of both, then goes on from the merged point. Returns
  // the track length of the finally merged point, 0 when nothing merged.
  size_t MergeTrack(const Options& options, point3D_t point3D_id);

  // Adds the untriangulated correspondents that the point reprojects into
  // within `complete_max_reproj_error`, up to `complete_max_transitivity`
  // hops from its track. Returns the observations added.
  size_t CompleteTrack(const Options& options, point3D_t point3D_id);

 private:
  // A step on one point's track (MergeTrack, CompleteTrack) applied to each
  // of the points with fresh caches; the sum of what the steps return.
  typedef size_t (IncrementalTriangulator::*TrackStep)(const Options&,
                                                       point3D_t);
  size_t ForEachPoint(const Options& options,
                      const std::unordered_set<point3D_t>& point3D_ids,
                      TrackStep step);
  // Adds a point of the given candidates' inliers; returns its track length.
  size_t AddPointOfInliers(const std::vector<CorrData>& corrs_data,
                           const std::vector<char>& inlier_mask,
                           const Eigen::Vector3d& xyz);
  void ClearCaches();

  const SceneGraph* scene_graph_;
  Reconstruction* reconstruction_;
  // Per point, the points it was tried against for merging in the current
  // operation (recorded both ways).
  std::unordered_map<point3D_t, std::unordered_set<point3D_t>> merge_trials_;
  // Re-triangulation trials per image pair over the triangulator's life.
  std::unordered_map<image_pair_t, int> re_num_trials_;
  std::unordered_set<point3D_t> modified_point3D_ids_;
};

}  // namespace zephal

#endif  // ZEPHAL_SFM_INCREMENTAL_TRIANGULATOR_H_
