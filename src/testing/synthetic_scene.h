#ifndef ZEPHAL_TESTING_SYNTHETIC_SCENE_H_
#define ZEPHAL_TESTING_SYNTHETIC_SCENE_H_

// Synthetic scenes with known truth for the geometry tests: random camera
// poses looking down +z at a cloud (or a plane) of 3D points, the exact
// projections, and noisy pixel observations with marked outliers.
//
// Convention as in the engine: a pose maps a world point X to the camera frame
// as R·X + t; pixels are K·[R | t]·X with a pinhole K (no distortion).
//
// The scenes belong to the camera layer (library zephal_testing); the
// synthetic reconstructions and runs build on the scene model
// (testing/synthetic_reconstruction.h, library zephal_testing_model).

#include <Eigen/Core>
#include <Eigen/Geometry>
#include <random>
#include <vector>

#include "base/features.h"
#include "testing/random_rotation.h"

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
