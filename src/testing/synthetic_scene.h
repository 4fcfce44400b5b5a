#ifndef ZEPHAL_TESTING_SYNTHETIC_SCENE_H_
#define ZEPHAL_TESTING_SYNTHETIC_SCENE_H_

// Synthetic scenes with known truth for the geometry tests: random camera
// poses looking down +z at a cloud (or a plane) of 3D points, the exact
// projections, and noisy pixel observations with marked outliers.
//
// Convention as in the engine: a pose maps a world point X to the camera frame
// as R·X + t; pixels are K·[R | t]·X with a pinhole K (no distortion).
//
// The scenes themselves belong to the camera layer (library zephal_testing);
// the synthetic reconstructions and runs below build on the scene model and
// live in the library zephal_testing_model.

#include <Eigen/Core>
#include <Eigen/Geometry>
#include <functional>
#include <random>
#include <utility>
#include <vector>

#include "base/features.h"
#include "base/reconstruction.h"
#include "base/scene_graph.h"

namespace zephal {
namespace testing {

struct SyntheticPose {
  Eigen::Matrix3d R = Eigen::Matrix3d::Identity();
  Eigen::Vector3d t = Eigen::Vector3d::Zero();

  // Unit quaternion (w, x, y, z) of R, with w >= 0.
  Eigen::Vector4d Qvec() const;
  Eigen::Vector3d Center() const { return -R.transpose() * t; }
  Eigen::Matrix<double, 3, 4> ProjectionMatrix() const;
  Eigen::Vector3d ToCamera(const Eigen::Vector3d& X) const { return R * X + t; }
};

struct SyntheticSceneOptions {
  int num_cameras = 2;
  int num_points = 100;
  // Camera k sits near (k * baseline, 0, 0); 0 gives a pure rotation.
  double baseline = 1.0;
  // Largest rotation angle of a camera, in radians.
  double max_rotation = 0.2;
  // Points lie in [-2, 2] x [-2, 2] x [min_depth, max_depth].
  double min_depth = 4.0;
  double max_depth = 8.0;
  // All points on the plane z = (min_depth + max_depth) / 2.
  bool planar = false;
  double focal_length = 1000.0;
  int width = 1000;
  int height = 800;
  // Standard deviation of the Gaussian pixel noise.
  double pixel_noise = 0.0;
  // Fraction of points whose observations in every camera but the first are
  // replaced by uniformly random pixels.
  double outlier_ratio = 0.0;
  // An outlier pixel is drawn again until it lies at least this far (in
  // pixels) from where the point could be seen given its pixel in each
  // earlier camera: the epipolar line, or for a camera without baseline the
  // rotated pixel. With 0 an outlier may pass for an inlier by chance (and
  // a robust estimate then count it in), as in real photographs.
  double min_outlier_distance = 0.0;
  unsigned int seed = 1;
};

struct SyntheticScene {
  Eigen::Matrix3d K = Eigen::Matrix3d::Identity();
  std::vector<SyntheticPose> poses;
  std::vector<Eigen::Vector3d> points3D;
  // pixels[camera][point]: observed (noisy, possibly outlier) pixels.
  std::vector<std::vector<Eigen::Vector2d>> pixels;
  // normalized[camera][point]: K^-1 applied to the observed pixels.
  std::vector<std::vector<Eigen::Vector2d>> normalized;
  // exact_pixels[camera][point]: noise-free projections.
  std::vector<std::vector<Eigen::Vector2d>> exact_pixels;
  std::vector<bool> is_outlier;

