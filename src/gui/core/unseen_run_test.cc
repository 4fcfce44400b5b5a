/*
 * Tests DecideUnseenRun with hand-built steps, lock answers and evidence, then tests
 * UnseenRunOfRecon and UnseenRunLogLines against real log and result files in a temporary folder.
 * Steps builds numbered StepItems from value rows, and Texts flattens them to their display text,
 * so most cases compare the outcome, the step texts, the reason and the refusal flag. The table
 * tests follow the decision's order: a held lock first, then a seen end, then an unknown lock with
 * no engine end, then a refusal with its recorded steps, and last the AT log's end. The file tests
 * write AT2.log and the result files of reconstruction 2, check the log pane's lines and include a
 * FIFO at the log's name.
 */
#include "gui/core/unseen_run.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/core/at_run.h"
#include "gui/core/run_log.h"
#include "util/fifo_test_helpers.h"
#include "util/temp_folder_test_fixture.h"

namespace zephal {
namespace {

using Holding = ProjectFolderLock::Holding;
using Outcome = UnseenRunOutcome;

// Rows are numbered from 1 as MakeStepItem's level, so row 0 becomes step 1 (特征点) and row 1
// becomes step 2 (光束平差), as the expected texts show.
std::vector<StepItem> Steps(const std::vector<StepValues>& values) {
  std::vector<StepItem> steps;
  for (size_t i = 0; i < values.size(); ++i) {
    steps.push_back(MakeStepItem(static_cast<int>(i) + 1, values[i]));
  }
  return steps;
}

// Most cases compare only these texts; where settings matter, values and tooltips are checked on
// their own.
std::vector<std::string> Texts(const std::vector<StepItem>& steps) {
  std::vector<std::string> texts;
  for (const StepItem& step : steps) texts.push_back(step.text.toStdString());
  return texts;
}

// Status comes first in each row, where the decision reads values[kStatusValue]; the other values
// pass through unchanged unless a finished adjustment step is rebuilt.
const StepValues kFeaturesRunning = {kStepRunning, 1, 7, 0, 0, 0, 0};
const StepValues kFeaturesDone = {kStepDone, 1, 7, 0, 0, 0, 0};
// Fast mode off, fxfy, the principal point held.
const StepValues kAdjustmentRunning = {kStepRunning, 1, 2, 0, 0, 1, 0};
// The fourth value is the model count: every expected text for this row ends in 模型数:2.
const StepValues kAdjustmentDone = {kStepDone, 0, 0, 2, 0, 0, 0};
// A running step at the third level or later makes the run dense, so the AT log's evidence never
// decides it.
const StepValues kDenseRunning = {kStepRunning, 0, 0, 0, 0, 0, 0};

// What an AT run left, without the window's records of its steps.
UnseenRunEvidence Evidence(const AtRunLogEnd& log_end, bool result_files,
                           const SfmStepSettings& settings,
                           bool last_run_refused = false) {
  // steps_before and seen_end stay empty, so cases built here never take the recorded-steps
  // refusal path or the seen-end path.
  UnseenRunEvidence evidence;
  evidence.log_end = log_end;
  evidence.result_files = result_files;
  evidence.settings = settings;
  evidence.last_run_refused = last_run_refused;
  return evidence;
}

TEST(AtRunLogEndOfOutput, ReadsTheEnginesEndLines) {
  struct Case {
    const char* what;
    const char* output;
    bool counted;
    bool failed;
    bool stopped;
    int models;
    // Defaults to false, so only the cases that give a sixth value expect a refusal.
    bool refused = false;
  };
  // The stopped case uses CRLF endings, which the split on either character still reads line by
  // line. The lone engine-lock error is refused because nothing else was written. The write error
  // after the input line also fails the run, and that alone rules out a refusal.
  const Case kCases[] = {
      {"finished",
       "Stage 2: ...\nReconstructions count:2\nReconstructions End:2\n"
       "Photographs used: 11 of the 11 listed.\n",
       true, false, false, 2},
      {"failed writing a file",
       "Stage 2: ...\nError: could not write /p/kpd2.txt: No space left on "
       "device\nThe run failed.\n",
       false, true, false, -1},
      {"stopped", "User Interrupt\r\nPhotographs used: 3 of the 11 listed.\r\n",
       true, false, true, -1},
      {"killed while extracting", "Stage 2: ...\n特征提取\n", false, false,
       false, -1},
      {"killed while writing its models", "Reconstructions count:2\n", false,
       false, false, 2},
      {"nothing written", "", false, false, false, -1},
      {"refused before any work",
       "Error: another engine is running on the project folder \"/p/\"; "
       "this run would write over its files.\n",
       false, false, false, -1, true},
      {"an error after the work began",
       "Input file: /p/工程2.xml\nError: could not write /p/kp2.txt\n"
       "The run failed.\n",
       false, true, false, -1, false},
      {"killed after a warning",
       "WARNING: the project folder \"/p/\" cannot be locked (No locks "
       "available)\n",
       false, false, false, -1, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const AtRunLogEnd end = AtRunLogEndOfOutput(QString::fromUtf8(c.output));
    EXPECT_EQ(end.counted_photographs, c.counted);
    EXPECT_EQ(end.failed, c.failed);
    EXPECT_EQ(end.stopped, c.stopped);
    EXPECT_EQ(end.model_count, c.models);
    // Ended is checked in every case against the two flags it is made of.
    EXPECT_EQ(end.Ended(), c.counted || c.failed);
    EXPECT_EQ(end.Refused(), c.refused);
  }
}

TEST(DecideUnseenRun, TheStepsGetTheOutcomeTheEvidenceShows) {
  // Six is more than the four models the window shows, so that step must read 模型数:4, from min(6,
  // 4).
  const AtRunLogEnd kFinished3 = {true, false, false, 3};
  const AtRunLogEnd kFinished6 = {true, false, false, 6};
  // Zero models ends the run but fails it: DecideAtRun needs a count above zero, and with a count
  // of zero its reason stays empty.
  const AtRunLogEnd kFinished0 = {true, false, false, 0};
  const AtRunLogEnd kFailed = {false, true, false, -1};
  const AtRunLogEnd kStopped = {true, false, true, -1};
  // A model count with no end line is a run killed while writing its models: it fails with the
  // no-end reason even though its files are there.
  const AtRunLogEnd kModelsUncounted = {false, false, false, 2};
  const AtRunLogEnd kNoEnd;
  struct Case {
    const char* what;
    std::vector<StepValues> steps;
    Holding holding;
    AtRunLogEnd log_end;
    bool result_files;
    Outcome outcome;
    std::vector<std::string> texts;  // empty: the steps as they were
    const char* reason;
  };
  // In the case finished before its features were saved, only the features step is stored, so
  // FinishAtSteps grows the list to two and builds the adjustment step from the evidence's
  // settings.
  const Case kCases[] = {
      {"nothing running",
       {kFeaturesDone, kAdjustmentDone},
       Holding::kFree,
       kNoEnd,
       false,
       Outcome::kNone,
       {},
       ""},
      {"an engine holds the folder",
       {kFeaturesRunning},
       Holding::kHeld,
       kFinished3,
       true,
       Outcome::kStillRunning,
       {},
       ""},
      {"finished before its features were saved",
       {kFeaturesRunning},
       Holding::kFree,
       kFinished3,
       true,
       Outcome::kDone,
       {"1特征点 成功", "2光束平差 成功 模型数:3"},
       ""},
      {"a bundle adjustment alone finished with more models than shown",
       {kFeaturesDone, kAdjustmentRunning},
       Holding::kFree,
       kFinished6,
       true,
       Outcome::kDone,
       {"1特征点 成功", "2光束平差 成功 模型数:4"},
       ""},
      {"finished, but its result files are gone",
       {kFeaturesRunning},
       Holding::kFree,
       kFinished3,
       false,
       Outcome::kFailed,
       {"1特征点 失败"},
       "运行记录显示运行完成，但结果文件不全"},
      {"finished without a model",
       {kFeaturesDone, kAdjustmentRunning},
       Holding::kFree,
       kFinished0,
       true,
       Outcome::kFailed,
       {"1特征点 成功", "2光束平差 失败 模型数:0"},
       ""},
      {"the engine's failure",
       {kFeaturesRunning},
       Holding::kFree,
       kFailed,
       true,
       Outcome::kFailed,
       {"1特征点 失败"},
       ""},
      {"killed: no end in the log",
       {kFeaturesRunning},
       Holding::kFree,
       kNoEnd,
       true,
       Outcome::kFailed,
       {"1特征点 失败"},
       "运行记录中没有运行结束的记录"},
      {"killed while writing its models, the earlier model files all there",
       {kFeaturesDone, kAdjustmentRunning},
       Holding::kFree,
       kModelsUncounted,
       true,
       Outcome::kFailed,
       {"1特征点 成功", "2光束平差 失败 模型数:0"},
       "运行记录中没有运行结束的记录"},
      {"stopped",
       {kFeaturesRunning},
       Holding::kFree,
       kStopped,
       true,
       Outcome::kCancelled,
       {"1特征点 用户取消"},
       ""},
      {"no lock to ask and no end",
       {kFeaturesRunning},
       Holding::kUnknown,
       kNoEnd,
       false,
       Outcome::kUnknown,
       {},
       "No locks available"},
      {"no lock to ask, but the engine's end",
       {kFeaturesRunning},
       Holding::kUnknown,
       kFailed,
       false,
       Outcome::kFailed,
       {"1特征点 失败"},
       ""},
      {"a dense run: failed, whatever the AT log says",
       {kFeaturesDone, kAdjustmentDone, kDenseRunning},
       Holding::kFree,
       kFinished3,
       true,
       Outcome::kFailed,
       {"1特征点 成功", "2光束平差 成功 模型数:2", "3密集点云 失败"},
       ""},
      {"a dense run without a lock to ask",
       {kFeaturesDone, kAdjustmentDone, kDenseRunning},
       Holding::kUnknown,
       kFinished3,
       true,
       Outcome::kUnknown,
       {},
       "No locks available"},
  };
  // Only the camera model is set; these cases compare texts, so the settings matter only to an
  // adjustment step built from them.
  SfmStepSettings settings;
  settings.camera_model = 1;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const std::vector<StepItem> steps = Steps(c.steps);
    // Every case gets the same holding reason, but it must come back only for kUnknown; the other
    // expected reasons are empty or come from DecideAtRun.
    const UnseenRun run =
        DecideUnseenRun(steps, c.holding, "No locks available",
                        Evidence(c.log_end, c.result_files, settings));
    EXPECT_EQ(run.outcome, c.outcome);
    // An empty expected list means the steps must come back unchanged, as they do for kNone,
    // kStillRunning and kUnknown.
    EXPECT_EQ(Texts(run.steps), c.texts.empty() ? Texts(steps) : c.texts);
    EXPECT_EQ(run.reason.toStdString(), c.reason);
  }
}

// The names come through operator<<, so a failing EXPECT_EQ on outcomes prints names instead of
// numbers.
TEST(UnseenRunOutcome, PrintsItsName) {
  EXPECT_EQ(::testing::PrintToString(Outcome::kStillRunning), "kStillRunning");
  EXPECT_EQ(::testing::PrintToString(Outcome::kCancelled), "kCancelled");
}

TEST(DecideUnseenRun, AFinishedRunsAdjustmentStepRecordsItsSettings) {
  // One model, so the adjustment step's model count becomes 1 in both calls.
  const AtRunLogEnd kFinished = {true, false, false, 1};
  SfmStepSettings settings;
  settings.camera_model = 2;
  settings.distortion = 1;
  // Added from the run's settings.
  UnseenRun run = DecideUnseenRun(Steps({kFeaturesRunning}), Holding::kFree, "",
                                  Evidence(kFinished, true, settings));
  // The list grows from one step to two, and the second is built from the evidence's settings:
  // camera model 2 and distortion 1 come out as fxfy and 调整畸变:否.
  ASSERT_EQ(run.steps.size(), 2u);
  EXPECT_EQ(run.steps[1].tooltip.toStdString(),
            "快速模式:是 相机模型:fxfy 调整焦距:是 调整主点:是 调整畸变:否");
  // Kept from the step the run saved.
  run =
      DecideUnseenRun(Steps({kFeaturesDone, kAdjustmentRunning}),
                      Holding::kFree, "", Evidence(kFinished, true, settings));
  ASSERT_EQ(run.steps.size(), 2u);
  // The stored step's values are kept: only the status turns done and the fourth value becomes the
  // model count 1, and the evidence's settings are ignored.
  EXPECT_EQ(run.steps[1].values, (StepValues{kStepDone, 1, 2, 1, 0, 1, 0}));
  EXPECT_EQ(run.steps[1].tooltip.toStdString(),
            "快速模式:否 相机模型:fxfy 调整焦距:是 调整主点:否 调整畸变:是");
}

TEST(DecideUnseenRun, ARefusedLastRunLeavesTheOutcomeOfTheRunBeforeIt) {
  // The evidence is the run's before the refused one; the steps are those
  // the refused run stored, with its settings (fast mode off, fxfy, the
  // principal point held).
  const AtRunLogEnd kFinished1 = {true, false, false, 1};
  const AtRunLogEnd kFailed = {false, true, false, -1};
  const AtRunLogEnd kStopped = {true, false, true, -1};
  const AtRunLogEnd kNoEnd;
  struct Case {
    const char* what;
    std::vector<StepValues> steps;
    Holding holding;
    AtRunLogEnd earlier_end;
    Outcome outcome;
    std::vector<std::string> texts;  // empty: the steps as they were
    bool refusal_told;
  };
  const Case kCases[] = {
      {"a bundle adjustment re-run after a finished run",
       {kFeaturesDone, kAdjustmentRunning},
       Holding::kFree,
       kFinished1,
       Outcome::kDone,
       {"1特征点 成功", "2光束平差 成功 模型数:1"},
       true},
      {"a whole re-run after a finished run",
       {kFeaturesRunning},
       Holding::kFree,
       kFinished1,
       Outcome::kDone,
       {"1特征点 成功", "2光束平差 成功 模型数:1"},
       true},
      {"after a failed run",
       {kFeaturesDone, kAdjustmentRunning},
       Holding::kFree,
       kFailed,
       Outcome::kFailed,
       {"1特征点 成功", "2光束平差 失败 模型数:0"},
       true},
      {"after a stopped run",
       {kFeaturesRunning},
       Holding::kFree,
       kStopped,
       Outcome::kCancelled,
       {"1特征点 用户取消"},
       true},
      {"without a run before it",
       {kFeaturesRunning},
       Holding::kFree,
       kNoEnd,
       Outcome::kFailed,
       {"1特征点 失败"},
       true},
      {"no lock to ask, but the earlier run's end",
       {kFeaturesDone, kAdjustmentRunning},
       Holding::kUnknown,
       kFinished1,
       Outcome::kDone,
       {"1特征点 成功", "2光束平差 成功 模型数:1"},
       true},
      {"an engine holds the folder",
       {kFeaturesDone, kAdjustmentRunning},
       Holding::kHeld,
       kFinished1,
       Outcome::kStillRunning,
       {},
       false},
      {"a dense run: the AT log's refusal is not its",
       {kFeaturesDone, kAdjustmentDone, kDenseRunning},
       Holding::kFree,
       kFinished1,
       Outcome::kFailed,
       {"1特征点 成功", "2光束平差 成功 模型数:2", "3密集点云 失败"},
       false},
  };
  // The settings of the run before the refused one: fast mode, r3, the
  // distortion held.
  SfmStepSettings earlier;
  // Camera model 1 and distortion 1 must come out as r3 and 调整畸变:否 in the tooltip expected below.
  earlier.camera_model = 1;
  earlier.distortion = 1;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const std::vector<StepItem> steps = Steps(c.steps);
    // last_run_refused is set without steps_before, so DecideAtRun takes its ordinary path, but
    // FinishAtSteps rebuilds the adjustment step from these settings and not from the stored ones.
    const UnseenRun run = DecideUnseenRun(
        steps, c.holding, "", Evidence(c.earlier_end, true, earlier, true));
    EXPECT_EQ(run.outcome, c.outcome);
    EXPECT_EQ(Texts(run.steps), c.texts.empty() ? Texts(steps) : c.texts);
    // The flag is set only once DecideAtRun runs: a held folder returns before it and a dense run
    // never reaches it, so both of those cases expect false.
    EXPECT_EQ(run.last_run_refused, c.refusal_told);
    // Every done case must show the earlier run's settings, including the re-run whose adjustment
    // step was already stored.
    if (run.outcome == Outcome::kDone) {
      EXPECT_EQ(run.steps[1].tooltip.toStdString(),
                "快速模式:是 相机模型:r3 调整焦距:是 调整主点:是 调整畸变:否");
    }
  }
}

TEST(DecideUnseenRun, TheWindowsRecordsOfTheStepsComeFirst) {
  const StepValues kDenseDone = {kStepDone, 0, 0, 0, 0, 0, 0};
  const StepValues kMeshRunning = {kStepRunning, 1, 0, 0, 0, 0, 0};
  const StepValues kMeshDone = {kStepDone, 1, 0, 0, 0, 0, 0};
  const std::vector<StepItem> four =
      Steps({kFeaturesDone, kAdjustmentDone, kDenseDone, kMeshDone});
  const std::vector<std::string> four_texts = {
      "1特征点 成功", "2光束平差 成功 模型数:2", "3密集点云 成功",
      "4网格和纹理 成功"};
  // The engine refused the last run; the window recorded the steps before
  // it at its start (none for a new reconstruction).
  UnseenRunEvidence refused_rerun;
  // This finished end with one model is never read: the recorded steps alone decide a refused last
  // run.
  refused_rerun.log_end = {true, false, false, 1};
  refused_rerun.result_files = true;
  refused_rerun.last_run_refused = true;
  refused_rerun.steps_before = four;
  UnseenRunEvidence refused_new = refused_rerun;
  // An empty record, as opposed to a missing one, marks a new reconstruction: its run reads failed
  // instead of refused.
  refused_new.steps_before = std::vector<StepItem>();
  // The window saw the end and recorded what it showed.
  UnseenRunEvidence seen_end;
  // A seen end replaces the steps with the recorded four even for a dense run, which the AT
  // evidence would otherwise fail.
  seen_end.seen_end = RecordedRunEnd{JobOutcomeKind::kDone, four};
  UnseenRunEvidence seen_refusal;
  // The seen end is checked before the unknown-lock test, so a recorded refusal decides the
  // outcome even where the lock cannot tell.
  seen_refusal.seen_end = RecordedRunEnd{JobOutcomeKind::kRefused, four};
  struct Case {
    const char* what;
    std::vector<StepValues> steps;
    Holding holding;
    UnseenRunEvidence evidence;
    Outcome outcome;
    std::vector<std::string> texts;  // empty: the steps as they were
    bool refusal_told;
  };
  const Case kCases[] = {
      {"a bundle adjustment re-run refused",
       {kFeaturesDone, kAdjustmentRunning},
       Holding::kFree,
       refused_rerun,
       Outcome::kRefused,
       four_texts,
       true},
      {"a new reconstruction's run refused",
       {kFeaturesRunning},
       Holding::kFree,
       refused_new,
       Outcome::kFailed,
       {"1特征点 失败"},
       false},
      {"a dense run's end seen",
       {kFeaturesDone, kAdjustmentDone, kDenseRunning},
       Holding::kFree,
       seen_end,
       Outcome::kDone,
       four_texts,
       false},
      {"a refusal seen, where the lock cannot tell",
       {kFeaturesDone, kAdjustmentDone, kDenseDone, kMeshRunning},
       Holding::kUnknown,
       seen_refusal,
       Outcome::kRefused,
       four_texts,
       false},
      {"a seen end while an engine holds the folder",
       {kFeaturesDone, kAdjustmentDone, kDenseRunning},
       Holding::kHeld,
       seen_end,
       Outcome::kStillRunning,
       {},
       false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const std::vector<StepItem> steps = Steps(c.steps);
    const UnseenRun run = DecideUnseenRun(steps, c.holding, "", c.evidence);
    EXPECT_EQ(run.outcome, c.outcome);
    EXPECT_EQ(Texts(run.steps), c.texts.empty() ? Texts(steps) : c.texts);
    // Only the refused re-run sets the flag: the new reconstruction returns before setting it, and
    // a seen end never sets it.
    EXPECT_EQ(run.last_run_refused, c.refusal_told);
  }
}

// Every case uses the fixture's temporary folder as the project folder, and reconstruction 2
// throughout.
class UnseenRunFileTest : public TempFolderTest {
 protected:
  QString Folder() const { return QString::fromStdString(folder_.string()); }

  std::vector<std::string> LogLines(const UnseenRun& run) {
    std::vector<std::string> lines;
    // At most 5 excerpt lines and 10 skipped lines are passed on to RunEndLogLines.
    for (const QString& line : UnseenRunLogLines(Folder(), 2, run, 5, 10)) {
      lines.push_back(line.toStdString());
    }
    return lines;
  }
};

TEST_F(UnseenRunFileTest, TheOutcomeComesFromTheLastRunsLogAndResultFiles) {
  SfmStepSettings sent;
  sent.camera_model = 1;
  sent.fast = 1;
  // The start line carries the engine's command line. Its last parameters give the settings, so
  // the blank in 工程 2.xml does not shift them.
  const QString start = RunStartLine(
      QDateTime::currentDateTime(),
      QString::fromStdString(
          JobCommandLineText(AtRunTokens(sent, Path("工程 2.xml"), 2))));
  // An earlier run that failed, then the last one, which finished.
  Write("AT2.log", "Error: an earlier failure\nThe run failed.\n" +
                       start.toStdString() +
                       "\nReconstructions count:1\n"
                       "Photographs used: 11 of the 11 listed.\n");
  // The scene plus the cameras and images files of model 0 are the files that one counted model
  // needs.
  Write("sfm2.osgb", "scene");
  Write("Cameras2_0.txt", "cameras");
  Write("Images2_0.txt", "images");
  const std::vector<StepItem> steps = Steps({kFeaturesRunning});
  // Only the log's last run counts, so the earlier failure written above it plays no part.
  UnseenRun run = UnseenRunOfRecon(Folder(), 2, steps, Holding::kFree, "");
  EXPECT_EQ(run.outcome, Outcome::kDone);
  ASSERT_EQ(run.steps.size(), 2u);
  // No adjustment step was stored, so it is built from the start line: fast 1 and camera model 1
  // come out as 快速模式:否 and r3.
  EXPECT_EQ(run.steps[1].tooltip.toStdString(),
            "快速模式:否 相机模型:r3 调整焦距:是 调整主点:是 调整畸变:是");
  EXPECT_EQ(LogLines(run), (std::vector<std::string>{
                               "重建2的上次运行已在本程序之外结束：AT完成",
                               "  Photographs used: 11 of the 11 listed.",
                               "运行记录：" + Path("AT2.log")}));

  // A re-run killed while it wrote its models over the earlier ones.
  Write("AT2.log", start.toStdString() + "\nReconstructions count:1\n");
  // With no end line the run fails, and the lone running features step turns to 失败.
  run = UnseenRunOfRecon(Folder(), 2, steps, Holding::kFree, "");
  EXPECT_EQ(run.outcome, Outcome::kFailed);
  EXPECT_EQ(Texts(run.steps), std::vector<std::string>{"1特征点 失败"});

  Write("AT2.log", "Error: an earlier failure\nThe run failed.\n" +
                       start.toStdString() +
                       "\nReconstructions count:1\n"
                       "Photographs used: 11 of the 11 listed.\n");
  // With model 0's images file gone, the finished run fails with the missing-files reason, which
  // the pane appends after the outcome.
  boost::filesystem::remove(Path("Images2_0.txt"));
  run = UnseenRunOfRecon(Folder(), 2, steps, Holding::kFree, "");
  EXPECT_EQ(run.outcome, Outcome::kFailed);
  EXPECT_EQ(LogLines(run), (std::vector<std::string>{
                               "重建2的上次运行已在本程序之外结束：AT失败："
                               "运行记录显示运行完成，但结果文件不全",
                               "  Reconstructions count:1",
                               "  Photographs used: 11 of the 11 listed.",
                               "运行记录：" + Path("AT2.log")}));

  // The lock's answers that keep the steps.
  run = UnseenRunOfRecon(Folder(), 2, steps, Holding::kHeld, "");
  // A held lock yields one line and no excerpt; the steps stay as stored.
  EXPECT_EQ(LogLines(run),
            std::vector<std::string>{
                "重建2：计算程序正在此工程文件夹中运行，步骤保持“生成中”；"
                "它结束后重新打开工程即可看到结果"});
  // A start with no end leaves an unknown lock undecided, and the holding reason follows on a line
  // of its own.
  Write("AT2.log", start.toStdString() + "\nStage 2\n");
  run = UnseenRunOfRecon(Folder(), 2, steps, Holding::kUnknown,
                         "No locks available");
  EXPECT_EQ(run.outcome, Outcome::kUnknown);
  EXPECT_EQ(LogLines(run),
            (std::vector<std::string>{
                "重建2：无法得知计算程序是否仍在此工程文件夹中运行，"
                "步骤保持“生成中”。",
                "No locks available"}));
}

TEST_F(UnseenRunFileTest, ARefusedLastRunLeavesTheOutcomeOfTheRunBeforeIt) {
  // A finished run with r3, then a bundle-adjustment re-run with fxfy that
  // the engine refused, which stored its running step with its settings.
  SfmStepSettings finished_settings;
  finished_settings.camera_model = 1;
  SfmStepSettings refused_settings;
  refused_settings.camera_model = 2;
  refused_settings.stage = 1;
  const auto start_line = [this](const SfmStepSettings& settings) {
    return RunStartLine(QDateTime::currentDateTime(),
                        QString::fromStdString(JobCommandLineText(
                            AtRunTokens(settings, Path("工程2.xml"), 2))))
        .toStdString();
  };
  const std::string finished = start_line(finished_settings) +
                               "\nInput file: " + Path("工程2.xml") +
                               "\nReconstructions count:1\n"
                               "Photographs used: 11 of the 11 listed.\n";
  // An error line with nothing else after the start line makes AtRunLogEndOfOutput read the run as
  // refused.
  const std::string refusal =
      "Error: another engine is running on the project folder \"" +
      Folder().toStdString() + "/\"; this run would write over its files.";
  const std::string refused =
      start_line(refused_settings) + "\n" + refusal + "\n";
  Write("sfm2.osgb", "scene");
  Write("Cameras2_0.txt", "cameras");
  Write("Images2_0.txt", "images");
  std::vector<StepItem> steps = Steps({kFeaturesDone});
  // The stored adjustment step carries the refused run's camera model 2, which a done outcome must
  // replace with the earlier run's r3.
  steps.push_back(MakeStepItem(2, {kStepRunning, 0, 2, 0, 0, 0, 0}));

  struct Case {
    const char* what;
    std::string log;
    Outcome outcome;
    std::vector<std::string> lines;
  };
  const std::string log_line = "运行记录：" + Path("AT2.log");
  const std::vector<std::string> kept = {
      "重建2的上次运行在开始工作前被计算程序拒绝，本程序未及处理；"
      "重建2保留此前一次运行的结果：AT完成",
      "  " + refusal, log_line};
  // When refused twice, the search for the run before skips every refused run and reaches the
  // finished one. With no run before the refusal, the evidence's end is empty, so the run fails
  // with the no-end reason while still telling the refusal.
  const Case kCases[] = {
      {"refused after a finished run", finished + refused, Outcome::kDone,
       kept},
      {"refused twice", finished + refused + refused, Outcome::kDone, kept},
      {"refused without a run before it",
       refused,
       Outcome::kFailed,
       {"重建2的上次运行在开始工作前被计算程序拒绝，本程序未及处理；"
        "重建2保留此前一次运行的结果：AT失败：运行记录中没有运行结束的记录",
        "  " + refusal, log_line}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    Write("AT2.log", c.log);
    const UnseenRun run =
        UnseenRunOfRecon(Folder(), 2, steps, Holding::kFree, "");
    EXPECT_EQ(run.outcome, c.outcome);
    // The outcome is never kRefused here: the written logs carry no record of the steps before the
    // refused run, so the run before it decides.
    EXPECT_TRUE(run.last_run_refused);
    EXPECT_EQ(LogLines(run), c.lines);
    if (c.outcome == Outcome::kDone) {
      ASSERT_EQ(run.steps.size(), 2u);
      EXPECT_EQ(Texts(run.steps),
                (std::vector<std::string>{"1特征点 成功",
                                          "2光束平差 成功 模型数:1"}));
      EXPECT_EQ(run.steps[1].tooltip.toStdString(),
                "快速模式:是 相机模型:r3 调整焦距:是 调整主点:是 调整畸变:是");
    }
  }
}

TEST_F(UnseenRunFileTest, ALogThatIsNoFileFailsTheRunNamed) {
  // A FIFO planted at the log's name would keep the open waiting, with the
  // window frozen before it shows the project; the guard ends such a wait.
  struct Case {
    const char* what;
    const char* log;
    std::vector<StepValues> steps;
    std::vector<std::string> texts;
  };
  const Case kCases[] = {
      {"an AT run", "AT2.log", {kFeaturesRunning}, {"1特征点 失败"}},
      {"a dense run",
       "MVS2.log",
       {kFeaturesDone, kAdjustmentDone, kDenseRunning},
       {"1特征点 成功", "2光束平差 成功 模型数:2", "3密集点云 失败"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    PlantedFifo fifo(Path(c.log));
    ASSERT_TRUE(fifo.made());
    // The unreadable log becomes the failed run's reason; the pane then gives only the outcome
    // with that reason and the log's path, with no excerpt.
    const UnseenRun run =
        UnseenRunOfRecon(Folder(), 2, Steps(c.steps), Holding::kFree, "");
    EXPECT_EQ(run.outcome, Outcome::kFailed);
    EXPECT_EQ(Texts(run.steps), c.texts);
    const std::string unreadable = "无法读取文件“" + Path(c.log) +
                                   "”：it is a FIFO (named pipe), not a file";
    EXPECT_EQ(run.reason.toStdString(), unreadable);
    // A single stored step means an AT run here; the dense case's three steps read MVS.
    const std::string outcome = c.steps.size() == 1 ? "AT失败" : "MVS失败";
    EXPECT_EQ(LogLines(run),
              (std::vector<std::string>{"重建2的上次运行已在本程序之外结束：" +
                                            outcome + "：" + unreadable,
                                        "运行记录：" + Path(c.log)}));
    // The helper records whether an open blocked on the FIFO; any such wait fails the case.
    EXPECT_FALSE(fifo.guard_opened()) << "an open waited for the FIFO";
    // Removing the FIFO lets the next case start with no log planted at AT2.log.
    boost::filesystem::remove(Path(c.log));
  }
}

}  // namespace
}  // namespace zephal
