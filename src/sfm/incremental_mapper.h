#ifndef ZEPHAL_SFM_INCREMENTAL_MAPPER_H_
#define ZEPHAL_SFM_INCREMENTAL_MAPPER_H_

// The geometric work on one model at a time for the reconstruction loop:
// start a model from the run's images (BeginReconstruction), find and
// register an initial image pair, register further images one by one,
// refine the model by local and global bundle adjustment, filter images and
// points, and give the model back (EndReconstruction).
//
// Poses are world to camera, x = R(qvec)·X + tvec; angles in the options are
// in degrees, errors in pixels. Every model begins from the mapping input
// given at construction (the cameras, the images prepared for mapping and
// their correspondence graph); the mapper owns one IncrementalTriangulator
// per model.
//
// What the mapper remembers across the models of one reconstruction run:
// which images are registered in some model (a discarded model gives its
// registrations back), which initial pairs were tried and how often each
// image took part in an initial attempt. Per model: the registration
// attempts per image, the cameras whose focal length is settled, and the
// images filtered out.
//
// Every operation on the held model fails fatally without one, and every
// operation taking options fails fatally unless they pass Check.

#include <Eigen/Core>
#include <cstddef>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/mapping_input.h"
#include "base/reconstruction.h"
#include "estimators/two_view_geometry.h"
#include "sfm/bundle_adjustment.h"
#include "sfm/camera_parameter_bounds.h"
#include "sfm/incremental_triangulator.h"
#include "util/types.h"

namespace zephal {

// Degrees to radians, as the initial-pair thresholds convert them.
const double kDegreesToRadians = 0.017453292519943295;

class IncrementalMapper {
 public:
  // How FindNextImages scores a candidate image; higher ranks first.
  enum ImageSelectionMethod : int {
    // The number of its 2D points that see a triangulated correspondent.
    kMaxVisiblePointsNum = 0,
    // That number over its 2D points with correspondences.
    kMaxVisiblePointsRatio = 1,
    // How well those points cover the image (visibility pyramid score).
    kMinUncertainty = 2,
  };

  // What a local bundle adjustment did.
  struct LocalRefinementReport {
    // Observations changed by merging the tracks of the adjusted points.
    size_t merged_observations = 0;
    // Observations added by completing those tracks (and the image's).
    size_t completed_observations = 0;
    // Observations removed by the point filters afterwards.
    size_t filtered_observations = 0;
    // Residuals of the problem as built, over 2; 0 when nothing was solved.
    size_t adjusted_observations = 0;
  };

  struct Options {
    // Fewest correspondences of a partner of the first initial image, and
    // fewest inlier matches of an initial pair.
    int init_min_num_inliers = 100;
    // RANSAC threshold of the initial two-view estimation.
    double init_max_error = 4.0;
    // The initial relative translation (unit length) must have a third
    // component below this in absolute value.
    double init_max_forward_motion = 0.95;
    // The initial pair's triangulation angle must exceed this; each initial
    // point must reach it.
    double init_min_tri_angle = 16.0;
    // An image with this many initial-pair attempts is no longer a first
    // image.
    int init_max_reg_trials = 2;
    // Absolute pose of the next images: RANSAC threshold, fewest inliers
    // (and fewest visible points and correspondences), least inlier ratio.
    double abs_pose_max_error = 12.0;
    int abs_pose_min_num_inliers = 30;
    double abs_pose_min_inlier_ratio = 0.25;
    // Whether the pose refinement may move the focal length and the
    // distortion.
    bool abs_pose_refine_focal_length = true;
    bool abs_pose_refine_extra_params = true;
    // Images in a local bundle adjustment, the adjusted one included.
    int local_ba_num_images = 6;
    // Range of the focal-length search, as factors of the camera's focal
    // length.
    double min_focal_length_ratio = 0.1;
    double max_focal_length_ratio = 10.0;
    // Validated, not used by the mapper.
    double max_extra_param = 1.0;
    // Point filters.
    double filter_max_reproj_error = 4.0;
    double filter_min_tri_angle = 1.5;
    // Registration attempts per image and model.
    int max_reg_trials = 3;
    // Threads of the absolute-pose estimation; below 1 one per processor.
    int num_threads = -1;
    int image_selection_method = kMinUncertainty;

