#include <gtest/gtest.h>

#include "base/reconstruction.h"
#include "base/run_state.h"

namespace zephal {
namespace {

// Registered images with the identity pose through a pinhole of focal length
// 100 and principal point (500, 500): a point on the optical axis projects to
// (500, 500). The keypoint positions are the images' 2D points. No scene
// graph is active.
class PointThinningTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetRunState();
    Camera camera;
    camera.SetCameraId(1);
    camera.ConfigureModel(0, 100.0, 1000, 1000);
    reconstruction_.AddCamera(camera);
  }

  void TearDown() override { ResetRunState(); }

  void AddImage(image_t image_id, const std::vector<Eigen::Vector2d>& xys) {
    Image image;
    image.SetImageId(image_id);
    image.SetCameraId(1);
    image.SetPoints2D(xys);
    reconstruction_.AddImage(image);
    reconstruction_.RegisterImage(image_id);
  }

  // A point on the optical axis observed by 2D point `idx` of each image.
  point3D_t AddPoint(point2D_t idx, image_t first_image_id,
                     image_t last_image_id) {
    Track track;
    for (image_t image_id = first_image_id; image_id <= last_image_id;
         ++image_id) {
      track.AddElement(image_id, idx);
    }
    return reconstruction_.AddPoint3D(Eigen::Vector3d(0, 0, 10), track);
  }

  point3D_t AddPoint(const std::vector<TrackElement>& elements) {
    Track track;
    track.SetElements(elements);
    return reconstruction_.AddPoint3D(Eigen::Vector3d(0, 0, 10), track);
  }

  std::unordered_set<point3D_t> Select(int max_points_per_image) {
    std::unordered_set<point3D_t> selected;
    EXPECT_TRUE(
        reconstruction_.SelectPointsPerImage(max_points_per_image, &selected));
    for (const auto& point3D : reconstruction_.Points3D()) {
      EXPECT_EQ(point3D.second.Selected(), selected.count(point3D.first))
          << point3D.first;
    }
    return selected;
  }

  Reconstruction reconstruction_;
};

typedef std::unordered_set<point3D_t> Ids;

TEST_F(PointThinningTest, GridPrefersPointsSeenByFewerImages) {
  // In images 1 and 2, P (seen by 3 images) and Q (seen by 2) share a cell;
  // in image 3, P shares its cell with T, seen by image 3 alone.
  const std::vector<Eigen::Vector2d> xys = {{510, 510}, {520, 520}};
  for (image_t image_id = 1; image_id <= 3; ++image_id) {
    AddImage(image_id, xys);
  }
  const point3D_t p = AddPoint(0, 1, 3);
  const point3D_t q = AddPoint(1, 1, 2);
  const point3D_t t = AddPoint(1, 3, 3);
  static_cast<void>(p);
  EXPECT_EQ(Select(0), Ids({q, t}));
}

TEST_F(PointThinningTest, ImageCountsAreCappedAtTenThenErrorThenIndexDecide) {
  // P seen by 12 images with error 1 and Q by 15 with error 2 share a cell in
  // every image: equal capped counts, so the smaller error wins. In images 13
  // to 15, a point seen by that image alone takes Q's cell.
  for (image_t image_id = 1; image_id <= 15; ++image_id) {
    AddImage(image_id, {{502, 500}, {501, 500}, {503, 500}});
  }
  const point3D_t q = AddPoint(0, 1, 15);
  const point3D_t p = AddPoint(1, 1, 12);
  Ids singles;
  for (image_t image_id = 13; image_id <= 15; ++image_id) {
    singles.insert(AddPoint(2, image_id, image_id));
  }
  Ids expected = singles;
  expected.insert(p);
  EXPECT_EQ(Select(0), expected);

  // With equal errors the lower 2D point index wins.
  reconstruction_.Point3D(p).SetSelected(0);
  for (image_t image_id = 1; image_id <= 15; ++image_id) {
    reconstruction_.Image(image_id).Point2D(0).SetXY(Eigen::Vector2d(501, 500));
  }
  expected = singles;
  expected.insert(q);
  EXPECT_EQ(Select(0), expected);
}

TEST_F(PointThinningTest, QuotaAddsUnselectedPointsByAscendingId) {
  // Five points in one cell; the one with the smallest error (2D point 3,
  // point id 2) wins the cell, the quota of 3 adds ids 1 and 3.
  AddImage(1, {{505, 500}, {504, 500}, {503, 500}, {501, 500}, {502, 500}});
  std::vector<point3D_t> ids;
  for (const point2D_t idx : {4, 3, 2, 1, 0}) {
    ids.push_back(AddPoint(idx, 1, 1));
  }
  ASSERT_EQ(ids, std::vector<point3D_t>({1, 2, 3, 4, 5}));
  EXPECT_EQ(Select(3), Ids({1, 2, 3}));
}

TEST_F(PointThinningTest, QuotaSkipsImagesAlreadyAtTheirLimit) {
  // Image 1's grid chooses A and B. Image 2 holds C, A and B in one cell
  // (B wins it); with a quota of 1 it stops at A, already selected, and adds
  // its unselected C no more than image 3, whose cell D wins.
  AddImage(1, {{50, 50}, {150, 50}});
  AddImage(2, {{70, 50}, {50, 50}, {60, 50}});
  AddImage(3, {{50, 50}, {60, 50}});
  const point3D_t a = AddPoint({{1, 0}, {2, 1}});
  const point3D_t b = AddPoint({{1, 1}, {2, 2}});
  const point3D_t c = AddPoint({{2, 0}, {3, 0}});
  const point3D_t d = AddPoint({{3, 1}});
  static_cast<void>(c);
  EXPECT_EQ(Select(1), Ids({a, b, d}));
}

TEST_F(PointThinningTest, CellsAreHundredPixelsWide) {
  // 99.9 and 100.0 fall into cells 0 and 1; in cell 1 the point closest to
  // its projection at (500, 500) wins.
  AddImage(1, {{99.9, 10}, {100.0, 10}, {150, 10}, {150, 99.9}});
  const point3D_t a = AddPoint(0, 1, 1);
  AddPoint(1, 1, 1);
  AddPoint(2, 1, 1);
  const point3D_t d = AddPoint(3, 1, 1);
  EXPECT_EQ(Select(0), Ids({a, d}));
}

TEST_F(PointThinningTest, KeypointPositionsComeFromTheImagesOwnPoints) {
  // The run's keypoint lists hold one entry per image that gave features, so
  // with photograph 2 skipped image 3's keypoints sit at list position 1, and
  // position 2 does not exist. The thinning must not look there.
  image_keypoints.resize(2);
  image_keypoints[0].push_back({900, 900, 1, 0});
  image_keypoints[1].push_back({900, 900, 1, 0});
  AddImage(1, {{510, 510}, {520, 520}});
  AddImage(3, {{510, 510}, {720, 720}});
  const point3D_t p = AddPoint({{1, 0}, {3, 0}});
  const point3D_t q = AddPoint({{1, 1}});
  const point3D_t r = AddPoint({{3, 1}});
  // Image 1: P and Q share a cell and Q, seen once, wins it; image 3: P and R
  // have cells of their own.
  EXPECT_EQ(Select(0), Ids({p, q, r}));
}

}  // namespace
}  // namespace zephal
