/*
 * Drives the step functions through the phase orders a run goes through and compares whole step
 * lists as text through Describe. The phase tests carry one list from call to call, so each case's
 * expectation depends on the calls before it. AdjustedSteps gives the two-step list of a finished
 * AT run that the dense tests start from. Other tests cover cancel and failure marking by level,
 * the dense-run check, reading the number from a reconstruction text, and values outside the text
 * tables.
 */
#include "gui/core/step_items.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace zephal {
namespace {

// "text | tooltip | values" of every step, for whole-list comparisons.
std::vector<std::string> Describe(const std::vector<StepItem>& steps) {
  // Each value is followed by a space, so every expected string ends in one.
  std::vector<std::string> lines;
  for (const StepItem& step : steps) {
    std::string values;
    for (const int value : step.values) values += std::to_string(value) + " ";
    lines.push_back(step.text.toStdString() + " | " +
                    step.tooltip.toStdString() + " | " + values);
  }
  return lines;
}

TEST(UpdateSfmSteps, PhasesOfAnAtRun) {
  SfmStepSettings settings;
  settings.pairing = 1;
  settings.window = 3;
  settings.camera_model = 1;
  settings.distortion = 1;
  struct Case {
    int phase;
    int count;
    int status;
    std::vector<std::string> steps;
  };
  // Window index 3 gives 3 + 3 = 6 images, and pairing 1 gives the second mode text.
  const std::string kFeatureTip = "配对模式：序列 序列模式图片数:6";
  // fast 0 and the unset switches give the first text, camera model 1 is r3 from the table, and
  // distortion 1 gives the second text.
  const std::string kAdjustTip =
      "快速模式:是 相机模型:r3 调整焦距:是 调整主点:是 调整畸变:否";
  // Values traced: "3 1 3 0 0 0 0" is running, pairing 1, window index 3. The adjustment "3 0 1 0
  // 0 0 1" is running, fast 0, model 1, count 0, focal and principal point 0, distortion 1. Phase
  // 3 then writes status 0 and count 2 into positions 0 and 3.
  const Case kCases[] = {
      {0, 0, 0, {"1特征点 生成中 | " + kFeatureTip + " | 3 1 3 0 0 0 0 "}},
      {2,
       0,
       0,
       {"1特征点 成功 | " + kFeatureTip + " | 0 1 3 0 0 0 0 ",
        "2光束平差 生成中 模型数:0 | " + kAdjustTip + " | 3 0 1 0 0 0 1 "}},
      {3,
       2,
       0,
       {"1特征点 成功 | " + kFeatureTip + " | 0 1 3 0 0 0 0 ",
        "2光束平差 成功 模型数:2 | " + kAdjustTip + " | 0 0 1 2 0 0 1 "}},
  };
  // One list is carried through all three phases.
  std::vector<StepItem> steps;
  for (const Case& c : kCases) {
    UpdateSfmSteps(settings, c.phase, c.count, c.status, &steps);
    EXPECT_EQ(Describe(steps), c.steps) << "phase " << c.phase;
  }
}

TEST(UpdateSfmSteps, AdjustmentOnlyRunsAndEarlyEnds) {
  SfmStepSettings adjust_only;
  adjust_only.stage = 1;
  adjust_only.fast = 1;
  std::vector<StepItem> steps;
  // Stage 1 skips the features step, so the adjustment is the first and only step.
  UpdateSfmSteps(adjust_only, 0, 0, 0, &steps);
  ASSERT_EQ(steps.size(), 1u);
  EXPECT_EQ(steps[0].text, QString::fromUtf8("2光束平差 生成中 模型数:0"));
  EXPECT_EQ(steps[0].tooltip,
            QString::fromUtf8("快速模式:否 相机模型:r2 调整焦距:是 调整主点:是 "
                              "调整畸变:是"));

  // A run that ends before its features are done ends its running first
  // step with the final status and appends the adjustment with it.
  struct Case {
    int status;
    const char* features;
    const char* adjustment;
  };
  const Case kCases[] = {
      {kStepFailed, "1特征点 失败", "2光束平差 失败 模型数:0"},
      {kStepCancelled, "1特征点 用户取消", "2光束平差 用户取消 模型数:0"},
  };
  for (const Case& c : kCases) {
    steps.clear();
    // Default settings start a features run, so phase 3 finds only one step.
    UpdateSfmSteps(SfmStepSettings(), 0, 0, 0, &steps);
    UpdateSfmSteps(SfmStepSettings(), 3, 0, c.status, &steps);
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps[0].text, QString::fromUtf8(c.features));
    EXPECT_EQ(steps[0].values[kStatusValue], c.status);
    EXPECT_EQ(steps[1].text, QString::fromUtf8(c.adjustment));
    EXPECT_EQ(steps[1].values[kStatusValue], c.status);
  }
}

