// Files another user planted in a shared project folder: a FIFO where the
// window reads or appends never freezes it, and a link at a log's name is
// not followed. Each FIFO has a guard that ends a wait on it, so that a
// window that waits fails its test instead of hanging it.

#include <sys/stat.h>
#include <unistd.h>

#include <QImage>
#include <functional>
#include <string>
#include <vector>

#include "gui/bitmap_widget.h"
#include "gui/core/file_problems.h"
#include "gui/nimbrel_job_test_fixture.h"
#include "util/fifo_test_helpers.h"
#include "util/other_user_test_helpers.h"

namespace zephal {
namespace {

const StepValues kFeaturesRunning = {kStepRunning, 1, 7, 0, 0, 0, 0};
const StepValues kAdjustmentDone1 = {kStepDone, 0, 0, 1, 0, 0, 0};
const StepValues kDenseRunning = {kStepRunning, 0, 0, 0, 0, 0, 0};

const char kFifoReason[] = "it is a FIFO (named pipe), not a file";

using NimbrelPlantedFilesTest = NimbrelJobTest;

TEST_F(NimbrelPlantedFilesTest, ARunsLogThatIsAFifoFailsItsStepAndStopsARun) {
  struct Case {
    const char* what;
    const char* log;
    std::vector<StepValues> stored;
    std::vector<std::string> opened;  // the steps after the open
    const char* outcome;
    const char* program;
    std::function<void()> start;
  };
  const Case kCases[] = {
      {"an AT run",
       "AT1.log",
       {kFeaturesRunning},
       {"1特征点 失败"},
       "AT失败",
       "Tavrin",
       [this] { ProductSFM(); }},
      {"a dense run",
       "MVS1.log",
       {kFeaturesDone, kAdjustmentDone1, kDenseRunning},
       {"1特征点 成功", "2光束平差 成功 模型数:1", "3密集点云 失败"},
       "MVS失败",
       "Dovrel",
       [this] { ProductMVS(); }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    boost::filesystem::remove_all(Path("p"));
    boost::filesystem::create_directories(Path("p"));
    const std::string log = Path(std::string("p/") + c.log);
    PlantedFifo fifo(log);
    ASSERT_TRUE(fifo.made());
    dialogs_.messages.clear();

    // The open decides the run that ended unseen without reading the log.
    OpenProject(3, {Recon(1, c.stored)});
    EXPECT_EQ(StepTexts(1), c.opened);
    EXPECT_EQ(SavedStepTexts(1), c.opened);
    EXPECT_EQ(
        LogLinesAfter("装载工程:p"),
        (std::vector<std::string>{
            "重建1的上次运行已在本程序之外结束：" + std::string(c.outcome) +
                "：无法读取文件“" + log + "”：" + kFifoReason,
            "运行记录：" + log}));
    EXPECT_TRUE(dialogs_.messages.empty());

    // A run of the reconstruction stops at its log, before it starts any
    // program or changes a step.
    InstallFakeProgram(c.program, {"exit 0"});
    Tree()->setCurrentItem(Tree()->topLevelItem(1));
    AcceptDialog();
    c.start();
    const std::string message =
        RunLogNotWritableText(QString::fromStdString(log), kFifoReason, false)
            .toStdString();
    EXPECT_EQ(dialogs_.messages, std::vector<std::string>{message});
    EXPECT_EQ(LastLogLine(), message);
    EXPECT_FALSE(JobRunning());
    EXPECT_FALSE(boost::filesystem::exists(
        Path(std::string("bin/") + c.program + ".args")));
    EXPECT_EQ(StepTexts(1), c.opened);
    EXPECT_EQ(SavedStepTexts(1), c.opened);
    EXPECT_FALSE(fifo.guard_opened()) << "the window waited for the FIFO";
  }
}

TEST_F(NimbrelPlantedFilesTest, AnotherUsersLinkAtALogsNameIsNotFollowed) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "only root may make a link of another user";
  }
  // A project folder of another user that everyone may write, and a third
  // user's links at the logs' names to a private file of the window's user.
  OpenProject(3, {Recon(1, {kFeaturesDone, kAdjustmentDone1})});
  ASSERT_EQ(chown(Path("p").c_str(), kOtherUserId, kOtherGroupId), 0);
  ASSERT_EQ(chmod(Path("p").c_str(), 01777), 0);
  const std::string secret = Write("secret", "private\n");
  ASSERT_EQ(chmod(secret.c_str(), 0600), 0);
  InstallFakeProgram("Tavrin", {"exit 0"});
  InstallFakeProgram("Dovrel", {"exit 0"});
  struct Case {
    const char* log;
    const char* program;
    std::function<void()> start;
  };
  const Case kCases[] = {
      {"AT1.log", "Tavrin", [this] { ProductSFM(); }},
      {"MVS1.log", "Dovrel", [this] { ProductMVS(); }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.log);
    const std::string log = Path(std::string("p/") + c.log);
    std::string why;
    ASSERT_TRUE(PlantLinkOfThirdUser("../secret", log, &why)) << why;
    dialogs_.messages.clear();
    Tree()->setCurrentItem(Tree()->topLevelItem(1));
    AcceptDialog();
    c.start();
    // The link leads to a regular file: the log is there, not to be made.
    const std::string message =
        RunLogNotWritableText(QString::fromStdString(log),
                              QString::fromStdString(PlantedLinkRefusal(log)),
                              true)
            .toStdString();
    EXPECT_EQ(dialogs_.messages, std::vector<std::string>{message});
    EXPECT_FALSE(JobRunning());
    EXPECT_FALSE(boost::filesystem::exists(
        Path(std::string("bin/") + c.program + ".args")));
  }
  EXPECT_EQ(Contents(secret), "private\n");
}

TEST_F(NimbrelPlantedFilesTest, AnInputFileThatIsAFifoStopsANewReconstruction) {
  OpenProject(3, {});
  InstallFakeProgram("Tavrin", {"exit 0"});
  // Planted after the open, which read the photographs from the file.
  boost::filesystem::remove(Path("p/工程.xml"));
  PlantedFifo fifo(Path("p/工程.xml"));
  ASSERT_TRUE(fifo.made());
  Tree()->setCurrentItem(Tree()->topLevelItem(0));
  AcceptDialog();
  ProductSFM();
  const std::string message =
      ReadFailedText(ProjectFile("工程.xml"), kFifoReason,
                     QString::fromUtf8(kRunNotStartedSentence))
          .toStdString();
  EXPECT_EQ(dialogs_.messages, std::vector<std::string>{message});
  EXPECT_FALSE(JobRunning());
  EXPECT_FALSE(boost::filesystem::exists(Path("bin/Tavrin.args")));
  EXPECT_EQ(Tree()->topLevelItemCount(), 1);
  // The log the start made goes again with the number.
  EXPECT_FALSE(boost::filesystem::exists(Path("p/AT1.log")));
  EXPECT_FALSE(fifo.guard_opened()) << "the window waited for the FIFO";
}

TEST_F(NimbrelPlantedFilesTest, ASceneFileThatIsAFifoShowsTheModelsWithoutIt) {
  boost::filesystem::create_directories(Path("p"));
  Write("p/Cameras1_0.txt", "1 PINHOLE 10 10 1 1 5 5\r\n");
  Write("p/Images1_0.txt", "4 1 0 0 0 0 0 0 1 photo0.jpg\r\n\r\n");
  PlantedFifo fifo(Path("p/sfm1.osgb"));
  ASSERT_TRUE(fifo.made());
  OpenProject(3, {Recon(1, {kFeaturesDone, kAdjustmentDone1})});
  EXPECT_EQ(ShownModels(1), 1u);
  EXPECT_FALSE(fifo.guard_opened()) << "the AT view waited for the FIFO";
}

TEST_F(NimbrelPlantedFilesTest, APhotographThatIsAFifoShowsNothing) {
  PlantedFifo fifo(Path("photo.jpg"));
  ASSERT_TRUE(fifo.made());
  EXPECT_TRUE(
      CBitmapWidget::LoadPhoto(QString::fromStdString(Path("photo.jpg")))
          .isNull());
  EXPECT_FALSE(fifo.guard_opened()) << "the read waited for the FIFO";
}

}  // namespace
}  // namespace zephal
