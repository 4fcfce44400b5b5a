/*
 * Checks MakeSyntheticReconstruction's tracks over the cameras {0, 2, 3}. With no track length
 * each point is seen by all three listed images; with length 2 each point is seen by two of them,
 * chosen cyclically.
 */
#include "testing/synthetic_reconstruction.h"

#include <gtest/gtest.h>

#include "base/reconstruction.h"
#include "testing/synthetic_scene.h"

namespace zephal {
namespace testing {
namespace {

TEST(SyntheticReconstruction, TrackLengthLimitsObserversCyclically) {
  SyntheticSceneOptions options;
  options.num_cameras = 4;
  options.num_points = 6;
  const SyntheticScene scene = MakeSyntheticScene(options);
  const Reconstruction full = MakeSyntheticReconstruction(scene, {0, 2, 3});
  EXPECT_EQ(full.Point3D(1).Track().Length(), 3u);

  const Reconstruction sparse =
      MakeSyntheticReconstruction(scene, {0, 2, 3}, 2);
  ASSERT_EQ(sparse.NumPoints3D(), 6u);
  // Point k (id k + 1) is seen by listed images k and k + 1 (mod 3).
  const Track& track = sparse.Point3D(3).Track();
  ASSERT_EQ(track.Length(), 2u);
  // Point id 3 is point k = 2. It takes positions 2 and 0, which are cameras 3 and 0, so images 4
  // and 1.
  EXPECT_EQ(track.Elements()[0].image_id, 4u);
  EXPECT_EQ(track.Elements()[1].image_id, 1u);
  // Position 0 observes point k when k mod 3 is 0 or 2. Among the six points that is k = 0, 2, 3
  // and 5, which gives four.
  EXPECT_EQ(sparse.Image(1).NumPoints3D(), 4u);
}

}  // namespace
}  // namespace testing
}  // namespace zephal
