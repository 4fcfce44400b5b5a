/*
 * Times edits of a large reconstruction: adding a 3D point, adding and deleting an observation,
 * deleting a point, and merging two points. A single model of 200 images and 100000 three-view
 * points is built on first use and shared by both benchmarks, so its construction stays outside
 * the timed loops. The scene graph also holds the correspondences of 1000 spare tracks on 2D
 * points 1500 and up. The loops edit only those spare tracks, so they never touch the model's own
 * points, and each iteration ends by deleting the point it made.
 */
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

#include "base/reconstruction.h"
#include "base/scene_graph.h"

namespace zephal {
namespace {

constexpr image_t kNumImages = 200;
constexpr size_t kNumPoints3D = 100000;
constexpr point2D_t kNumPoints2D = 2000;
// 2D points from this index on are left free for the edits under test.
constexpr point2D_t kFirstSparePoint2D = 1500;
constexpr size_t kNumSpareTracks = 1000;
// The three shifts differ modulo 200, so a track's three observations always fall in three
// different images.
constexpr image_t kImageShifts[3] = {0, 7, 31};

// Observation `role` (0, 1, 2) of track k: the images of a track are spread
// around the image ring and every (image, 2D point) is used once.
TrackElement ModelObservation(size_t k, int role) {
  // k/200 runs from 0 to 499, so role r uses 2D points r*500 to r*500+499, all below 1500. For
  // example, k = 205 and role 1 give image (205+7)%200+1 = 13 and point 501.
  return TrackElement(
      static_cast<image_t>((k + kImageShifts[role]) % kNumImages) + 1,
      static_cast<point2D_t>(role * 500 + k / kNumImages));
}

TrackElement SpareObservation(size_t j, int role) {
  // j/200 runs from 0 to 4, so roles use points 1500–1504, 1600–1604 and 1700–1704. For example, j
  // = 450 and role 2 give image 82 and point 1702.
  return TrackElement(
      static_cast<image_t>((j + kImageShifts[role]) % kNumImages) + 1,
      static_cast<point2D_t>(kFirstSparePoint2D + role * 100 + j / kNumImages));
}

// A model of 200 registered images and 100000 three-view points, attached to
// the scene graph of their correspondences (plus those of the spare tracks).
struct Model {
  Model() {
    std::map<camera_t, Camera> cameras;
    std::unordered_map<image_t, Image> images;
    Camera camera;
    camera.SetCameraId(1);
    camera.ConfigureModel(0, 1000.0, 2000, 1500);
    cameras.emplace(1, camera);
    for (image_t image_id = 1; image_id <= kNumImages; ++image_id) {
      Image image;
      image.SetImageId(image_id);
      image.SetCameraId(1);
      std::vector<Eigen::Vector2d> xys;
      for (point2D_t idx = 0; idx < kNumPoints2D; ++idx) {
        xys.emplace_back(idx % 2000, (idx * 7) % 1500);
      }
      image.SetPoints2D(xys);
      images.emplace(image_id, image);
      graph.AddImage(image_id, kNumPoints2D);
    }
    // Each of a track's three image pairs gets its own correspondence, so the graph links all
    // three observations.
    const auto connect = [&](const TrackElement(&els)[3]) {
      for (int a = 0; a < 3; ++a) {
        for (int b = a + 1; b < 3; ++b) {
          graph.AddCorrespondences(
              els[a].image_id, els[b].image_id,
              {FeatureMatch(els[a].point2D_idx, els[b].point2D_idx)});
        }
      }
    };
    for (size_t k = 0; k < kNumPoints3D; ++k) {
      connect({ModelObservation(k, 0), ModelObservation(k, 1),
               ModelObservation(k, 2)});
    }
    for (size_t j = 0; j < kNumSpareTracks; ++j) {
      connect({SpareObservation(j, 0), SpareObservation(j, 1),
               SpareObservation(j, 2)});
    }
    // Finalize runs after every correspondence, spare ones included, because the graph is not
    // changed again once the reconstruction loads it.
    graph.Finalize();

    reconstruction.Load(cameras, images, &graph);
    reconstruction.AttachSceneGraph(&graph);
    for (image_t image_id = 1; image_id <= kNumImages; ++image_id) {
      reconstruction.RegisterImage(image_id);
    }
    for (size_t k = 0; k < kNumPoints3D; ++k) {
      Track track;
      for (int role = 0; role < 3; ++role) {
        track.AddElement(ModelObservation(k, role));
      }
      reconstruction.AddPoint3D(Eigen::Vector3d(0, 0, 1), track);
    }
  }

  SceneGraph graph;
  Reconstruction reconstruction;
};

Model& SharedModel() {
  static Model* model = new Model();
  return *model;
}

void BM_AddObserveDeletePoint3D(benchmark::State& state) {
  Reconstruction& reconstruction = SharedModel().reconstruction;
  size_t j = 0;
  for (auto _ : state) {
    Track track;
    track.AddElement(SpareObservation(j, 0));
    track.AddElement(SpareObservation(j, 1));
    const point3D_t point3D_id =
        reconstruction.AddPoint3D(Eigen::Vector3d(0, 0, 1), track);
    reconstruction.AddObservation(point3D_id, SpareObservation(j, 2));
    reconstruction.DeleteObservation(SpareObservation(j, 2).image_id,
                                     SpareObservation(j, 2).point2D_idx);
    reconstruction.DeletePoint3D(point3D_id);
    // j wraps at 1000, so a spare track is reused after 1000 iterations, once its earlier point
    // has been deleted.
    j = (j + 1) % kNumSpareTracks;
  }
  // Each iteration counts four edits: the add, the observation, its deletion and the point's
  // deletion.
  state.SetItemsProcessed(state.iterations() * 4);
}
BENCHMARK(BM_AddObserveDeletePoint3D);

void BM_MergePoints3D(benchmark::State& state) {
  Reconstruction& reconstruction = SharedModel().reconstruction;
  size_t j = 0;
  for (auto _ : state) {
    Track track1;
    track1.AddElement(SpareObservation(j, 0));
    track1.AddElement(SpareObservation(j, 1));
    Track track2;
    // The second point holds only the third observation, and merging joins it to the two-view
    // point.
    track2.AddElement(SpareObservation(j, 2));
    const point3D_t point3D_id1 =
        reconstruction.AddPoint3D(Eigen::Vector3d(0, 0, 1), track1);
    const point3D_t point3D_id2 =
        reconstruction.AddPoint3D(Eigen::Vector3d(0, 0, 2), track2);
    reconstruction.DeletePoint3D(
        reconstruction.MergePoints3D(point3D_id1, point3D_id2));
    j = (j + 1) % kNumSpareTracks;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MergePoints3D);

}  // namespace
}  // namespace zephal