    // The run's say (its switches and bounds, set by the mapping stage; the
    // defaults are the application's). The pose refinement of a new image
    // moves the focal length and the extra parameters only where these
    // allow it too, keeps the camera within `camera_bounds` or holds it.
    bool abs_pose_allow_refine_focal_length = true;
    bool abs_pose_allow_refine_extra_params = true;
    bool abs_pose_bound_camera_parameters = true;
    bool abs_pose_hold_camera_parameters = false;
    CameraParameterBoundsOptions camera_bounds;
    // The RANSAC of the initial pair and of the absolute poses writes its
    // random samples.
    bool print_ransac_samples = false;
    // After a local adjustment, the adjusted points' tracks are merged, and
    // the new image's tracks completed.
    bool local_ba_merge_tracks = true;
    bool local_ba_complete_image_tracks = true;
    // A global adjustment normalises the model to this extent; 0 never.
    double global_ba_normalize_extent = 9.0;

    // Writes a message for the first field out of range and returns false.
    bool Check() const;
  };

  // Fatal unless the input names its cameras, images and scene graph.
  explicit IncrementalMapper(const MappingInput& input);
  ~IncrementalMapper();
  IncrementalMapper(const IncrementalMapper&) = delete;
  IncrementalMapper& operator=(const IncrementalMapper&) = delete;

  // Holds `reconstruction` (empty, not owned, outliving the model), fills it
  // from the input's cameras, images and scene graph, and gives it a new
  // triangulator. Fatal while a model is held.
  void BeginReconstruction(Reconstruction* reconstruction);
  // Drops the unregistered images and unused cameras from the model, ends its
  // bookkeeping over the graph and lets it go; with `discard` its
  // registrations no longer count as made.
  // (Removing a discarded model from its manager is the caller's work.)
  void EndReconstruction(bool discard);

  Reconstruction& GetReconstruction() const;
  IncrementalTriangulator& Triangulator() const;

  // Distinct images registered in at least one model, and registrations in
  // the current model of images registered in another one too.
  size_t TotalRegisteredImages() const { return total_registered_images_; }
  size_t SharedRegisteredImages() const { return shared_registered_images_; }

  // Searches an initial pair not tried before whose two-view geometry is
  // acceptable. A given image (the other id kInvalidImageId) is the only
  // first image tried, and false when the model lacks it; with none given,
  // FindFirstInitialImage ranks them. On false both ids become
  // kInvalidImageId.
  bool FindInitialImagePair(const Options& options, image_t* image_id1,
                            image_t* image_id2);

  // Registers the pair with image 1 at the origin and image 2 at the
  // accepted relative pose, and adds the two-view points that meet the
  // angle and depth limits. The attempt counts (for both images and the
  // pair) also when the pair is rejected. Fatal when the model already has
  // registered images.
  bool RegisterInitialImagePair(const Options& options, image_t image_id1,
                                image_t image_id2);

  // The unregistered images that see at least `abs_pose_min_num_inliers`
  // triangulated correspondents and had fewer than `max_reg_trials`
  // registration attempts in this model, best score first: images neither
  // tried in this model nor filtered out come before the others, whatever
  // their scores.
  std::vector<image_t> FindNextImages(const Options& options);

  // Registers the image by its absolute pose from the 2D-3D correspondences
  // of its 2D points to the model's points, refines the pose, and links its
  // inlier 2D points to their 3D points. The focal length is searched only
  // for a camera without prior focal length whose focal length no earlier
  // registration of this model settled, and refined only while unsettled.
  // Every call counts as an attempt. On false the image is not registered
  // and its pose and its camera's parameters are as they were before the
  // call. Fatal for a registered image or with fewer than two registered
  // images.
  bool RegisterNextImage(const Options& options, image_t image_id);

  // The triangulator's operations on the held model; each returns the
  // triangulator's count.
  size_t TriangulateImage(const IncrementalTriangulator::Options& tri_options,
                          image_t image_id);
  size_t Retriangulate(const IncrementalTriangulator::Options& tri_options);
  size_t CompleteTracks(const IncrementalTriangulator::Options& tri_options);
  size_t MergeTracks(const IncrementalTriangulator::Options& tri_options);

