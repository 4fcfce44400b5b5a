/*
 * Builds test fixtures from a SyntheticScene. MakeSyntheticReconstruction gives a finished model
 * with true poses and full or cyclic tracks. SyntheticRun holds the cameras, the images and a
 * finalised scene graph, as the mapper receives them. Both use one SIMPLE_PINHOLE camera with id
 * 1, map camera index c to image id c + 1, and let 2D point k be the pixel of 3D point k.
 * RMSReprojectionError and ExpectConsistentBookkeeping measure a model against its own points and
 * a graph, recounting every image and pair counter.
 */
#include "testing/synthetic_reconstruction.h"

#include <glog/logging.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "base/pair_id.h"
#include "base/projection.h"
#include "estimators/visibility_pyramid.h"

namespace zephal {
namespace testing {

namespace {

// Every image, in both the model and the run, refers to this one camera.
const camera_t kSyntheticCameraId = 1;

Camera MakeSyntheticCamera(const SyntheticScene& scene) {
  Camera camera;
  camera.SetCameraId(kSyntheticCameraId);
  // The image size is recovered as twice the principal point, rounded. For example, K(0,2) = 500
  // gives width 1000, which matches MakeSyntheticScene placing the principal point at width / 2.
  camera.ConfigureModelByName(
      "SIMPLE_PINHOLE", scene.K(0, 0),
      static_cast<size_t>(std::lround(2 * scene.K(0, 2))),
      static_cast<size_t>(std::lround(2 * scene.K(1, 2))));
  return camera;
}

Image MakeSyntheticImage(const SyntheticScene& scene, const int c) {
  // Image ids are camera index plus one, so camera 0 becomes image 1.
  const image_t image_id = c + 1;
  Image image;
  image.SetImageId(image_id);
  image.SetName("image" + std::to_string(image_id) + ".jpg");
  image.SetCameraId(kSyntheticCameraId);
  image.SetQvec(scene.poses[c].Qvec());
  image.SetTvec(scene.poses[c].t);
  // 2D point k is 3D point k's observed pixel. The tracks and matches below rely on this shared
  // index.
  image.SetPoints2D(scene.pixels[c]);
  return image;
}

}  // namespace

Reconstruction MakeSyntheticReconstruction(
    const SyntheticScene& scene, const std::vector<int>& camera_indices,
    const size_t track_length) {
  const size_t num_images = camera_indices.size();
  // A longer track would wrap around and list the same image twice.
  CHECK_LE(track_length, num_images);
  Reconstruction reconstruction;
  reconstruction.AddCamera(MakeSyntheticCamera(scene));
  for (const int c : camera_indices) {
    reconstruction.AddImage(MakeSyntheticImage(scene, c));
    // The image must already have been added before it is registered.
    reconstruction.RegisterImage(c + 1);
  }
  for (size_t k = 0; k < scene.points3D.size(); ++k) {
    Track track;
    // A track length of zero means every listed image observes the point.
    const size_t num_observers = track_length > 0 ? track_length : num_images;
    for (size_t j = 0; j < num_observers; ++j) {
      // Cyclic choice of observers. With list {0, 2, 3} and track length 2, point k = 1 takes
      // positions 1 and 2, which are cameras 2 and 3, so images 3 and 4.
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
    : num_extracted_images_(scene.pixels.size()) {
  // num_extracted_images_ counts every camera of the scene, even ones not listed.
  cameras_.emplace(kSyntheticCameraId, MakeSyntheticCamera(scene));
  const size_t num_points = scene.points3D.size();
  for (const int c : camera_indices) {
    images_.emplace(c + 1, MakeSyntheticImage(scene, c));
    // Each image is added to the graph with one 2D point per scene point.
    graph_.AddImage(c + 1, num_points);
  }

  std::vector<std::pair<int, int>> pairs = matched_pairs;
  // With no pairs given, every i < j pair in list order is matched. For example, {0, 2, 3} gives
  // (0,2), (0,3) and (2,3).
  if (pairs.empty()) {
    for (size_t i = 0; i < camera_indices.size(); ++i) {
      for (size_t j = i + 1; j < camera_indices.size(); ++j) {
        pairs.emplace_back(camera_indices[i], camera_indices[j]);
      }
    }
  }
  for (const auto& pair : pairs) {
    FeatureMatches matches;
    for (size_t k = 0; k < num_points; ++k) {
      const int point = static_cast<int>(k);
      // Feature k is matched to feature k. With no `sees`, every point is matched; otherwise both
      // cameras must see the point.
      if (!sees || (sees(pair.first, point) && sees(pair.second, point))) {
        matches.emplace_back(static_cast<point2D_t>(k),
                             static_cast<point2D_t>(k));
      }
    }
    graph_.AddCorrespondences(pair.first + 1, pair.second + 1, matches);
  }
  // Finalize runs after every correspondence has been added and before any counts are read from
  // the graph.
  graph_.Finalize();
  // The counters the mapping stage gives its loaded images.
  for (auto& entry : images_) {
    // Only images the graph still holds after Finalize get graph counts. Other images keep what
    // MakeSyntheticImage gave them.
    if (graph_.ExistsImage(entry.first)) {
      entry.second.SetNumObservations(
          graph_.ImageObservationCount(entry.first));
      entry.second.SetNumCorrespondences(
          graph_.ImageCorrespondenceCount(entry.first));
    }
  }
}

MappingInput SyntheticRun::Input() const {
  MappingInput input;
  // The input holds pointers into this object, so the run must outlive it. Copying is deleted so
  // these pointers cannot end up pointing into a copy.
  input.cameras = &cameras_;
  input.images = &images_;
  input.scene_graph = &graph_;
  input.num_extracted_images = num_extracted_images_;
  return input;
}

Reconstruction SyntheticRun::LoadReconstruction() const {
  Reconstruction reconstruction;
  // The loaded model and the attached graph both point at this run's graph, so the same lifetime
  // rule applies.
  reconstruction.Load(cameras_, images_, &graph_);
  reconstruction.AttachSceneGraph(&graph_);
  return reconstruction;
}

double RMSReprojectionError(const Reconstruction& reconstruction) {
  double sum = 0;
  size_t count = 0;
  for (const auto& [point3D_id, point3D] : reconstruction.Points3D()) {
    for (const TrackElement& el : point3D.Track().Elements()) {
      const Image& image = reconstruction.Image(el.image_id);
      // The error is computed per observation from the image's pose and its camera, then squared
      // into the sum.
      const double error = ComputeReprojectionError(
          image.Point2D(el.point2D_idx).XY(), point3D.XYZ(),
          ProjectionMatrixFromPose(image.Qvec(), image.Tvec()),
          reconstruction.Camera(image.CameraId()));
      sum += error * error;
      ++count;
    }
  }
  // With no observations the division is 0/0 and the result is NaN.
  return std::sqrt(sum / static_cast<double>(count));
}

void ExpectConsistentBookkeeping(const Reconstruction& reconstruction,
                                 const SceneGraph& graph) {
  size_t num_linked = 0;
  for (const auto& image_entry : reconstruction.Images()) {
    const image_t image_id = image_entry.first;
    const Image& image = image_entry.second;
    SCOPED_TRACE(::testing::Message() << "image " << image_id);
    const Camera& camera = reconstruction.Camera(image.CameraId());
    // A 6-level pyramid over the camera's size is rebuilt from triangulated correspondences, so
    // its score can be compared with the image's stored score.
    VisibilityPyramid pyramid(6, camera.Width(), camera.Height());
    point2D_t num_points3D = 0;
    point2D_t num_visible = 0;
    for (point2D_t idx = 0; idx < image.NumPoints2D(); ++idx) {
      const Point2D& point2D = image.Point2D(idx);
      // A 2D point linked to a 3D point requires its image to be registered and must appear in
      // that point's track.
      if (point2D.HasPoint3D()) {
        num_points3D += 1;
        EXPECT_TRUE(image.IsRegistered());
        const Track& track =
            reconstruction.Point3D(point2D.Point3DId()).Track();
        EXPECT_NE(std::find(track.Elements().begin(), track.Elements().end(),
                            TrackElement(image_id, idx)),
                  track.Elements().end());
      }
      // num_tri counts this point's correspondences whose other end is triangulated. The pyramid
      // gets one AddPoint per such correspondence, so a point with two of them is added twice.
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
      // A 2D point counts as visible when at least one of its correspondences is triangulated.
      num_visible += num_tri > 0;
    }
    num_linked += num_points3D;
    EXPECT_EQ(image.NumPoints3D(), num_points3D);
    EXPECT_EQ(image.NumVisiblePoints3D(), num_visible);
    EXPECT_EQ(image.Point3DVisibilityScore(), pyramid.Score());
  }

  // Each track element must point back to its 3D point. The summed track lengths must equal the
  // linked 2D points counted above, so no link lacks a track entry.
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

  // There is one pair statistic per graph pair. Its first value counts correspondences whose ends
  // share a 3D point; its second value must equal the graph's value for that pair.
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
      // HasPoint3D is checked first, so two untriangulated ends are not counted as sharing a
      // point.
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