TEST(UpdateSfmSteps, CancelMarksTheLastStepByItsLevel) {
  std::vector<StepItem> steps;
  UpdateSfmSteps(SfmStepSettings(), 0, 0, 0, &steps);
  UpdateSfmSteps(SfmStepSettings(), 4, 0, 0, &steps);
  ASSERT_EQ(steps.size(), 1u);
  EXPECT_EQ(steps[0].text, QString::fromUtf8("1特征点 用户取消"));
  EXPECT_EQ(steps[0].values[kStatusValue], kStepCancelled);

  // Phase 2 sets the first step back to done over its cancel and appends the adjustment; the
  // cancel after it ignores the count 5.
  UpdateSfmSteps(SfmStepSettings(), 2, 0, 0, &steps);
  UpdateSfmSteps(SfmStepSettings(), 4, 5, 0, &steps);
  EXPECT_EQ(steps[1].text, QString::fromUtf8("2光束平差 用户取消 模型数:0"));

  // Nothing to mark: no step appears.
  std::vector<StepItem> none;
  UpdateSfmSteps(SfmStepSettings(), 4, 0, 0, &none);
  UpdateMvsSteps(MvsStepSettings(), 4, 0, 0, &none);
  EXPECT_TRUE(none.empty());
}

// Features done, then an adjustment done with one model.
std::vector<StepItem> AdjustedSteps() {
  std::vector<StepItem> steps;
  UpdateSfmSteps(SfmStepSettings(), 0, 0, 0, &steps);
  UpdateSfmSteps(SfmStepSettings(), 2, 0, 0, &steps);
  UpdateSfmSteps(SfmStepSettings(), 3, 1, kStepDone, &steps);
  return steps;
}

TEST(UpdateMvsSteps, PhasesOfADenseRun) {
  MvsStepSettings settings;
  settings.format = 1;
  struct Case {
    int phase;
    int a;
    int b;
    std::vector<std::string> dense_steps;
  };
  // Phase 0 of a point cloud run ignores a = 4 and b = 5 and stores only the status; phase 3 takes
  // b as the status and ignores a = 9. The mesh tooltip keeps the full-width colon from phase 2
  // because phase 3 leaves it.
  const Case kCases[] = {
      {0, 4, 5, {"3密集点云 生成中 |  | 3 0 0 0 0 0 0 "}},
      {2,
       0,
       0,
       {"3密集点云 成功 |  | 0 0 0 0 0 0 0 ",
        "4网格和纹理 生成中 | 输出格式：ply | 3 1 0 0 0 0 0 "}},
      {3,
       9,
       kStepDone,
       {"3密集点云 成功 |  | 0 0 0 0 0 0 0 ",
        "4网格和纹理 成功 | 输出格式：ply | 0 1 0 0 0 0 0 "}},
  };
  const std::vector<StepItem> adjusted = AdjustedSteps();
  std::vector<StepItem> steps = adjusted;
  for (const Case& c : kCases) {
    UpdateMvsSteps(settings, c.phase, c.a, c.b, &steps);
    const std::vector<std::string> lines = Describe(steps);
    // Each phase must leave the two AT steps unchanged.
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 2),
              Describe(adjusted));
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 2, lines.end()),
              c.dense_steps)
        << "phase " << c.phase;
  }
}