  // The registered images sharing the most 3D-point observations with the
  // registered image, most first, at most `local_ba_num_images` - 1 of them
  // (ties in any order).
  std::vector<image_t> SelectLocalBundleImages(const Options& options,
                                               image_t image_id) const;

  // Adjusts the image with its local bundle, the last bundle image's pose
  // and the x translation of the one before it (with one bundle image: of
  // the adjusted image) held. The points of `point3D_ids` that have no
  // computed error or at most 15 observations move; their tracks are then
  // completed, and merged with `local_ba_merge_tracks`
  // (`local_ba_complete_image_tracks` completes the image as well). The points
  // of the adjusted images and of `point3D_ids` are filtered in every case,
  // also when the bundle was empty.
  LocalRefinementReport RunLocalBundleAdjustment(
      const Options& options, const BundleAdjuster::Options& ba_options,
      const IncrementalTriangulator::Options& tri_options, image_t image_id,
      const std::unordered_set<point3D_t>& point3D_ids);

  // Adjusts every registered image, the first one's pose and the second
  // one's x translation held, after removing the observations behind their
  // images, then normalises the model to `global_ba_normalize_extent` when
  // that is above 0. False when the solve fails. Fatal with fewer than two
  // registered images.
  bool RunGlobalBundleAdjustment(const Options& options,
                                 const BundleAdjuster::Options& ba_options);

  // From 20 registered images on, de-registers those without any 3D point;
  // they rank last among the next images of this model. Returns how many.
  size_t FilterImages(const Options& options);

  // Filters every 3D point by reprojection error and triangulation angle;
  // returns the observations removed.
  size_t FilterPoints(const Options& options);

 protected:
  // Images with correspondences that are registered in no model and had
  // fewer than `init_max_reg_trials` initial attempts: those whose camera
  // has a prior focal length first, then by correspondences, most first.
  std::vector<image_t> FindFirstInitialImage(const Options& options) const;
  // Images registered in no model with at least `init_min_num_inliers`
  // correspondences to the first image, ranked as above by that count.
  std::vector<image_t> FindSecondInitialImage(const Options& options,
                                              image_t image_id1) const;
  // Estimates the pair's relative pose and accepts it, remembering the
  // geometry, or rejects it. The pair accepted last is accepted again at
  // once.
  bool EstimateInitialTwoViewGeometry(const Options& options, image_t image_id1,
                                      image_t image_id2);

  void RecordRegistration(image_t image_id);
  void RecordDeregistration(image_t image_id);

  const TwoViewGeometry& LastInitialGeometry() const {
    return last_initial_geometry_;
  }

 private:
  const MappingInput input_;
  Reconstruction* reconstruction_ = nullptr;
  std::unique_ptr<IncrementalTriangulator> triangulator_;

  size_t total_registered_images_ = 0;
  size_t shared_registered_images_ = 0;

  image_pair_t last_initial_pair_id_;
  TwoViewGeometry last_initial_geometry_;

  // Per mapper: initial attempts per image, pairs tried as initial pair,
  // models in which each image is registered.
  std::unordered_map<image_t, size_t> initial_pair_trials_;
  std::unordered_set<image_pair_t> tried_initial_pairs_;
  std::unordered_map<image_t, size_t> image_registration_counts_;

  // Per model: cameras whose focal length an absolute pose settled, images
  // filtered out, registration attempts per image.
  std::unordered_set<camera_t> calibrated_cameras_;
  std::unordered_set<image_t> filtered_out_images_;
  std::unordered_map<image_t, size_t> registration_trials_;
};

// The acceptance of an initial two-view geometry: at least
// `init_min_num_inliers` inlier matches, |tvec.z| below
// `init_max_forward_motion` and a triangulation angle (radians) above
// `init_min_tri_angle`.
bool IsAcceptableInitialGeometry(const IncrementalMapper::Options& options,
                                 const TwoViewGeometry& geometry);

// Whether an initial two-view point is kept: an angle (radians) of at least
// `init_min_tri_angle` and a depth above 2^-52 in both images.
bool IsAcceptableInitialPoint(const IncrementalMapper::Options& options,
                              double tri_angle, double depth1, double depth2);

}  // namespace zephal

#endif  // ZEPHAL_SFM_INCREMENTAL_MAPPER_H_
