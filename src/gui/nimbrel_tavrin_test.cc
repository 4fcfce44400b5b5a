// The window runs the real engine on a small rendered project, on the fixed
// queue names the engine opens (one such test at a time on the machine).

#include "engine/project_folder_lock.h"
#include "gui/core/recon_in_use.h"
#include "gui/nimbrel_job_test_fixture.h"
#include "testing/synthetic_photos.h"

namespace zephal {
namespace {

class NimbrelTavrinTest : public NimbrelJobTest {
 protected:
  // The test holds the lock of the fixed names (waiting for other runs),
  // not the window.
  StatusQueueNames QueueNames() override {
    lock_ = StatusQueuesLock::Acquire();
    lock_job_queues_ = false;
    return StatusQueueNames();
  }

  void TearDown() override {
    NimbrelJobTest::TearDown();
    lock_.reset();
  }

  std::unique_ptr<StatusQueuesLock> lock_;
};

TEST_F(NimbrelTavrinTest, AtRunOfARenderedProject) {
  ASSERT_NE(lock_, nullptr);
  testing::SyntheticPhotoSetOptions options;
  options.num_views = 3;
  options.width = 330;
  options.height = 250;
  options.focal_length = 300;
  const testing::SyntheticPhotoSet set =
      testing::MakeSyntheticPhotoSet(options);
  std::vector<PhotoRow> rows;
  for (int i = 0; i < options.num_views; ++i) {
    const std::string path = Path("photo" + std::to_string(i) + ".jpg");
    ASSERT_TRUE(testing::WriteSyntheticPhoto(
        testing::RenderSyntheticPhoto(set.scene, set.views[i]), path, 300));
    PhotoRow row;
    row[kPhotoName] = FileNameOfPath(QString::fromStdString(path));
    row[kPhotoWidth] = "330";
    row[kPhotoHeight] = "250";
    row[kPhotoPriorFocal] = "300";
    row[kPhotoUserFocal] = "0.00";
    row[kPhotoGroup] = QString::fromUtf8("1组");
    row[kPhotoPath] = QString::fromStdString(path);
    rows.push_back(row);
  }
  OpenProject(3, {}, rows);
  boost::filesystem::create_symlink(ZEPHAL_TAVRIN, Path("bin/Tavrin"));
  AcceptDialog();
  ProductSFM();
  ASSERT_TRUE(JobRunning());
  WaitForProgramEnd();
  Poll();

  EXPECT_FALSE(JobRunning());
  EXPECT_FALSE(QueuesExist());
  EXPECT_EQ(LockableControls(), Unlocked());
  EXPECT_EQ(Progress(), 100);
  EXPECT_TRUE(boost::filesystem::exists(Path("p/extractresult1.txt")));
  const std::vector<std::string> steps = StepTexts(1);
  ASSERT_EQ(steps.size(), 2u);
  EXPECT_EQ(steps[0], "1特征点 成功");
  // Three views of one textured scene make one model.
  EXPECT_EQ(Info(), "AT完成");
  EXPECT_EQ(steps[1], "2光束平差 成功 模型数:1");
  for (const char* file :
       {"Cameras1_0.txt", "Images1_0.txt", "sfm1.osgb", "AABB1.txt"}) {
    EXPECT_TRUE(boost::filesystem::exists(Path(std::string("p/") + file)))
        << file;
  }
  EXPECT_EQ(SavedStepTexts(1), steps);
  // The engine's console output is the run's log; its count of the
  // photographs used is shown with the log's name.
  EXPECT_EQ(LogLinesAfter("执行AT"),
            (std::vector<std::string>{"AT完成",
                                      "  Photographs used: 3 of the 3 listed.",
                                      "运行记录：" + Path("p/AT1.log")}));
  EXPECT_NE(Contents(Path("p/AT1.log")).find(Path("p/工程1.xml")),
            std::string::npos)
      << Contents(Path("p/AT1.log"));

  // Had the window died before the end was saved, the project would open
  // with the finished run the engine's log and result files show.
  std::vector<ProjectTreeEntry> tree(2);
  tree[1].number = 1;
  tree[1].steps = {MakeStepItem(1, {kStepRunning, 0, 0, 0, 0, 0, 0})};
  ASSERT_TRUE(WriteProjectFile(ProjectFile("工程.prj"), tree));
  ReopenProject();
  EXPECT_EQ(StepTexts(1), steps);
  EXPECT_EQ(SavedStepTexts(1), steps);
  EXPECT_EQ(
      LogLinesAfter("装载工程:p"),
      (std::vector<std::string>{"重建1的上次运行已在本程序之外结束：AT完成",
                                "  Photographs used: 3 of the 3 listed.",
                                "运行记录：" + Path("p/AT1.log")}));

  // Another engine holds the folder: a bundle adjustment is refused before
  // any work, the folder's lock asked before the settings, and the model
  // stays, as does the log of the run that made it.
  std::unique_ptr<ProjectFolderLock> other_engine;
  std::string reason;
  ASSERT_EQ(ProjectFolderLock::TryAcquire(Path("p"), &other_engine, &reason),
            ProjectFolderLock::Result::kLocked);
  Tree()->setCurrentItem(Tree()->topLevelItem(1));
  dialogs_.messages.clear();
  ProductSFM();
  EXPECT_FALSE(JobRunning());
  EXPECT_EQ(dialogs_.messages,
            std::vector<std::string>{
                ReconInUseText(1, ReconAction::kRunAgain, QString(), false)
                    .toStdString()});
  EXPECT_EQ(StepTexts(1), steps);
  EXPECT_EQ(SavedStepTexts(1), steps);
  EXPECT_NE(Contents(Path("p/AT1.log")).find("Photographs used: 3 of the 3"),
            std::string::npos);
}

}  // namespace
}  // namespace zephal
