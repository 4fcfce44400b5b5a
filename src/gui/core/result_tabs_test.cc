/*
 * Checks the path builders on a folder with non-ASCII letters and a blank, the availability table
 * across step counts and last statuses, and the dense output folder's problem text as a temporary
 * folder goes from missing to a dangling link, a file and a folder.
 */
#include "gui/core/result_tabs.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include "util/temp_folder_test_fixture.h"

namespace zephal {
namespace {

TEST(ResultTabs, FileNamesOfAReconstruction) {
  const QString folder = QString::fromUtf8("/p/测 试");
  EXPECT_EQ(SfmSceneFilePath(folder, 12).toStdString(), "/p/测 试/sfm12.osgb");
  EXPECT_EQ(CamerasFilePath(folder, 3, 1).toStdString(),
            "/p/测 试/Cameras3_1.txt");
  EXPECT_EQ(ImagesFilePath(folder, 3, 0).toStdString(),
            "/p/测 试/Images3_0.txt");
  // Format index 3 gives osgb and 0 gives obj.
  EXPECT_EQ(DenseProductFilePath(folder, 3, 1, 3).toStdString(),
            "/p/测 试/输出模型/Product3_1.osgb");
  EXPECT_EQ(DenseProductFilePath(folder, 3, 0, 0).toStdString(),
            "/p/测 试/输出模型/Product3_0.obj");
}

// second goes into values[1] and third into the model-count slot; the later test expects values[1]
// of the fourth step to be read as its output format.
StepItem Step(int status, int second = 0, int third = 0) {
  StepItem step;
  step.values[kStatusValue] = status;
  step.values[1] = second;
  step.values[kReconCountValue] = third;
  return step;
}

TEST(ResultTabs, AvailabilityFollowsTheStepsAndTheLastStatus) {
  struct Case {
    std::vector<int> statuses;
    bool sparse;
    bool dense;
  };
  const Case kCases[] = {
      {{}, false, false},
      {{kStepDone}, false, false},
      {{kStepDone, kStepDone}, true, false},
      {{kStepDone, kStepFailed}, false, false},
      {{kStepDone, kStepRunning}, false, false},
      {{kStepDone, kStepDone, kStepFailed}, true, false},
      {{kStepDone, kStepDone, kStepDone, kStepDone}, true, true},
      {{kStepDone, kStepDone, kStepDone, kStepCancelled}, true, false},
      {{kStepDone, kStepDone, kStepDone, kStepDone, kStepDone}, true, false},
  };
  for (const Case& c : kCases) {
    std::vector<StepItem> steps;
    for (const int status : c.statuses) steps.push_back(Step(status));
    const ResultAvailability availability = ResultAvailabilityOfSteps(steps);
    // The step count is streamed with a failure to tell the cases apart.
    EXPECT_EQ(availability.sparse, c.sparse) << c.statuses.size();
    EXPECT_EQ(availability.dense, c.dense) << c.statuses.size();
  }
}

TEST(ResultTabs, ModelCountAndFormatComeFromTheSecondAndFourthStep) {
  // Two steps: the model count 2 comes from the second step, and the format stays -1 without a
  // fourth.
  std::vector<StepItem> steps = {Step(kStepDone), Step(kStepDone, 0, 2)};
  ResultAvailability availability = ResultAvailabilityOfSteps(steps);
  EXPECT_EQ(availability.model_count, 2);
  EXPECT_EQ(availability.dense_format, -1);
  steps.push_back(Step(kStepDone));
  steps.push_back(Step(kStepDone, 3));
  // Four steps: the format 3 comes from the fourth step and the count still from the second.
  availability = ResultAvailabilityOfSteps(steps);
  EXPECT_EQ(availability.model_count, 2);
  EXPECT_EQ(availability.dense_format, 3);
}

class DenseOutputFolderTest : public TempFolderTest {};

TEST_F(DenseOutputFolderTest, OnlyAFolderOpensAndAnyOtherIsNamed) {
  const QString project = QString::fromStdString(folder_.string());
  const std::string shown = Path("输出模型");
  const std::string missing =
      "模型文件夹“" + shown + "”不存在：生成MVS完成后，输出的模型才放在这里。";
  EXPECT_EQ(DenseOutputFolderProblem(project).toStdString(), missing);
  // A link to nothing leads to no folder either.
  boost::filesystem::create_symlink(Path("none"), Path("输出模型"));
  EXPECT_EQ(DenseOutputFolderProblem(project).toStdString(), missing);
  // The link must go before a file can take the same name, and the file before the folder.
  boost::filesystem::remove(Path("输出模型"));
  Write("输出模型", "a file");
  EXPECT_EQ(DenseOutputFolderProblem(project).toStdString(),
            "“" + shown + "”不是文件夹，无法打开模型文件夹。");
  boost::filesystem::remove(Path("输出模型"));
  boost::filesystem::create_directories(Path("输出模型"));
  // A real folder gives an empty text, the one case with no problem.
  EXPECT_EQ(DenseOutputFolderProblem(project), QString());
}

}  // namespace
}  // namespace zephal
