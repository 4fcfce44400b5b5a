// A read of a view's file off the window's thread: its outcome comes on the
// job's thread, and a read let go is asked to stop and never delivered,
// whenever it ends.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QTest>
#include <QThreadPool>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <osg/NodeVisitor>
#include <string>
#include <thread>
#include <vector>

#include "gui/held_scene_reads_test_helpers.h"
#include "gui/scene_read/scene_read.h"
#include "gui/scene_read/window/gate.h"
#include "gui/scene_read/window/sound_products.h"
#include "gui/scene_view_test_fixture.h"
#include "util/file_opening.h"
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
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return !delivered.paths.empty(); }, kHangBoundMs));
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
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return reads.started() == 1; }, kHangBoundMs));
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
      ASSERT_TRUE(
          QTest::qWaitFor([&] { return reads.cancelSeen(0); }, kHangBoundMs));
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
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return reads_.started() == 1; }, kHangBoundMs));
  job.reset();
  EXPECT_FALSE(reads_.guardExpired());
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return reads_.cancelSeen(0); }, kHangBoundMs));
  // The read ends with its scene after the job went (run under the
  // address sanitizer, this finds a post to the job that is gone).
  reads_.Release();
  HeldSceneReads::WaitForReadingThreads();
}

// Holds a read once its reading program has answered, before the window
// builds what it handed over, until the test lets it go on (or ends).
class HeldAtTheBuild {
 public:
  HeldAtTheBuild() : state_(std::make_shared<State>()) {}
  ~HeldAtTheBuild() { GoOn(); }
  HeldAtTheBuild(const HeldAtTheBuild&) = delete;
  HeldAtTheBuild& operator=(const HeldAtTheBuild&) = delete;

  // The check's option that holds the read there.
  std::function<void()> Hold() const {
    const std::shared_ptr<State> state = state_;
    return [state] {
      std::unique_lock<std::mutex> lock(state->mutex);
      state->answered = true;
      // A bound against a hang: the test lets it go long before.
      state->changed.wait_for(lock, std::chrono::minutes(1),
                              [&state] { return state->go_on; });
    };
  }
  bool answered() const {
    const std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->answered;
  }
  void GoOn() {
    {
      const std::lock_guard<std::mutex> lock(state_->mutex);
      state_->go_on = true;
    }
    state_->changed.notify_all();
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    bool answered = false;
    bool go_on = false;
  };
  const std::shared_ptr<State> state_;
};

int NodesOf(osg::Node* scene) {
  struct Count : osg::NodeVisitor {
    Count() : osg::NodeVisitor(TRAVERSE_ALL_CHILDREN) {}
    void apply(osg::Node& node) override {
      ++nodes;
      traverse(node);
    }
    int nodes = 0;
  } count;
  if (scene != nullptr) scene->accept(count);
  return count.nodes;
}

// The nodes the window built of what it read; -1 before the read ends.
using BuiltNodes = std::shared_ptr<std::atomic<int>>;

// Reads `product` apart from the window with `check`, as the window does,
// leaving in `built` the nodes the window built of what it read.
SceneReadFunction ReadCountingTheBuild(const std::string& product,
                                       const SceneCheckOptions& check,
                                       const BuiltNodes& built) {
  return [product, check, built](const QString&, const osgDB::Options*,
                                 const SceneReadCancel* cancel) {
    std::string reason;
    const int file = OpenFileToRead(product, &reason);
    EXPECT_GE(file, 0) << reason;
    SceneFileRead read = ReadSceneApart(file, product, "", check, cancel);
    close(file);
    *built = NodesOf(read.scene.get());
    return read;
  };
}

TEST_F(SceneReadJobTest, AReadLetGoWhileTheWindowBuildsWhatItReadBuildsNoMore) {
  // A product of many geodes, which the window builds a node at a time once
  // the reading program has handed it over: the application's end waits
  // for the reading threads, so a closed window would wait for the whole
  // build.
  constexpr int kGeodes = 20000;
  const std::string product = Path("geodes.osgb");
  ASSERT_TRUE(WriteOsgbOfGeodesSharingOneGeometry(product, kGeodes));
  struct Case {
    const char* what;
    // The window that owns the job closes, else the user cancels.
    bool close;
  };
  for (const Case c :
       {Case{"the window closed", true}, Case{"the read cancelled", false}}) {
    SCOPED_TRACE(c.what);
    HeldAtTheBuild held;
    SceneCheckOptions check;
    check.answered = held.Hold();
    const auto built = std::make_shared<std::atomic<int>>(-1);
    auto job = std::make_unique<SceneReadJob>(
        ReadCountingTheBuild(product, check, built));
    job->Start(QString::fromStdString(product), nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return held.answered(); }, 60000));
    if (c.close) {
      job.reset();
    } else {
      job->Cancel();
    }
    held.GoOn();
    ASSERT_TRUE(SceneReadingThreads()->waitForDone(60000));
    EXPECT_EQ(*built, 0);
  }
  // Not held, it builds every node.
  const auto built = std::make_shared<std::atomic<int>>(-1);
  SceneReadJob job(ReadCountingTheBuild(product, SceneCheckOptions(), built));
  job.Start(QString::fromStdString(product), nullptr);
  ASSERT_TRUE(SceneReadingThreads()->waitForDone(60000));
  EXPECT_GT(*built, kGeodes);
}

}  // namespace
}  // namespace zephal
