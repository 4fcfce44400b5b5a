// A read of a view's file off the window's thread: its outcome comes on the
// job's thread, and a read let go is asked to stop and never delivered,
// whenever it ends.

#include <gtest/gtest.h>

#include <QTest>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "gui/held_scene_reads_test_helpers.h"
#include "gui/scene_read/scene_read.h"
#include "gui/scene_view_test_fixture.h"
#include "util/temp_folder_test_fixture.h"

namespace zephal {
namespace {

// The outcomes a job delivered, by file.
struct Delivered {
  explicit Delivered(SceneReadJob* job) {
    QObject::connect(job, &SceneReadJob::Finished,
                     [this](const QString& path, const SceneFileRead& read) {
                       paths.push_back(path.toStdString());
                       scenes.push_back(read.scene.valid());
                       threads.push_back(std::this_thread::get_id());
                     });
  }
  std::vector<std::string> paths;
  std::vector<bool> scenes;
  std::vector<std::thread::id> threads;
};

class SceneReadJobTest : public TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    scene_ = QString::fromStdString(Path("sfm1.osgb"));
    ASSERT_TRUE(WriteCameraSquares(scene_.toStdString(), {{7, 0.0f}}));
  }
  void TearDown() override {
    reads_.Release();
    HeldSceneReads::WaitForReadingThreads();
    TempFolderTest::TearDown();
  }

  QString scene_;
  HeldSceneReads reads_;
};

TEST_F(SceneReadJobTest, TheOutcomeComesOnTheJobsThreadOnceTheReadEnded) {
  std::thread::id reading_thread;
  SceneReadJob job([&reading_thread](const QString&, const osgDB::Options*,
                                     const SceneReadCancel*) {
    reading_thread = std::this_thread::get_id();
    SceneFileRead read;
    read.reason = "read";
    return read;
  });
  Delivered delivered(&job);
  job.Start(scene_, nullptr);
  EXPECT_TRUE(job.reading());
  EXPECT_EQ(job.path(), scene_);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !delivered.paths.empty(); }));
  EXPECT_EQ(delivered.paths, std::vector<std::string>{scene_.toStdString()});
  EXPECT_EQ(delivered.threads[0], std::this_thread::get_id());
  EXPECT_NE(reading_thread, std::this_thread::get_id());
  EXPECT_FALSE(job.reading());
  EXPECT_TRUE(job.path().isEmpty());
}

TEST_F(SceneReadJobTest, AReadLetGoIsAskedToStopAndNeverDelivered) {
  struct Case {
    const char* what;
    // The read ends, its outcome posted, before the job lets it go.
    bool ended_first;
    // The job lets it go for another read, else by a cancel.
    bool another;
  };
  const Case kCases[] = {
      {"cancelled while it reads", false, false},
      {"cancelled after it ended", true, false},
      {"replaced while it reads", false, true},
      {"replaced after it ended", true, true},
  };
  const QString other = QString::fromStdString(Path("sfm2.osgb"));
  ASSERT_TRUE(WriteCameraSquares(other.toStdString(), {{9, 0.0f}}));
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    HeldSceneReads reads;
    SceneReadJob job(reads.Function());
    Delivered delivered(&job);
    job.Start(scene_, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return reads.started() == 1; }));
    if (c.ended_first) {
      reads.Release();
      SceneReadingThreads()->waitForDone();
    }
    if (c.another) {
      job.Start(other, nullptr);
    } else {
      job.Cancel();
      EXPECT_FALSE(job.reading());
    }
    if (!c.ended_first) {
      ASSERT_TRUE(QTest::qWaitFor([&] { return reads.cancelSeen(0); }));
      reads.Release();
    }
    HeldSceneReads::WaitForReadingThreads();
    EXPECT_EQ(delivered.paths,
              c.another ? std::vector<std::string>{other.toStdString()}
                        : std::vector<std::string>{});
  }
}

TEST_F(SceneReadJobTest, AJobGoesAtOnceDuringAReadWhichThenTouchesNothing) {
  auto job = std::make_unique<SceneReadJob>(reads_.Function());
  job->Start(scene_, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return reads_.started() == 1; }));
  job.reset();
  EXPECT_FALSE(reads_.guardExpired());
  ASSERT_TRUE(QTest::qWaitFor([&] { return reads_.cancelSeen(0); }));
  // The read ends with its scene after the job went (run under the
  // address sanitizer, this finds a post to the job that is gone).
  reads_.Release();
  HeldSceneReads::WaitForReadingThreads();
}

}  // namespace
}  // namespace zephal