TEST(UpdateMvsSteps, MeshOnlyRunsEarlyFailuresAndCancels) {
  MvsStepSettings mesh_only;
  mesh_only.stage = 1;
  mesh_only.format = 3;
  std::vector<StepItem> steps = AdjustedSteps();
  UpdateMvsSteps(MvsStepSettings(), 0, 0, 0, &steps);
  UpdateMvsSteps(MvsStepSettings(), 2, 0, 0, &steps);
  steps.pop_back();  // the mesh-only run replaces the mesh step
  // With three steps left, the mesh-only start appends a fourth: running, format 3, vertex and
  // face 0.
  UpdateMvsSteps(mesh_only, 0, 0, 0, &steps);
  EXPECT_EQ(Describe({steps.back()}).front(),
            "4网格和纹理 生成中 | 输出格式：osgb | 3 3 0 0 0 0 0 ");
  // The cancel rebuilds the level-4 tooltip with the ASCII colon.
  UpdateMvsSteps(mesh_only, 4, 0, 0, &steps);
  EXPECT_EQ(Describe({steps.back()}).front(),
            "4网格和纹理 用户取消 | 输出格式:osgb | 2 3 0 0 0 0 0 ");

  // A failure before the point cloud is done fails it too and appends the
  // failed mesh step; the steps of the AT run stay as they were.
  steps = AdjustedSteps();
  UpdateMvsSteps(MvsStepSettings(), 0, 0, 0, &steps);
  // With three steps, phase 3 fails the running point cloud through the running-step sweep and
  // appends the mesh step with the default format 0.
  UpdateMvsSteps(MvsStepSettings(), 3, 0, kStepFailed, &steps);
  ASSERT_EQ(steps.size(), 4u);
  EXPECT_EQ(Describe({steps[0], steps[1]}), Describe(AdjustedSteps()));
  EXPECT_EQ(Describe({steps[2]}).front(), "3密集点云 失败 |  | 1 0 0 0 0 0 0 ");
  EXPECT_EQ(Describe({steps[3]}).front(),
            "4网格和纹理 失败 | 输出格式:obj | 1 0 0 0 0 0 0 ");

  // Cancelling a point cloud run.
  steps = AdjustedSteps();
  UpdateMvsSteps(MvsStepSettings(), 0, 0, 0, &steps);
  UpdateMvsSteps(MvsStepSettings(), 4, 0, 0, &steps);
  EXPECT_EQ(steps[2].text, QString::fromUtf8("3密集点云 用户取消"));
}

TEST(UpdateMvsSteps, FifthStepIsMarkedWithTheMeshText) {
  std::vector<StepItem> steps = AdjustedSteps();
  for (int i = 0; i < 3; ++i) {
    // MakeStepItem with {3} makes running steps of levels 3, 4 and 5, with the other values zero.
    steps.push_back(MakeStepItem(static_cast<int>(steps.size()) + 1, {3}));
  }
  // The last of five steps gets level 4's text, not 5.
  UpdateMvsSteps(MvsStepSettings(), 4, 0, 0, &steps);
  EXPECT_EQ(steps.back().text, QString::fromUtf8("4网格和纹理 用户取消"));
}

