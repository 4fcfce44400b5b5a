#include "testing/synthetic_scene.h"

#include <glog/logging.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "base/pair_id.h"
#include "base/projection.h"
#include "engine/run_state.h"
#include "estimators/pose.h"
#include "estimators/visibility_pyramid.h"

namespace zephal {
namespace testing {

Eigen::Vector4d SyntheticPose::Qvec() const {
  Eigen::Quaterniond q(R);
  q.normalize();
  Eigen::Vector4d qvec(q.w(), q.x(), q.y(), q.z());
  return qvec(0) < 0 ? Eigen::Vector4d(-qvec) : qvec;
}

Eigen::Matrix<double, 3, 4> SyntheticPose::ProjectionMatrix() const {
  return ComposeProjectionMatrix(R, t);
}

int SyntheticScene::NumInliers() const {
  return static_cast<int>(
      std::count(is_outlier.begin(), is_outlier.end(), false));
}

Eigen::Matrix3d RandomRotation(std::mt19937* rng, double max_angle) {
  std::normal_distribution<double> normal(0.0, 1.0);
  std::uniform_real_distribution<double> uniform(0.0, max_angle);
  Eigen::Vector3d axis(normal(*rng), normal(*rng), normal(*rng));
  if (axis.norm() == 0) axis = Eigen::Vector3d::UnitZ();
  return Eigen::AngleAxisd(uniform(*rng), axis.normalized()).toRotationMatrix();
}

namespace {

std::vector<Eigen::Vector3d> MakePoints(const SyntheticSceneOptions& options,
                                        std::mt19937* rng) {
  std::uniform_real_distribution<double> lateral(-2.0, 2.0);
  std::uniform_real_distribution<double> depth(options.min_depth,
                                               options.max_depth);
  const double plane_depth = 0.5 * (options.min_depth + options.max_depth);
  std::vector<Eigen::Vector3d> points(options.num_points);
  for (Eigen::Vector3d& X : points) {
    const double x = lateral(*rng);
    const double y = lateral(*rng);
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
    pose.R = k == 0 ? Eigen::Matrix3d::Identity()
                    : RandomRotation(rng, options.max_rotation);
    Eigen::Vector3d center = Eigen::Vector3d::Zero();
    if (k > 0 && options.baseline != 0) {
      center =
          Eigen::Vector3d(k * options.baseline, jitter(*rng), jitter(*rng));
    }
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
    scene.is_outlier[i] = options.num_cameras > 1 && outlier(rng);
  }

  std::normal_distribution<double> noise(0.0,
                                         std::max(options.pixel_noise, 1e-300));
  std::uniform_real_distribution<double> random_x(0.0, options.width);
  std::uniform_real_distribution<double> random_y(0.0, options.height);
  const Eigen::Matrix3d K_inv = scene.K.inverse();
  for (int k = 0; k < options.num_cameras; ++k) {
    std::vector<Eigen::Vector2d> exact, observed, normalized;
    for (int i = 0; i < options.num_points; ++i) {
      const Eigen::Vector2d pixel =
          (scene.K * scene.poses[k].ToCamera(scene.points3D[i])).hnormalized();
      Eigen::Vector2d seen = pixel;
      if (k > 0 && scene.is_outlier[i]) {
        seen = Eigen::Vector2d(random_x(rng), random_y(rng));
      } else if (options.pixel_noise > 0) {
        seen += Eigen::Vector2d(noise(rng), noise(rng));
      }
      exact.push_back(pixel);
      observed.push_back(seen);
      normalized.push_back((K_inv * seen.homogeneous()).hnormalized());
    }
    scene.exact_pixels.push_back(std::move(exact));
    scene.pixels.push_back(std::move(observed));
    scene.normalized.push_back(std::move(normalized));
  }
  return scene;
}

Eigen::Matrix3d TrueEssentialMatrix(const SyntheticScene& scene, int camera) {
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
  return std::min((a - b).norm(), (a + b).norm());
}

namespace {

const camera_t kSyntheticCameraId = 1;

Camera MakeSyntheticCamera(const SyntheticScene& scene) {
  Camera camera;
  camera.SetCameraId(kSyntheticCameraId);
  camera.ConfigureModelByName(
      "SIMPLE_PINHOLE", scene.K(0, 0),
      static_cast<size_t>(std::lround(2 * scene.K(0, 2))),
      static_cast<size_t>(std::lround(2 * scene.K(1, 2))));
  return camera;
}

Image MakeSyntheticImage(const SyntheticScene& scene, const int c) {
  const image_t image_id = c + 1;
  Image image;
  image.SetImageId(image_id);
  image.SetName("image" + std::to_string(image_id) + ".jpg");
  image.SetCameraId(kSyntheticCameraId);
  image.SetQvec(scene.poses[c].Qvec());
  image.SetTvec(scene.poses[c].t);
  image.SetPoints2D(scene.pixels[c]);
  return image;
}

}  // namespace

Reconstruction MakeSyntheticReconstruction(
    const SyntheticScene& scene, const std::vector<int>& camera_indices,
    const size_t track_length) {
  const size_t num_images = camera_indices.size();
  CHECK_LE(track_length, num_images);
  Reconstruction reconstruction;
  reconstruction.AddCamera(MakeSyntheticCamera(scene));
  for (const int c : camera_indices) {
    reconstruction.AddImage(MakeSyntheticImage(scene, c));
    reconstruction.RegisterImage(c + 1);
  }
  for (size_t k = 0; k < scene.points3D.size(); ++k) {
    Track track;
    const size_t num_observers = track_length > 0 ? track_length : num_images;
    for (size_t j = 0; j < num_observers; ++j) {
      const int c = camera_indices[(k + j) % num_images];
      track.AddElement(c + 1, static_cast<point2D_t>(k));
    }
    reconstruction.AddPoint3D(scene.points3D[k], track);
  }
  return reconstruction;
}

SyntheticRun::SyntheticRun(
    const SyntheticScene& scene, std::vector<int> camera_indices,
    const std::vector<std::pair<int, int>>& matched_pairs,
    const Visibility& sees)
    : scene_(scene), camera_indices_(std::move(camera_indices)) {
  ResetRunState();
  camera_records.emplace(kSyntheticCameraId, MakeSyntheticCamera(scene_));
  const size_t num_points = scene_.points3D.size();
  for (const int c : camera_indices_) {
    loaded_images.emplace(c + 1, MakeSyntheticImage(scene_, c));
    graph_.AddImage(c + 1, num_points);
  }

  std::vector<std::pair<int, int>> pairs = matched_pairs;
  if (pairs.empty()) {
    for (size_t i = 0; i < camera_indices_.size(); ++i) {
      for (size_t j = i + 1; j < camera_indices_.size(); ++j) {
        pairs.emplace_back(camera_indices_[i], camera_indices_[j]);
      }
    }
  }
  for (const auto& pair : pairs) {
    FeatureMatches matches;
    for (size_t k = 0; k < num_points; ++k) {
      const int point = static_cast<int>(k);
      if (!sees || (sees(pair.first, point) && sees(pair.second, point))) {
        matches.emplace_back(static_cast<point2D_t>(k),
                             static_cast<point2D_t>(k));
      }
    }
    graph_.AddCorrespondences(pair.first + 1, pair.second + 1, matches);
  }
  graph_.Finalize();
  active_scene_graph = &graph_;
}

SyntheticRun::~SyntheticRun() { ResetRunState(); }

Reconstruction SyntheticRun::LoadReconstruction() const {
  Reconstruction reconstruction;
  reconstruction.Load();
  reconstruction.AttachSceneGraph();
  return reconstruction;
}

void ExpectConsistentBookkeeping(const Reconstruction& reconstruction,
                                 const SceneGraph& graph) {
  size_t num_linked = 0;
  for (const auto& image_entry : reconstruction.Images()) {
    const image_t image_id = image_entry.first;
    const Image& image = image_entry.second;
    SCOPED_TRACE(::testing::Message() << "image " << image_id);
    const Camera& camera = reconstruction.Camera(image.CameraId());
    VisibilityPyramid pyramid(6, camera.Width(), camera.Height());
    point2D_t num_points3D = 0;
    point2D_t num_visible = 0;
    for (point2D_t idx = 0; idx < image.NumPoints2D(); ++idx) {
      const Point2D& point2D = image.Point2D(idx);
      if (point2D.HasPoint3D()) {
        num_points3D += 1;
        EXPECT_TRUE(image.IsRegistered());
        const Track& track =
            reconstruction.Point3D(point2D.Point3DId()).Track();
        EXPECT_NE(std::find(track.Elements().begin(), track.Elements().end(),
                            TrackElement(image_id, idx)),
                  track.Elements().end());
      }
      point2D_t num_tri = 0;
      if (graph.ExistsImage(image_id)) {
        for (const Correspondence& corr :
             graph.FindCorrespondences(image_id, idx)) {
          if (reconstruction.Image(corr.image_id)
                  .Point2D(corr.point2D_idx)
                  .HasPoint3D()) {
            num_tri += 1;
            pyramid.AddPoint(point2D.X(), point2D.Y());
          }
        }
      }
      EXPECT_EQ(image.NumTriCorrespondences().at(idx), num_tri) << idx;
      num_visible += num_tri > 0;
    }
    num_linked += num_points3D;
    EXPECT_EQ(image.NumPoints3D(), num_points3D);
    EXPECT_EQ(image.NumVisiblePoints3D(), num_visible);
    EXPECT_EQ(image.Point3DVisibilityScore(), pyramid.Score());
  }

  size_t track_length_sum = 0;
  for (const auto& point3D : reconstruction.Points3D()) {
    for (const TrackElement& track_el : point3D.second.Track().Elements()) {
      EXPECT_EQ(reconstruction.Image(track_el.image_id)
                    .Point2D(track_el.point2D_idx)
                    .Point3DId(),
                point3D.first);
    }
    track_length_sum += point3D.second.Track().Length();
  }
  EXPECT_EQ(track_length_sum, num_linked);

  EXPECT_EQ(reconstruction.ImagePairs().size(), graph.ImagePairs().size());
  for (const auto& pair : graph.ImagePairs()) {
    image_t image_id1;
    image_t image_id2;
    SplitPairId(pair.first, &image_id1, &image_id2);
    uint64_t num_tri_corrs = 0;
    for (const auto& corr :
         graph.CorrespondencesBetweenImages(image_id1, image_id2)) {
      const Point2D& point2D1 =
          reconstruction.Image(image_id1).Point2D(corr.first);
      const Point2D& point2D2 =
          reconstruction.Image(image_id2).Point2D(corr.second);
      num_tri_corrs +=
          point2D1.HasPoint3D() && point2D1.Point3DId() == point2D2.Point3DId();
    }
    const auto& stat = reconstruction.ImagePairs().at(pair.first);
    EXPECT_EQ(stat.first, num_tri_corrs) << image_id1 << "-" << image_id2;
    EXPECT_EQ(stat.second, pair.second) << image_id1 << "-" << image_id2;
  }
}

}  // namespace testing
}  // namespace zephal
