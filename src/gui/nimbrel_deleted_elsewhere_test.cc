// What a window does with a reconstruction or a group that another window
// deleted while it still shows it: it acts on nothing else under its
// number or name, and no file of it comes back.

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "gui/core/file_problems.h"
#include "gui/core/project_edits.h"
#include "gui/nimbrel_two_windows_test_fixture.h"
#include "util/write_failure_test_helpers.h"

namespace zephal {
namespace {

namespace fs = boost::filesystem;

TEST_F(NimbrelTwoWindowsTest, AWindowActsOnlyOnTheReconstructionItShows) {
  const std::string not_saved = "这次修改没有保存。";
  struct Case {
    const char* what;
    // After deleting 重建2, A makes a new reconstruction and runs it.
    bool a_makes_new;
    std::function<void()> b;  // on the 重建2 it still shows, selected
    std::string consequence;
  };
  const Case kCases[] = {
      {"B deletes it", true, [&] { DeleteRecon(B(), 2); },
       ReconNotDeletedSentence(2).toStdString()},
      {"B runs its AT again", true,
       [&] {
         AsB([&] {
           AcceptDialog();
           ProductSFM();
         });
       },
       kRunNotStartedSentence},
      {"B runs its dense steps", true,
       [&] {
         AsB([&] {
           AcceptDialog();
           ProductMVS();
         });
       },
       kRunNotStartedSentence},
      {"B ungroups all of its photo set", false, [&] { DeleteAllGroups(B()); },
       not_saved},
      {"B types a focal length in its photo set", false,
       [&] { TypeFocal(B(), "p2", "2900"); }, not_saved},
      {"B dissolves a group of its photo set", true,
       [&] { Dissolve(B(), "1组"); }, not_saved},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    OpenInBoth({Recon(1, {kFeaturesDone, kAdjustmentDone2}),
                Recon(2, {kFeaturesDone, kAdjustmentDone2})});
    Write("p/工程2.xml",
          EngineInputFileText(
              {Row("p0", "1组"), Row("p1", "1组"), Row("p2", "未分组")}));
    Write("p/kp2.txt", "the old 重建2's");
    SelectTopLevel(B(), 2);
    ASSERT_EQ(ShownPhotos(B()).size(), 3u);
    DeleteRecon(A(), 2);
    if (c.a_makes_new) RunAtToSuccess();
    ASSERT_TRUE(dialogs_.messages.empty()) << dialogs_.messages[0];
    const std::vector<int> stored = StoredRecons();
    const std::vector<int> expected_stored =
        c.a_makes_new ? std::vector<int>{1, 3} : std::vector<int>{1};
    ASSERT_EQ(stored, expected_stored);
    const std::map<std::string, std::string> before = FolderContents();
    dialogs_.ran.clear();

    c.b();
    // B says that the reconstruction it showed was deleted, touches no
    // file, and shows what 工程.prj holds.
    EXPECT_EQ(dialogs_.messages,
              std::vector<std::string>{
                  ReconGoneText(2, ProjectFile("工程.prj")).toStdString() +
                  "。" + c.consequence});
    EXPECT_TRUE(dialogs_.ran.empty()) << "no settings asked";
    EXPECT_EQ(FolderContents(), before);
    EXPECT_FALSE(fs::exists(Path("p/工程2.xml")));
    EXPECT_EQ(StoredRecons(), stored);
    EXPECT_EQ(ShownRecons(B()), stored);
    EXPECT_EQ(ShownPhotos(B()), StoredPhotos());
  }
}

TEST_F(NimbrelTwoWindowsTest, ABoundOfADeletedReconstructionIsRefused) {
  const std::string box =
      "-1.000000 1.000000 -1.000000 1.000000 0.000000 2.000000\r\n";
  struct Case {
    const char* what;
    // The box file outlives the delete (another user's file in a shared
    // folder, an immutable file).
    bool box_file_stays;
  };
  const Case kCases[] = {{"its box file could not be removed", true},
                         {"its box file went with it", false}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    OpenInBoth({Recon(1, {kFeaturesDone, kAdjustmentDone2}),
                Recon(2, {kFeaturesDone, kAdjustmentDone2})});
    ASSERT_TRUE(WriteCameraSquares(Path("p/sfm2.osgb"), {}));
    for (const char* name :
         {"Cameras2_0", "Images2_0", "Cameras2_1", "Images2_1"}) {
      Write(std::string("p/") + name + ".txt", "");
    }
    Write("p/AABB2.txt", box + box);
    SelectTopLevel(B(), 2);
    ShowAtTab(B());
    ASSERT_EQ(Boxes(B()).size(), 2u);
    DeleteRecon(A(), 2);
    if (c.box_file_stays) Write("p/AABB2.txt", box + box);
    ASSERT_TRUE(dialogs_.messages.empty()) << dialogs_.messages[0];
    const std::map<std::string, std::string> before = FolderContents();

    EditBound(B(), 0, -0.5);
    EXPECT_EQ(dialogs_.messages,
              std::vector<std::string>{
                  ReconGoneText(2, ProjectFile("工程.prj")).toStdString() +
                  "。这次修改没有保存。"});
    EXPECT_EQ(FolderContents(), before);
    EXPECT_EQ(ShownRecons(B()), std::vector<int>{1});
  }
}

TEST_F(NimbrelTwoWindowsTest, AWindowActsOnlyOnTheGroupItShows) {
  struct Case {
    const char* what;
    std::function<void()> b;  // on the 1组 of p0 and p1 it still shows
  };
  const Case kCases[] = {
      {"B dissolves it", [&] { Dissolve(B(), "1组"); }},
      {"B puts p0 into it", [&] { JoinGroup(B(), "p0", "1组"); }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    OpenInBoth({});
    // A dissolves 1组 and makes a new group of p2, named 1组 again.
    Dissolve(A(), "1组");
    JoinGroup(A(), "p2", "新建分组");
    const std::vector<std::string> stored = {
        "p0.jpg 未分组 0.00", "p1.jpg 未分组 0.00", "p2.jpg 1组 0.00"};
    ASSERT_EQ(StoredPhotos(), stored);
    ASSERT_TRUE(dialogs_.messages.empty()) << dialogs_.messages[0];

    c.b();
    EXPECT_EQ(dialogs_.messages,
              std::vector<std::string>{
                  "文件“" + ProjectFile("工程.xml").toStdString() +
                  "”中的分组“1组”已不是窗口显示的那些照片：它已被其他窗口或"
                  "程序改动，或者解除后又有新的分组使用了这个名称。"
                  "这次修改没有保存。"});
    EXPECT_EQ(StoredPhotos(), stored);
    EXPECT_EQ(ShownPhotos(B()), stored);
  }
}

TEST_F(NimbrelTwoWindowsTest, AClaimIsUndoneOnlyOverItsOwnSteps) {
  const StepValues features_failed = {kStepFailed, 1, 7, 0, 0, 0, 0};
  struct Case {
    const char* what;
    int selected;  // top-level item B runs
    int number;    // the reconstruction its claim is of
    // Keeps the run from starting, after the claim was saved.
    std::function<void()> block;
  };
  const Case kCases[] = {
      {"a run again whose log cannot be started", 1, 1,
       [&] { fs::create_directories(Path("p/AT1.log")); }},
      {"a new reconstruction whose photo set cannot be read", 0, 2,
       [&] { Write("p/工程.xml", "not a photo set"); }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    OpenInBoth({Recon(1, {kFeaturesDone, kAdjustmentDone2})});
    c.block();
    // While B tells why its run did not start, another window ends what
    // B's claim started: its steps are no longer B's claim.
    std::vector<ProjectTreeEntry> changed;
    bool ended = false;
    dialogs_.on_message_closed = [&] {
      if (ended) return;
      ended = true;
      QString error;
      ASSERT_TRUE(ReadProjectFile(ProjectFile("工程.prj"), &changed, &error));
      ASSERT_EQ(changed.back().number, c.number);
      changed.back().steps = {MakeStepItem(1, features_failed)};
      ASSERT_TRUE(WriteProjectFile(ProjectFile("工程.prj"), changed));
    };
    InstallFakeProgram("Tavrin", {"exit 0"});
    AsB([&] {
      SelectTopLevel(window_.get(), c.selected);
      AcceptDialog();
      ProductSFM();
      EXPECT_FALSE(JobRunning());
    });
    dialogs_.on_message_closed = nullptr;
    ASSERT_EQ(dialogs_.messages.size(), 1u);
    // B's release left them.
    EXPECT_EQ(SavedStepTexts(c.number),
              std::vector<std::string>{"1特征点 失败"});
  }
}

TEST_F(NimbrelTwoWindowsTest, AFailedPhotoSetSaveShowsWhatTheFileHolds) {
  OpenInBoth({});
  Import(A(), {Photo("a3")});
  WithFileSizeLimit(1, [&] { TypeFocal(B(), "p2", "2900"); });
  ASSERT_EQ(dialogs_.messages.size(), 1u);
  // The photographs, groups and focal lengths a run takes: A's import, and
  // not B's focal length.
  const std::vector<std::string> stored = {"a3.jpg 未分组 0.00",
                                           "p0.jpg 1组 0.00", "p1.jpg 1组 0.00",
                                           "p2.jpg 未分组 0.00"};
  EXPECT_EQ(StoredPhotos(), stored);
  EXPECT_EQ(ShownPhotos(B()), stored);
}

}  // namespace
}  // namespace zephal
