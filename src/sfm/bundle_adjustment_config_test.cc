/*
 * Tests BundleAdjustmentConfig in three ways: a round trip through the setters and getters, the
 * residual count on a small synthetic reconstruction, and death tests. In the death tests each
 * broken invariant must abort with its CHECK message.
 */
#include "sfm/bundle_adjustment_config.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <vector>

#include "testing/synthetic_reconstruction.h"
#include "testing/synthetic_scene.h"

namespace zephal {
namespace {

TEST(BundleAdjustmentConfig, SettersKeepPosesAndPointsConsistent) {
  BundleAdjustmentConfig config;
  config.AddImage(1);
  config.AddImage(2);
  config.SetConstantPose(1);
  // The indices are given unsorted; the getter below must return them in this same order.
  config.SetConstantTvec(2, {2, 0});
  // The first list stays.
  config.SetConstantTvec(2, {1});
  EXPECT_EQ(config.ConstantTvec(2), (std::vector<int>{2, 0}));
  // Image 1 holds its whole pose and so has no translation list.
  EXPECT_THROW(config.ConstantTvec(1), std::out_of_range);
  config.AddVariablePoint(7);
  config.AddConstantPoint(8);
  config.SetConstantCamera(3);
  EXPECT_TRUE(config.HasConstantPose(1));
  EXPECT_TRUE(config.HasConstantTvec(2));
  EXPECT_TRUE(config.HasPoint(7) && config.HasPoint(8));
  // One variable and one constant point.
  EXPECT_EQ(config.NumPoints(), 2u);
  EXPECT_TRUE(config.IsConstantCamera(3));

  // Removing an image drops its pose settings with it.
  config.RemoveImage(2);
  EXPECT_FALSE(config.HasConstantTvec(2));
  // Each of the calls below undoes a setting made above, which is why the sum of counts checked
  // next is zero.
  config.SetVariablePose(1);
  config.SetVariableCamera(3);
  config.RemoveVariablePoint(7);
  EXPECT_EQ(config.NumConstantPoses() + config.NumConstantCameras() +
                config.NumVariablePoints(),
            0u);
  // A point no longer variable may become constant.
  config.AddConstantPoint(7);
  // Point 8 was already constant; point 7 joins it.
  EXPECT_EQ(config.NumConstantPoints(), 2u);
}

TEST(BundleAdjustmentConfig, ResidualsCountConfigImagesAndOutsideObservations) {
  testing::SyntheticSceneOptions options;
  options.num_cameras = 4;
  options.num_points = 10;
  const testing::SyntheticScene scene = testing::MakeSyntheticScene(options);
  const Reconstruction reconstruction =
      testing::MakeSyntheticReconstruction(scene, {0, 1, 2, 3});
  BundleAdjustmentConfig config;
  config.AddImage(1);
  config.AddImage(2);
  // Point 1 adds its observations in images 3 and 4.
  config.AddVariablePoint(1);
  // Images 1 and 2 each see all 10 points, giving 20 observations; point 1 adds its 2 observations
  // in images 3 and 4. At two residuals each, that is 44.
  EXPECT_EQ(config.NumResiduals(reconstruction), 2u * (2 * 10 + 2));
}

TEST(BundleAdjustmentConfigDeathTest, BrokenInvariantsAreFatal) {
  struct Case {
    std::function<void(BundleAdjustmentConfig*)> act;
    const char* message;
  };
  // The messages are regular expressions, so their parentheses are escaped.
  const Case kCases[] = {
      {[](BundleAdjustmentConfig* c) { c->SetConstantPose(9); },
       "Check failed: HasImage\\(image_id\\)"},
      {[](BundleAdjustmentConfig* c) { c->SetConstantPose(2); },
       "Check failed: !HasConstantTvec\\(image_id\\)"},
      {[](BundleAdjustmentConfig* c) { c->SetConstantTvec(1, {0}); },
       "Check failed: !HasConstantPose\\(image_id\\)"},
      {[](BundleAdjustmentConfig* c) { c->SetConstantTvec(9, {0}); },
       "Check failed: HasImage\\(image_id\\)"},
      {[](BundleAdjustmentConfig* c) { c->SetConstantTvec(3, {}); },
       "Check failed: idxs.size\\(\\) > 0"},
      {[](BundleAdjustmentConfig* c) {
         // Four indices fail the size check before any duplicate is looked for.
         c->SetConstantTvec(3, {0, 1, 2, 0});
       },
       "Check failed: idxs.size\\(\\) <= 3"},
      {[](BundleAdjustmentConfig* c) {
         // Three indices pass the size checks and die on the repeated 0.
         c->SetConstantTvec(3, {0, 1, 0});
       },
       "Check failed: !VectorContainsDuplicateValues\\(idxs\\) Tvec indices "
       "must not contain duplicates"},
      {[](BundleAdjustmentConfig* c) { c->SetConstantTvec(3, {3}); },
       "Tvec indices name x, y or z"},
      {[](BundleAdjustmentConfig* c) { c->AddVariablePoint(8); },
       "Check failed: !HasConstantPoint\\(point3D_id\\)"},
      {[](BundleAdjustmentConfig* c) { c->AddConstantPoint(7); },
       "Check failed: !HasVariablePoint\\(point3D_id\\)"},
  };
  for (const Case& test_case : kCases) {
    BundleAdjustmentConfig config;
    for (const image_t image_id : {1, 2, 3}) {
      config.AddImage(image_id);
    }
    // Every case starts from this same state: image 1 with a constant pose, image 2 with a
    // translation list, image 3 free, point 7 variable and point 8 constant. Each case breaks one
    // invariant against it.
    config.SetConstantPose(1);
    config.SetConstantTvec(2, {1});
    config.AddVariablePoint(7);
    config.AddConstantPoint(8);
    EXPECT_DEATH(test_case.act(&config), test_case.message);
  }
}

}  // namespace
}  // namespace zephal