TEST(MarkRunFailed, MarksTheRunningStepOrRecordsAFailedRun) {
  SfmStepSettings sfm;
  sfm.camera_model = 2;
  sfm.fast = 1;
  MvsStepSettings mvs;
  mvs.format = 3;
  const std::string kAdjustTip =
      "快速模式:否 相机模型:fxfy 调整焦距:是 调整主点:是 调整畸变:是";
  // Runs the AT phases 0, 2, 3 up to sparse_phases and the dense phases 0, 2 up to dense_phases;
  // -1 runs none of that kind. The model count 2 only matters at phase 3.
  auto steps_of = [&](int sparse_phases, int dense_phases) {
    std::vector<StepItem> steps;
    for (int phase : {0, 2, 3}) {
      if (phase > sparse_phases) break;
      UpdateSfmSteps(sfm, phase, 2, kStepDone, &steps);
    }
    for (int phase : {0, 2}) {
      if (phase > dense_phases) break;
      UpdateMvsSteps(mvs, phase, 0, 0, &steps);
    }
    return steps;
  };
  struct Case {
    const char* what;
    bool sparse;
    std::vector<StepItem> steps;
    std::string last;
  };
  // The features values "1 0 1" read failed, pairing 0, window index 1, shown as 4 images. The two
  // runs with nothing running append a third step: a count-0 adjustment, or a mesh step after the
  // two AT steps.
  const Case cases[] = {
      {"features running", true, steps_of(0, -1),
       "1特征点 失败 | 配对模式：穷举 序列模式图片数:4 | 1 0 1 0 0 0 0 "},
      {"adjustment running", true, steps_of(2, -1),
       "2光束平差 失败 | " + kAdjustTip + " | 1 1 2 0 0 0 0 "},
      {"dense cloud running", false, steps_of(3, 0),
       "3密集点云 失败 |  | 1 0 0 0 0 0 0 "},
      {"mesh running", false, steps_of(3, 2),
       "4网格和纹理 失败 | 输出格式：osgb | 1 3 0 0 0 0 0 "},
      {"AT run with nothing running", true, steps_of(3, -1),
       "2光束平差 失败 模型数:0 | " + kAdjustTip + " | 1 1 2 0 0 0 0 "},
      {"dense run with nothing running", false, steps_of(3, -1),
       "4网格和纹理 失败 | 输出格式：osgb | 1 3 0 0 0 0 0 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<StepItem> steps = c.steps;
    MarkRunFailed(c.sparse, sfm, mvs, &steps);
    const bool appended = steps.size() == c.steps.size() + 1;
    ASSERT_TRUE(appended || steps.size() == c.steps.size());
    // A step is appended exactly when the last step was not running.
    EXPECT_EQ(appended, c.steps.back().values[kStatusValue] != kStepRunning);
    EXPECT_EQ(Describe(steps).back(), c.last);
    // The earlier steps stay as they were.
    for (size_t i = 0; i + 1 < c.steps.size(); ++i) {
      EXPECT_EQ(Describe(steps)[i], Describe(c.steps)[i]);
    }
  }
}

TEST(DenseRunAllowed, NeedsASuccessfulAdjustmentOrMore) {
  std::vector<StepItem> features;
  UpdateSfmSteps(SfmStepSettings(), 0, 0, 0, &features);
  // Phase 3 failing after the features leaves two failed steps, so the adjustment is not done and
  // a dense run is refused.
  std::vector<StepItem> failed = features;
  UpdateSfmSteps(SfmStepSettings(), 3, 0, kStepFailed, &failed);
  const std::vector<StepItem> adjusted = AdjustedSteps();
  std::vector<StepItem> dense = adjusted;
  UpdateMvsSteps(MvsStepSettings(), 0, 0, 0, &dense);
  EXPECT_FALSE(DenseRunAllowed(true, adjusted));
  EXPECT_FALSE(DenseRunAllowed(false, {}));
  EXPECT_FALSE(DenseRunAllowed(false, features));
  EXPECT_FALSE(DenseRunAllowed(false, failed));
  EXPECT_TRUE(DenseRunAllowed(false, adjusted));
  // Three steps with the point cloud still running are allowed by their count alone.
  EXPECT_TRUE(DenseRunAllowed(false, dense));
}

TEST(ReconNumberOfText, ReadsFromTheFirstDigit) {
  EXPECT_EQ(ReconNumberOfText(QString::fromUtf8("重建12")), 12);
  EXPECT_EQ(ReconNumberOfText(QString::fromUtf8("重建3x4")), 3);
  EXPECT_EQ(ReconNumberOfText(QString::fromUtf8("新建重建")), 0);
  // Eleven nines exceed INT_MAX and clamp to it.
  EXPECT_EQ(ReconNumberOfText(QString::fromUtf8("重建99999999999")), INT_MAX);
}

TEST(StepTexts, ValuesOutsideTheirTables) {
  EXPECT_EQ(StepStatusText(7), QString("7"));
  EXPECT_EQ(MeshStepTooltip(9, false), QString::fromUtf8("输出格式:"));
  // Index 40 is past the 18 lengths, so the image count reads 0.
  EXPECT_EQ(FeatureStepTooltip(0, 40),
            QString::fromUtf8("配对模式：穷举 序列模式图片数:0"));
}

}  // namespace
}  // namespace zephal