  int NumInliers() const;
};

SyntheticScene MakeSyntheticScene(const SyntheticSceneOptions& options);

// 0, 1, ... up to the scene's last camera: the camera list of a model or run
// of the whole scene.
std::vector<int> AllCameraIndices(const SyntheticScene& scene);

// A uniformly random axis with an angle uniform in [0, max_angle]. Inline, so
// that the pose tests below the camera layer use it without linking the scenes.
inline Eigen::Matrix3d RandomRotation(std::mt19937* rng, double max_angle) {
  std::normal_distribution<double> normal(0.0, 1.0);
  std::uniform_real_distribution<double> uniform(0.0, max_angle);
  Eigen::Vector3d axis(normal(*rng), normal(*rng), normal(*rng));
  if (axis.norm() == 0) axis = Eigen::Vector3d::UnitZ();
  return Eigen::AngleAxisd(uniform(*rng), axis.normalized()).toRotationMatrix();
}

// Two-view truth between camera 0 (always [I | 0]) and camera `camera`:
// the essential matrix [t]×·R and the fundamental matrix K⁻ᵀ·E·K⁻¹.
Eigen::Matrix3d TrueEssentialMatrix(const SyntheticScene& scene,
                                    int camera = 1);
Eigen::Matrix3d TrueFundamentalMatrix(const SyntheticScene& scene,
                                      int camera = 1);

// Frobenius distance between A/‖A‖ and ±B/‖B‖ (the closer sign): zero when
// the matrices agree up to scale and sign.
double DistanceUpToScaleAndSign(const Eigen::Matrix3d& A,
                                const Eigen::Matrix3d& B);

// A model of the scene as the mapper would leave it, without a scene graph:
// camera 1, a SIMPLE_PINHOLE of the scene's calibration; for each listed
// camera index c, image c + 1 named "image<c + 1>.jpg" at its true pose and
// registered, whose 2D point k is the observed pixel of point k; and, in
// point order, each point at its true position observed by 2D point k of
// every listed image (so point k gets id k + 1). With `track_length` > 0
// (at most the number of listed images), point k is observed only by the
// listed images at positions k, k + 1, ... (wrapping around), `track_length`
// of them, as large sparse scenes are.
Reconstruction MakeSyntheticReconstruction(
    const SyntheticScene& scene, const std::vector<int>& camera_indices,
    size_t track_length = 0);

// The run state of a mapping stage over the scene, as the mapper receives it:
// camera 1 (a SIMPLE_PINHOLE of the scene's calibration) in `camera_records`;
// for each listed camera index c, image c + 1 named "image<c + 1>.jpg" in
// `loaded_images`, whose 2D point k is the observed pixel of point k, with
// the observation and correspondence counts of the graph; and the
// finalised scene graph, made the active one, in which 2D point k of one image
// corresponds to 2D point k of another when the two images are matched and
// both see point k. The run state is reset when the object goes away, so one
// lives at a time. Every camera of the scene counts as an extracted image:
// `image_names` and `image_keypoints` (the observed pixels) at image index
// c = image id - 1.
class SyntheticRun {
 public:
  // Whether camera index c sees point k.
  typedef std::function<bool(int c, int k)> Visibility;

  // Every pair of listed cameras is matched unless `matched_pairs` (pairs of
  // camera indices) is given; every camera sees every point unless `sees` is.
  SyntheticRun(const SyntheticScene& scene, std::vector<int> camera_indices,
               const std::vector<std::pair<int, int>>& matched_pairs = {},
               const Visibility& sees = nullptr);
  ~SyntheticRun();
  SyntheticRun(const SyntheticRun&) = delete;
  SyntheticRun& operator=(const SyntheticRun&) = delete;

  const SceneGraph& Graph() const { return graph_; }
  SceneGraph& Graph() { return graph_; }

  // A model loaded from the run state and attached to the graph: every image
  // at its true pose, none registered, no 3D points.
  Reconstruction LoadReconstruction() const;

 private:
  const SyntheticScene& scene_;
  std::vector<int> camera_indices_;
  SceneGraph graph_;
};

// Root mean square reprojection error, in pixels, over every observation of
// every 3D point of the model.
double RMSReprojectionError(const Reconstruction& reconstruction);

// Recounts every counter of every image and image pair of the model from its
// points and the scene graph, and expects the model's bookkeeping to agree
// (GoogleTest expectations).
void ExpectConsistentBookkeeping(const Reconstruction& reconstruction,
                                 const SceneGraph& graph);

// Features of two cameras of a scene, for matcher tests. Feature k of image
// 1 is point k at its observed pixel in `camera1`; image 2 holds every point
// at its observed pixel in `camera2` in a shuffled order. Every point has
// one random descriptor (128 non-negative entries of unit length, like an
// L1-root normalised SIFT descriptor); its copy in image 2 carries uniform
// noise of up to `descriptor_noise` per entry and is normalised again.
struct SyntheticFeaturePair {
  FeatureKeypoints keypoints1;
  FeatureKeypoints keypoints2;
  FeatureDescriptors descriptors1;
  FeatureDescriptors descriptors2;
  // partner2[k]: the feature of image 2 that shows point k.
  std::vector<point2D_t> partner2;
};

SyntheticFeaturePair MakeSyntheticFeaturePair(const SyntheticScene& scene,
                                              int camera1, int camera2,
                                              double descriptor_noise,
                                              unsigned int seed);

}  // namespace testing
}  // namespace zephal

#endif  // ZEPHAL_TESTING_SYNTHETIC_SCENE_H_
