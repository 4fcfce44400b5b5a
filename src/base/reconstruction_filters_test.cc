/*
 * Exercises the filters of Reconstruction that drop observations, 3D points and registered images,
 * along with its summary statistics and Normalize, on tiny scenes whose geometry is set by hand.
 * The fixture owns one camera. AddImage registers an image at a chosen x centre with the identity
 * rotation. PlaceObservation writes a 2D point where that camera would project a 3D point, plus a
 * pixel offset. AddObservedPoint combines the two into a point whose reprojection error per
 * observation is known in advance. Where a later check needs the model as it was before filtering,
 * the filter runs on a copy.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "base/reconstruction.h"
#include "estimators/pose.h"
#include "estimators/triangulation.h"

namespace zephal {
namespace {

// Converts between the degree limits the angle filter takes and radians; the triangulation test
// searches for its exact limit through this same product.
constexpr double kDegToRad = 0.017453292519943295;

Track MakeTrack(std::vector<TrackElement> elements) {
  Track track;
  track.SetElements(std::move(elements));
  return track;
}

// Registered images looking down +z with the identity rotation, centred on
// the x axis, through a pinhole of focal length 100 with the principal point
// (100, 100). No scene graph is attached, so the filters judge geometry alone.
class ReconstructionFiltersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Camera camera;
    camera.SetCameraId(1);
    camera.ConfigureModel(0, 100.0, 200, 200);
    reconstruction_.AddCamera(camera);
  }

  // Adds a registered image centred at (center_x, 0, 0).
  void AddImage(image_t image_id, double center_x) {
    Image image;
    image.SetImageId(image_id);
    image.SetCameraId(1);
    // With the identity rotation the centre -R^T t equals -t, so this puts the centre at
    // (center_x, 0, 0).
    image.SetTvec(Eigen::Vector3d(-center_x, 0, 0));
    image.SetPoints2D(std::vector<Eigen::Vector2d>(4, Eigen::Vector2d::Zero()));
    reconstruction_.AddImage(image);
    reconstruction_.RegisterImage(image_id);
  }

  // Puts 2D point `idx` of the image `offset` pixels from the projection of
  // `xyz`.
  void PlaceObservation(image_t image_id, point2D_t idx,
                        const Eigen::Vector3d& xyz,
                        const Eigen::Vector2d& offset) {
    Image& image = reconstruction_.Image(image_id);
    const Eigen::Vector3d x_cam = xyz + image.Tvec();
    // Projects with focal length 100 and principal point (100, 100), then adds the offset, so the
    // observation's reprojection error is the offset's length: (3, 4) gives 5 pixels.
    image.Point2D(idx).SetXY(
        Eigen::Vector2d(100 + 100 * x_cam.x() / x_cam.z(),
                        100 + 100 * x_cam.y() / x_cam.z()) +
        offset);
  }

  // A point at `xyz` observed by 2D point `idx` of each given image, each
  // observation off by the given pixel error along x.
  point3D_t AddObservedPoint(const Eigen::Vector3d& xyz, point2D_t idx,
                             const std::vector<image_t>& image_ids,
                             const std::vector<double>& errors) {
    std::vector<TrackElement> elements;
    for (size_t i = 0; i < image_ids.size(); ++i) {
      // Offsets lie along x only, so each entry of `errors` is that observation's error in pixels;
      // `errors` must be at least as long as `image_ids`.
      PlaceObservation(image_ids[i], idx, xyz, Eigen::Vector2d(errors[i], 0));
      elements.emplace_back(image_ids[i], idx);
    }
    return reconstruction_.AddPoint3D(xyz, MakeTrack(elements));
  }

  Reconstruction reconstruction_;
};

TEST_F(ReconstructionFiltersTest, ReprojectionFilter) {
  for (image_t image_id = 1; image_id <= 3; ++image_id) {
    AddImage(image_id, image_id - 2.0);
  }
  const Eigen::Vector3d xyz(0, 0, 10);
  // Errors exactly at the limit (3 = 3-4-5 offsets) are kept.
  const point3D_t at_limit =
      reconstruction_.AddPoint3D(xyz, MakeTrack({{1, 0}, {2, 0}}));
  PlaceObservation(1, 0, xyz, Eigen::Vector2d(0, 0));
  // Offset (3, 4) is 5 pixels, equal to the limit used below, so this observation stays.
  PlaceObservation(2, 0, xyz, Eigen::Vector2d(3, 4));
  // Error 0 but a single observation; the point is still gone after filtering, as checked below.
  const point3D_t single = AddObservedPoint(xyz, 1, {1}, {0});
  const point3D_t one_bad = AddObservedPoint(xyz, 2, {1, 2, 3}, {1, 9, 2});
  // Errors 1, 9 and 9: dropping both bad ones would leave a single observation, and the whole
  // point is removed.
  const point3D_t two_bad = AddObservedPoint(xyz, 3, {1, 2, 3}, {1, 9, 9});

  EXPECT_EQ(reconstruction_.FilterPoints3DAboveReprojectionError(
                5.0, {at_limit, single, one_bad, two_bad, 999}),
            1 + 3);
  EXPECT_FALSE(reconstruction_.ExistsPoint3D(single));
  EXPECT_FALSE(reconstruction_.ExistsPoint3D(two_bad));
  EXPECT_FALSE(reconstruction_.Image(2).Point2D(3).HasPoint3D());
  ASSERT_TRUE(reconstruction_.ExistsPoint3D(at_limit));
  // A kept point's error becomes the mean over its observations: (0 + 5) / 2 = 2.5.
  EXPECT_DOUBLE_EQ(reconstruction_.Point3D(at_limit).Error(), 2.5);
  const Point3D& kept = reconstruction_.Point3D(one_bad);
  EXPECT_EQ(kept.Track().Elements(),
            std::vector<TrackElement>({{1, 2}, {3, 2}}));
  EXPECT_NEAR(kept.Error(), 1.5, 1e-9);
  EXPECT_FALSE(reconstruction_.Image(2).Point2D(2).HasPoint3D());
}

TEST_F(ReconstructionFiltersTest, DepthOfMachineEpsilonIsBehindTheCamera) {
  AddImage(1, 0.0);
  AddImage(2, 0.0);
  AddImage(3, 0.0);
  const double kEps = std::numeric_limits<double>::epsilon();
  // Depth exactly 2^-52 in image 1 only (image 3 is moved back a little).
  reconstruction_.Image(3).SetTvec(Eigen::Vector3d(0, 0, 1));
  // Images 2 and 3 get t = (0, 0, 1), so their centres sit at z = -1 and see the point at depth 1
  // + eps, while image 1 sees it at depth exactly eps.
  reconstruction_.Image(2).SetTvec(Eigen::Vector3d(0, 0, 1));
  const point3D_t point3D_id = reconstruction_.AddPoint3D(
      Eigen::Vector3d(0, 0, kEps), MakeTrack({{1, 0}, {2, 0}, {3, 0}}));
  PlaceObservation(2, 0, Eigen::Vector3d(0, 0, kEps), Eigen::Vector2d::Zero());
  PlaceObservation(3, 0, Eigen::Vector3d(0, 0, kEps), Eigen::Vector2d::Zero());

  // The copy keeps all three elements for the reprojection filter below, which runs on the
  // unfiltered model.
  Reconstruction copy = reconstruction_;
  // A positive depth of eps still counts as behind the camera, so image 1's observation is the one
  // removed.
  EXPECT_EQ(copy.FilterObservationsBehindCamera(), 1);
  EXPECT_EQ(copy.Point3D(point3D_id).Track().Length(), 2);

  EXPECT_EQ(
      reconstruction_.FilterPoints3DAboveReprojectionError(1.0, {point3D_id}),
      1);
  EXPECT_EQ(reconstruction_.Point3D(point3D_id).Track().Elements(),
            std::vector<TrackElement>({{2, 0}, {3, 0}}));
}

TEST_F(ReconstructionFiltersTest, TriangulationAngleFilter) {
  // Images 2 and 3 share the centre (1, 0, 0), so a point seen only by them has no angle between
  // its rays.
  AddImage(1, -1.0);
  AddImage(2, 1.0);
  AddImage(3, 1.0);
  const Eigen::Vector3d xyz(0, 0, 10);
  const double angle = TriangulationAngle(Eigen::Vector3d(-1, 0, 0),
                                          Eigen::Vector3d(1, 0, 0), xyz);
  // The largest limit in degrees that still reaches the angle in radians.
  double min_angle = angle / kDegToRad;
  // Dividing and multiplying back can round above the angle, so this steps down one double at a
  // time until the product is not above it.
  while (min_angle * kDegToRad > angle) {
    min_angle = std::nextafter(min_angle, 0.0);
  }
  // Steps up while the next double still converts to at most the angle, so min_angle ends as the
  // largest such double and its successor converts to more.
  while (std::nextafter(min_angle, 90.0) * kDegToRad <= angle) {
    min_angle = std::nextafter(min_angle, 90.0);
  }

  const point3D_t wide =
      reconstruction_.AddPoint3D(xyz, MakeTrack({{1, 0}, {2, 0}}));
  const point3D_t narrow =
      reconstruction_.AddPoint3D(xyz, MakeTrack({{2, 1}, {3, 1}, {3, 2}}));
  const point3D_t single = reconstruction_.AddPoint3D(xyz, MakeTrack({{1, 3}}));

  Reconstruction copy = reconstruction_;
  // One double above min_angle, wide's angle falls below the limit and wide is removed.
  EXPECT_EQ(copy.FilterPoints3DBelowTriangulationAngle(
                std::nextafter(min_angle, 90.0), {wide}),
            1);

  // These counts are points, not observations: narrow has three elements and single has one, yet 2
  // is expected.
  EXPECT_EQ(reconstruction_.FilterPoints3DBelowTriangulationAngle(
                min_angle, {wide, narrow, single}),
            2);
  EXPECT_TRUE(reconstruction_.ExistsPoint3D(wide));
  EXPECT_FALSE(reconstruction_.ExistsPoint3D(narrow));
  EXPECT_FALSE(reconstruction_.ExistsPoint3D(single));
  EXPECT_FALSE(reconstruction_.Image(3).Point2D(2).HasPoint3D());
}

TEST_F(ReconstructionFiltersTest, ImagesWithoutPointsInRegistrationOrder) {
  for (const image_t image_id : {5, 2, 7, 3}) {
    AddImage(image_id, 0.0);
  }
  reconstruction_.AddPoint3D(Eigen::Vector3d(0, 0, 1),
                             MakeTrack({{7, 0}, {7, 1}}));
  // Returned in registration order rather than id order, and only image 7 stays registered.
  EXPECT_EQ(reconstruction_.FilterImagesWithoutPoints(),
            std::vector<image_t>({5, 2, 3}));
  EXPECT_EQ(reconstruction_.RegImageIds(), std::vector<image_t>({7}));
}

TEST_F(ReconstructionFiltersTest, Statistics) {
  // With nothing registered and no points, each mean is 0 rather than a division by zero.
  EXPECT_EQ(reconstruction_.MeanObservationsPerRegImage(), 0.0);
  EXPECT_EQ(reconstruction_.MeanTrackLength(), 0.0);
  EXPECT_EQ(reconstruction_.MeanReprojectionError(), 0.0);
  AddImage(1, 0.0);
  AddImage(2, 0.0);
  // a has three observations (one in image 1, two in image 2) and the second point has one: 4
  // observations over 2 images give 2, and track lengths (3 + 1) / 2 give 2.
  const point3D_t a = reconstruction_.AddPoint3D(
      Eigen::Vector3d::Zero(), MakeTrack({{1, 0}, {2, 0}, {2, 1}}));
  reconstruction_.AddPoint3D(Eigen::Vector3d::Zero(), MakeTrack({{1, 1}}));
  // Only a gets an error, yet the expected mean is 2.0, so the other point's unset error does not
  // lower it.
  reconstruction_.Point3D(a).SetError(2.0);
  EXPECT_EQ(reconstruction_.CountObservations(), 4);
  EXPECT_EQ(reconstruction_.MeanObservationsPerRegImage(), 2.0);
  EXPECT_EQ(reconstruction_.MeanTrackLength(), 2.0);
  EXPECT_EQ(reconstruction_.MeanReprojectionError(), 2.0);
}

TEST_F(ReconstructionFiltersTest, NormalizeUsesPercentilesOfTheCentres) {
  const double kCentersX[] = {3, 0, 10, 1, 2};
  for (image_t image_id = 1; image_id <= 5; ++image_id) {
    AddImage(image_id, kCentersX[image_id - 1]);
  }
  // A rotated image keeps its rotation and moves its centre.
  Image& rotated = reconstruction_.Image(3);
  // Unit quaternion (w, x, y, z) for a rotation of 0.4 rad about the x axis.
  rotated.SetQvec(Eigen::Vector4d(std::cos(0.2), std::sin(0.2), 0, 0));
  // t = -R c with c = (10, 0, 0), so the rotated image's centre is still at x = 10.
  rotated.SetTvec(-RotationMatrixFromQuaternion(rotated.Qvec()) *
                  Eigen::Vector3d(10, 0, 0));
  const point3D_t point3D_id =
      reconstruction_.AddPoint3D(Eigen::Vector3d(2.5, 1, 0), Track());

  // Five centres: i0 = trunc(0.4) = 0 and i1 = trunc(3.6) = 3 of the sorted
  // x = 0, 1, 2, 3, 10: mean 1.5, extent 3, scale 6 / 3.
  reconstruction_.Normalize(6.0, 0.1, 0.9);
  // Each centre maps to 2 * (x - 1.5), so the outlier at 10 lands at 17.
  for (image_t image_id = 1; image_id <= 5; ++image_id) {
    EXPECT_TRUE(reconstruction_.Image(image_id).ProjectionCenter().isApprox(
        Eigen::Vector3d(2 * (kCentersX[image_id - 1] - 1.5), 0, 0), 1e-12))
        << image_id;
  }
  EXPECT_EQ(rotated.Qvec(),
            Eigen::Vector4d(std::cos(0.2), std::sin(0.2), 0, 0));
  EXPECT_TRUE(reconstruction_.Point3D(point3D_id)
                  .XYZ()
                  .isApprox(Eigen::Vector3d(2, 2, 0)));
}

TEST_F(ReconstructionFiltersTest, NormalizeSmallModels) {
  AddImage(1, 4.0);
  reconstruction_.Normalize(10.0, 0.1, 0.9);
  EXPECT_EQ(reconstruction_.Image(1).Tvec(), Eigen::Vector3d(-4, 0, 0));

  // Two coinciding centres: recentred with scale 1.
  AddImage(2, 4.0);
  // Both centres at x = 4 give extent 0, so only the shift by 4 applies and (5, 0, 0) goes to (1,
  // 0, 0).
  const point3D_t point3D_id =
      reconstruction_.AddPoint3D(Eigen::Vector3d(5, 0, 0), Track());
  reconstruction_.Normalize(10.0, 0.1, 0.9);
  EXPECT_TRUE(reconstruction_.Image(2).ProjectionCenter().isZero());
  EXPECT_EQ(reconstruction_.Point3D(point3D_id).XYZ(),
            Eigen::Vector3d(1, 0, 0));

  // Two or three centres use the full range whatever the percentiles.
  reconstruction_.Image(2).SetTvec(Eigen::Vector3d(-2, 0, 0));
  reconstruction_.Normalize(1.0, 0.5, 0.5);
  EXPECT_TRUE(reconstruction_.Image(1).ProjectionCenter().isApprox(
      Eigen::Vector3d(-0.5, 0, 0)));
  EXPECT_TRUE(reconstruction_.Image(2).ProjectionCenter().isApprox(
      Eigen::Vector3d(0.5, 0, 0)));
}

TEST_F(ReconstructionFiltersTest, NormalizeChecksItsArguments) {
  struct Case {
    double extent;
    double p0;
    double p1;
    const char* condition;
  };
  const Case kCases[] = {
      {0.0, 0.1, 0.9, "extent > 0"}, {1.0, -0.1, 0.9, "p0 >= 0"},
      {1.0, 1.1, 0.9, "p0 <= 1"},    {1.0, 0.1, -0.9, "p1 >= 0"},
      {1.0, 0.1, 1.9, "p1 <= 1"},    {1.0, 0.9, 0.1, "p0 <= p1"},
  };
  for (const Case& c : kCases) {
    // Each case breaks one argument rule, and the death message must contain that rule's text.
    EXPECT_DEATH(reconstruction_.Normalize(c.extent, c.p0, c.p1), c.condition);
  }
}

}  // namespace
}  // namespace zephal
