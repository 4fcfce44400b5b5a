/*
 * Tests Image: the defaults of a new image, setting 2D points from positions or from copied
 * records, counting of links, and quantities derived from the pose. Through the PreparedImage
 * fixture, which ties a three-point image to camera 4 and prepares its pyramid, it also tests the
 * pyramid size and the counting of triangulated correspondences. Death tests cover the checked
 * preconditions, and the last test checks a new Point3D's defaults.
 */
#include "base/image.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "base/camera.h"
#include "base/camera_models.h"
#include "base/point3d.h"

namespace zephal {
namespace {

// Point i sits at (10·i, 5·i), so point 2 is at (20, 10).
Image ImageWithPoints(int num_points) {
  Image image;
  std::vector<Eigen::Vector2d> points;
  for (int i = 0; i < num_points; ++i) {
    points.emplace_back(10.0 * i, 5.0 * i);
  }
  image.SetPoints2D(points);
  return image;
}

TEST(Image, NewImageHasNoCameraIdentityPoseAndNaNPriors) {
  const Image image;
  EXPECT_EQ(image.ImageId(), kInvalidImageId);
  EXPECT_FALSE(image.HasCamera());
  EXPECT_FALSE(image.IsRegistered());
  EXPECT_EQ(image.Qvec(), Eigen::Vector4d(1, 0, 0, 0));
  EXPECT_EQ(image.Tvec(), Eigen::Vector3d::Zero());
  EXPECT_TRUE(image.QvecPrior().array().isNaN().all());
  EXPECT_TRUE(image.TvecPrior().array().isNaN().all());
  EXPECT_EQ(image.NumPoints2D(), 0);
  EXPECT_EQ(image.Point3DVisibilityPyramid().NumLevels(), 0);
  EXPECT_EQ(image.Point3DVisibilityScore(), 0);
}

TEST(Image, SetPoints2DFromPositionsOrRecords) {
  const Image image = ImageWithPoints(3);
  EXPECT_EQ(image.NumPoints2D(), 3);
  EXPECT_EQ(image.Point2D(2).XY(), Eigen::Vector2d(20, 10));
  EXPECT_FALSE(image.Point2D(2).HasPoint3D());
  EXPECT_EQ(image.NumTriCorrespondences(), std::vector<point2D_t>(3, 0));
  // Three points have indices 0 to 2, so index 3 throws.
  EXPECT_THROW(image.Point2D(3), std::out_of_range);

  Point2D linked;
  linked.SetPoint3DId(7);
  Image copied;
  copied.SetPoints2D(std::vector<Point2D>{linked, Point2D()});
  EXPECT_EQ(copied.Point2D(0).Point3DId(), 7);
  // The copied record links to 7, yet NumPoints3D stays 0 because records are copied without
  // recounting.
  EXPECT_EQ(copied.NumPoints3D(), 0);
  EXPECT_EQ(copied.NumTriCorrespondences().size(), 2);
}

TEST(Image, LinkAndUnlinkCountPointsOnce) {
  Image image = ImageWithPoints(3);
  image.LinkPoint2DToPoint3D(0, 10);
  // Relinking point 0 replaces its id without counting it a second time.
  image.LinkPoint2DToPoint3D(0, 11);
  EXPECT_EQ(image.NumPoints3D(), 1);
  EXPECT_EQ(image.Point2D(0).Point3DId(), 11);
  EXPECT_TRUE(image.ObservesPoint3D(11));
  EXPECT_FALSE(image.ObservesPoint3D(10));

  image.LinkPoint2DToPoint3D(2, 12);
  EXPECT_EQ(image.NumPoints3D(), 2);
  image.UnlinkPoint2D(1);  // Observes nothing: no change.
  EXPECT_EQ(image.NumPoints3D(), 2);
  image.UnlinkPoint2D(0);
  EXPECT_EQ(image.NumPoints3D(), 1);
  EXPECT_FALSE(image.Point2D(0).HasPoint3D());

  // The out-of-range calls throw before touching the count, which stays 1.
  EXPECT_THROW(image.LinkPoint2DToPoint3D(3, 1), std::out_of_range);
  EXPECT_THROW(image.UnlinkPoint2D(3), std::out_of_range);
  EXPECT_EQ(image.NumPoints3D(), 1);
}

TEST(Image, ProjectionCenterAndViewingDirection) {
  Image image;
  image.SetTvec(Eigen::Vector3d(1, 2, 3));
  // With the identity rotation the centre is -t = (-1, -2, -3), and the camera looks along the
  // world z axis.
  EXPECT_TRUE(image.ProjectionCenter().isApprox(Eigen::Vector3d(-1, -2, -3)));
  EXPECT_TRUE(image.ViewingDirection().isApprox(Eigen::Vector3d(0, 0, 1)));

  // A quarter turn about x maps the world's y axis onto the camera's z axis.
  image.SetQvec(Eigen::Vector4d(2, 2, 0, 0));
  // (2, 2, 0, 0) is not of unit length; the expected results match the quarter turn of its
  // normalised form.
  EXPECT_TRUE(image.ViewingDirection().isApprox(Eigen::Vector3d(0, 1, 0)));
  const Eigen::Vector3d center = image.ProjectionCenter();
  // The centre maps to the camera origin: R·C + t = 0.
  EXPECT_TRUE((image.RotationMatrix() * center + image.Tvec()).isZero(1e-12));
  // The last column of [R^T | -R^T·t] is the projection centre.
  EXPECT_TRUE(image.InverseProjectionMatrix().col(3).isApprox(center, 1e-12));

  image.NormalizeRotation();
  EXPECT_NEAR(image.Qvec().norm(), 1, 1e-15);
  image.SetQvec(Eigen::Vector4d::Zero());
  image.NormalizeRotation();
  // A zero quaternion normalises to the identity.
  EXPECT_EQ(image.Qvec(), Eigen::Vector4d(1, 0, 0, 0));
}

class PreparedImage : public ::testing::Test {
 protected:
  void SetUp() override {
    camera_.SetCameraId(4);
    // The pyramid test below expects width 1000 and height 500 from this configuration.
    camera_.ConfigureModel(SimplePinholeCameraModel::kModelId, 800, 1000, 500);
    image_ = ImageWithPoints(3);
    // The image takes the camera's id 4, which PrepareWithCamera checks.
    image_.SetCameraId(4);
    image_.PrepareWithCamera(camera_);
  }
  Camera camera_;
  Image image_;
};

TEST_F(PreparedImage, PyramidSpansTheCamerasImage) {
  const VisibilityPyramid& pyramid = image_.Point3DVisibilityPyramid();
  EXPECT_EQ(pyramid.NumLevels(), 6);
  EXPECT_EQ(pyramid.Width(), 1000);
  EXPECT_EQ(pyramid.Height(), 500);
  image_.ReleaseVisibilityPyramid();
  EXPECT_EQ(image_.Point3DVisibilityPyramid().NumLevels(), 0);
}

TEST_F(PreparedImage, TriangulatedCorrespondencesCountEventsAndPoints) {
  image_.AddTriangulatedCorrespondence(1);
  image_.AddTriangulatedCorrespondence(1);
  // Two additions to point 1 give it count 2 but add only one visible point.
  EXPECT_EQ(image_.NumTriCorrespondences()[1], 2);
  EXPECT_EQ(image_.NumVisiblePoints3D(), 1);
  const uint64_t one_point_score = image_.Point3DVisibilityScore();
  EXPECT_GT(one_point_score, 0);

  image_.AddTriangulatedCorrespondence(2);
  EXPECT_EQ(image_.NumVisiblePoints3D(), 2);

  image_.RemoveTriangulatedCorrespondence(1);
  EXPECT_EQ(image_.NumTriCorrespondences()[1], 1);
  // Removing one of point 1's two additions keeps it visible.
  EXPECT_EQ(image_.NumVisiblePoints3D(), 2);
  image_.RemoveTriangulatedCorrespondence(2);
  EXPECT_EQ(image_.NumVisiblePoints3D(), 1);
  // Point 1 was added twice, so one addition still holds its cell.
  EXPECT_EQ(image_.Point3DVisibilityScore(), one_point_score);
  image_.RemoveTriangulatedCorrespondence(1);
  EXPECT_EQ(image_.NumVisiblePoints3D(), 0);
  // Once the last addition is removed, the score falls back to 0.
  EXPECT_EQ(image_.Point3DVisibilityScore(), 0);

  EXPECT_THROW(image_.AddTriangulatedCorrespondence(3), std::out_of_range);
  EXPECT_THROW(image_.RemoveTriangulatedCorrespondence(3), std::out_of_range);
  // The throwing calls left the pyramid untouched.
  EXPECT_EQ(image_.Point3DVisibilityScore(), 0);
}

using PreparedImageDeathTest = PreparedImage;

TEST_F(PreparedImageDeathTest, PreconditionsAreChecked) {
  // Point 0 never had an addition, so its count is 0 and the check stops the unsigned count from
  // wrapping.
  EXPECT_DEATH(image_.RemoveTriangulatedCorrespondence(0), "count > 0");
  Camera other = camera_;
  other.SetCameraId(5);
  EXPECT_DEATH(image_.PrepareWithCamera(other),
               "camera_id_ == camera.CameraId\\(\\)");
}

TEST(ImageDeathTest, PreconditionsAreChecked) {
  Image image = ImageWithPoints(2);
  EXPECT_DEATH(image.SetCameraId(kInvalidCameraId),
               "camera_id != kInvalidCameraId");
  // ImageWithPoints has already set the points, so a second SetPoints2D fails its check.
  EXPECT_DEATH(image.SetPoints2D(std::vector<Eigen::Vector2d>(1)),
               "Check failed: points2D_.empty\\(\\) ");
  EXPECT_DEATH(image.LinkPoint2DToPoint3D(0, kInvalidPoint3DId),
               "point3D_id != kInvalidPoint3DId");
}

TEST(Point3D, NewPointHasNoErrorAndAnEmptyTrack) {
  Point3D point;
  EXPECT_EQ(point.Selected(), 0);
  EXPECT_EQ(point.XYZ(), Eigen::Vector3d::Zero());
  EXPECT_EQ(point.Colour(), Eigen::Vector3ub::Zero());
  EXPECT_FALSE(point.HasError());
  EXPECT_EQ(point.Track().Length(), 0);
  point.SetError(0.5);
  EXPECT_TRUE(point.HasError());
}

}  // namespace
}  // namespace zephal
