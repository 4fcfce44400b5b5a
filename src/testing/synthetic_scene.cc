/*
 * Generates a random synthetic scene from a seed: a 3D cloud or plane of points, camera poses with
 * camera 0 at identity and the others rotated and shifted along x, exact projections, and observed
 * pixels with Gaussian noise or outlier replacements. A single mt19937 is drawn from in a fixed
 * order (points, poses, outlier flags, pixels), so the same options always give the same scene.
 * Changing the draws of one step shifts all later ones. Also provides two-view truth matrices, a
 * scale and sign invariant matrix distance, and descriptor pairs for matcher tests.
 */
#include "testing/synthetic_scene.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>

#include "base/projection.h"
#include "estimators/pose.h"

namespace zephal {
namespace testing {

Eigen::Vector4d SyntheticPose::Qvec() const {
  Eigen::Quaterniond q(R);
  q.normalize();
  Eigen::Vector4d qvec(q.w(), q.x(), q.y(), q.z());
  // q and −q are the same rotation. The sign is flipped to make w ≥ 0, so each rotation has a
  // single quaternion vector.
  return qvec(0) < 0 ? Eigen::Vector4d(-qvec) : qvec;
}

Eigen::Matrix<double, 3, 4> SyntheticPose::ProjectionMatrix() const {
  return ComposeProjectionMatrix(R, t);
}

int SyntheticScene::NumInliers() const {
  return static_cast<int>(
      std::count(is_outlier.begin(), is_outlier.end(), false));
}

namespace {

std::vector<Eigen::Vector3d> MakePoints(const SyntheticSceneOptions& options,
                                        std::mt19937* rng) {
  std::uniform_real_distribution<double> lateral(-2.0, 2.0);
  std::uniform_real_distribution<double> depth(options.min_depth,
                                               options.max_depth);
  // The plane depth is the middle of the depth range. For example, depths 4 and 8 give z = 6.
  const double plane_depth = 0.5 * (options.min_depth + options.max_depth);
  std::vector<Eigen::Vector3d> points(options.num_points);
  for (Eigen::Vector3d& X : points) {
    const double x = lateral(*rng);
    const double y = lateral(*rng);
    // x and y are drawn first; depth is drawn only when the scene is not planar, so a planar scene
    // uses fewer draws.
    X = Eigen::Vector3d(x, y, options.planar ? plane_depth : depth(*rng));
  }
  return points;
}

std::vector<SyntheticPose> MakePoses(const SyntheticSceneOptions& options,
                                     std::mt19937* rng) {
  std::uniform_real_distribution<double> jitter(-0.1, 0.1);
  std::vector<SyntheticPose> poses(options.num_cameras);
  for (int k = 0; k < options.num_cameras; ++k) {
    SyntheticPose& pose = poses[k];
    // Camera 0 stays [I | 0], which TrueEssentialMatrix relies on.
    pose.R = k == 0 ? Eigen::Matrix3d::Identity()
                    : RandomRotation(rng, options.max_rotation);
    Eigen::Vector3d center = Eigen::Vector3d::Zero();
    // A baseline of 0 also skips the jitter draws, so every camera sits at the origin in a pure
    // rotation.
    if (k > 0 && options.baseline != 0) {
      center =
          Eigen::Vector3d(k * options.baseline, jitter(*rng), jitter(*rng));
    }
    // t = −R·C, so Center() gives back C.
    pose.t = -pose.R * center;
  }
  return poses;
}

}  // namespace

SyntheticScene MakeSyntheticScene(const SyntheticSceneOptions& options) {
  std::mt19937 rng(options.seed);
  SyntheticScene scene;
  scene.K << options.focal_length, 0, options.width / 2.0, 0,
      options.focal_length, options.height / 2.0, 0, 0, 1;
  scene.points3D = MakePoints(options, &rng);
  scene.poses = MakePoses(options, &rng);

  std::bernoulli_distribution outlier(options.outlier_ratio);
  scene.is_outlier.resize(options.num_points);
  for (int i = 0; i < options.num_points; ++i) {
    // The short circuit means a single-camera scene draws no outlier flags and marks no outliers.
    scene.is_outlier[i] = options.num_cameras > 1 && outlier(rng);
  }

  std::normal_distribution<double> noise(0.0,
                                         std::max(options.pixel_noise, 1e-300));
  const Eigen::Matrix3d K_inv = scene.K.inverse();
  // Distance of a pixel of camera k from where point i could be seen given
  // its pixel in camera j < k.
  const auto distance_from_view = [&](const int j, const int k, const int i,
                                      const Eigen::Vector2d& seen) {
    // Relative pose from camera j to camera k: R = Rk·Rjᵀ and t = tk − R·tj.
    const Eigen::Matrix3d R = scene.poses[k].R * scene.poses[j].R.transpose();
    const Eigen::Vector3d t = scene.poses[k].t - R * scene.poses[j].t;
    const Eigen::Vector3d ray = K_inv * scene.pixels[j][i].homogeneous();
    // With no translation there is no epipolar line. The pixel maps through K·R·K⁻¹, and the
    // distance to that mapped pixel is used instead.
    if (t.isZero(1e-12)) {
      return (seen - (scene.K * R * ray).hnormalized()).norm();
    }
    const Eigen::Vector3d line =
        K_inv.transpose() * SkewSymmetricMatrix(t) * R * ray;
    // Epipolar line l = K⁻ᵀ·[t]×·R·K⁻¹·xj. The point-to-line distance is |l·x| / ‖(l0, l1)‖.
    return std::abs(line.dot(seen.homogeneous())) / line.head<2>().norm();
  };
  const auto passes_for_inlier = [&](const int k, const int i,
                                     const Eigen::Vector2d& seen) {
    // Compares against the observed pixel in each earlier camera, which for j > 0 may itself be an
    // outlier.
    for (int j = 0; j < k; ++j) {
      if (distance_from_view(j, k, i, seen) < options.min_outlier_distance) {
        return true;
      }
    }
    return false;
  };
  std::uniform_real_distribution<double> random_x(0.0, options.width);
  std::uniform_real_distribution<double> random_y(0.0, options.height);
  for (int k = 0; k < options.num_cameras; ++k) {
    std::vector<Eigen::Vector2d> exact, observed, normalized;
    for (int i = 0; i < options.num_points; ++i) {
      const Eigen::Vector2d pixel =
          (scene.K * scene.poses[k].ToCamera(scene.points3D[i])).hnormalized();
      Eigen::Vector2d seen = pixel;
      if (k > 0 && scene.is_outlier[i]) {
        do {
          seen = Eigen::Vector2d(random_x(rng), random_y(rng));
        } while (options.min_outlier_distance > 0 &&
                 passes_for_inlier(k, i, seen));
      } else if (options.pixel_noise > 0) {
        seen += Eigen::Vector2d(noise(rng), noise(rng));
      }
      exact.push_back(pixel);
      observed.push_back(seen);
      // Normalised coordinates are taken from the observed pixel, not the exact one.
      normalized.push_back((K_inv * seen.homogeneous()).hnormalized());
    }
    scene.exact_pixels.push_back(std::move(exact));
    scene.pixels.push_back(std::move(observed));
    scene.normalized.push_back(std::move(normalized));
  }
  return scene;
}

std::vector<int> AllCameraIndices(const SyntheticScene& scene) {
  std::vector<int> indices(scene.poses.size());
  std::iota(indices.begin(), indices.end(), 0);
  return indices;
}

Eigen::Matrix3d TrueEssentialMatrix(const SyntheticScene& scene, int camera) {
  // Camera 0 is [I | 0], so a camera's own pose is its pose relative to camera 0.
  return SkewSymmetricMatrix(scene.poses[camera].t) * scene.poses[camera].R;
}

Eigen::Matrix3d TrueFundamentalMatrix(const SyntheticScene& scene, int camera) {
  const Eigen::Matrix3d K_inv = scene.K.inverse();
  return K_inv.transpose() * TrueEssentialMatrix(scene, camera) * K_inv;
}

double DistanceUpToScaleAndSign(const Eigen::Matrix3d& A,
                                const Eigen::Matrix3d& B) {
  const Eigen::Matrix3d a = A / A.norm();
  const Eigen::Matrix3d b = B / B.norm();
  // The smaller of the two distances covers the sign ambiguity between a and −a.
  return std::min((a - b).norm(), (a + b).norm());
}

namespace {

FeatureKeypoint KeypointAt(const Eigen::Vector2d& pixel) {
  FeatureKeypoint keypoint;
  keypoint.x = static_cast<float>(pixel.x());
  keypoint.y = static_cast<float>(pixel.y());
  keypoint.scale = 2.0f;
  return keypoint;
}

}  // namespace

SyntheticFeaturePair MakeSyntheticFeaturePair(const SyntheticScene& scene,
                                              const int camera1,
                                              const int camera2,
                                              const double descriptor_noise,
                                              const unsigned int seed) {
  std::mt19937 rng(seed);
  const size_t num_points = scene.points3D.size();
  std::vector<point2D_t> order(num_points);
  for (size_t k = 0; k < num_points; ++k) {
    order[k] = static_cast<point2D_t>(k);
  }
  // Shuffling with the seeded generator makes image 2's feature order reproducible for a given
  // seed.
  std::shuffle(order.begin(), order.end(), rng);

  SyntheticFeaturePair pair;
  pair.descriptors1.resize(num_points, 128);
  pair.descriptors2.resize(num_points, 128);
  pair.keypoints2.resize(num_points);
  pair.partner2.resize(num_points);
  std::uniform_real_distribution<float> entry(0.0f, 1.0f);
  // Noise is non-negative. A negative descriptor_noise is clamped to 0, which gives noise-free
  // copies.
  std::uniform_real_distribution<float> noise(
      0.0f, static_cast<float>(std::max(descriptor_noise, 0.0)));
  for (size_t k = 0; k < num_points; ++k) {
    for (int d = 0; d < 128; ++d) {
      // Squared uniform entries: sparse-ish like SIFT histograms.
      const float value = entry(rng);
      // Squaring pushes entries toward zero while keeping them non-negative.
      pair.descriptors1(k, d) = value * value;
    }
    pair.descriptors1.row(k).normalize();
    // Row k of image 1 lands at row order[k] of image 2, and partner2 records that position.
    const point2D_t k2 = order[k];
    pair.partner2[k] = k2;
    for (int d = 0; d < 128; ++d) {
      pair.descriptors2(k2, d) = pair.descriptors1(k, d) + noise(rng);
    }
    pair.descriptors2.row(k2).normalize();
    pair.keypoints1.push_back(KeypointAt(scene.pixels[camera1][k]));
    // keypoints2 was sized in advance so it can be filled in shuffled order; keypoints1 is
    // appended in point order.
    pair.keypoints2[k2] = KeypointAt(scene.pixels[camera2][k]);
  }
  return pair;
}

}  // namespace testing
}  // namespace zephal
