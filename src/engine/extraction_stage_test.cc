#include "engine/extraction_stage.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QGuiApplication>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

#include "base/reconstruction_export.h"
#include "base/run_state.h"
#include "engine/status_sender.h"
#include "testing/synthetic_photos.h"
#include "util/temp_folder_test_fixture.h"

namespace zephal {
namespace {

// The test program's application object, made on first use when a display
// exists (the stage then borrows it and makes its OpenGL context).
bool MakeTestApplication() {
  static QGuiApplication* application = []() -> QGuiApplication* {
    if (!DisplayAvailable()) return nullptr;
    static int argc = 1;
    static char name[] = "zephal_engine_test";
    static char* argv[] = {name, nullptr};
    return new QGuiApplication(argc, argv);
  }();
  return application != nullptr;
}

size_t CountOccurrences(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos;
       at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

// Two rendered photographs, the status queues of this test alone (the
// application's end and the engine's sender, whose clock lets every progress
// record through) and a clean run state.
class ExtractionStageTest : public TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    ResetRunState();
    testing::SyntheticPhotoSetOptions set_options;
    set_options.num_views = 2;
    set_options.width = 322;
    set_options.height = 241;
    set_options.focal_length = 300;
    const testing::SyntheticPhotoSet set =
        testing::MakeSyntheticPhotoSet(set_options);
    for (int k = 0; k < 2; ++k) {
      photos_.push_back(Path("photo" + std::to_string(k) + ".jpg"));
      ASSERT_TRUE(testing::WriteSyntheticPhoto(
          testing::RenderSyntheticPhoto(set.scene, set.views[k]), photos_[k],
          300));
    }

    const std::string prefix =
        "zephal-" + std::to_string(getpid()) + "-" +
        ::testing::UnitTest::GetInstance()->current_test_info()->name() + "-";
    StatusQueueNames names;
    names.status = prefix + kStatusQueueName;
    names.stop = prefix + kStopQueueName;
    application_ = StatusQueues::Create(names);
    ASSERT_NE(application_, nullptr);
    sender_ = std::make_unique<StatusSender>([this] { return now_ += 5000; });
    sender_->Connect(StatusQueues::Open(names));

    options_.sift.max_num_features = 300;
    options_.num_threads = 3;
    options_.project_dir = folder_.string() + "/";
    options_.project_number = 4;
    options_.use_opengl_context = false;
  }

  void TearDown() override {
    ResetRunState();
    TempFolderTest::TearDown();
  }

  void UsePhotographs(const std::vector<std::string>& paths) {
    for (size_t i = 0; i < paths.size(); ++i) {
      photo_paths.push_back(paths[i]);
      photo_records.push_back({322, 241, static_cast<int32_t>(10 + i)});
    }
  }

  std::vector<StatusMessage> Records() {
    std::vector<StatusMessage> records;
    StatusMessage record;
    while (application_->TryReceiveStatus(&record) == 1) {
      records.push_back(record);
    }
    return records;
  }

  std::vector<std::string> photos_;
  std::unique_ptr<StatusQueues> application_;
  uint32_t now_ = 0;
  std::unique_ptr<StatusSender> sender_;
  ExtractionStageOptions options_;
};

TEST_F(ExtractionStageTest, SkippedPhotographKeepsThePhotoIndexesOfTheOthers) {
  UsePhotographs({photos_[0], Path("missing.jpg"), photos_[1]});
  ::testing::internal::CaptureStdout();
  ASSERT_EQ(ExtractPhotographs(options_, sender_.get()), 0);
  const std::string console = ::testing::internal::GetCapturedStdout();

  ASSERT_EQ(image_records.size(), 2u);
  EXPECT_EQ(image_records[0].ImageId(), 1u);
  EXPECT_EQ(image_records[1].ImageId(), 3u);
  EXPECT_EQ(image_records[0].CameraId(), 10u);
  EXPECT_EQ(image_records[1].CameraId(), 12u);
  EXPECT_EQ(image_records[1].Name(), photos_[1]);
  EXPECT_TRUE(std::isnan(image_records[0].TvecPrior().x())) << "no GPS";
  EXPECT_EQ(image_names, (std::vector<std::string>{photos_[0], photos_[1]}));
  ASSERT_EQ(image_keypoints.size(), 2u);
  EXPECT_EQ(image_keypoints[0].size(), 300u) << "the cap is filled";
  // The colours at the keypoints, as a read of the photograph gives them.
  ASSERT_EQ(image_colours.size(), 2u);
  for (int image = 0; image < 2; ++image) {
    Bitmap rgb;
    ASSERT_TRUE(rgb.Read(photos_[image], /*as_rgb=*/true));
    EXPECT_EQ(image_colours[image],
              SampleColours(rgb, KeypointsToPoints2D(image_keypoints[image])));
  }

  EXPECT_EQ(Contents(Path("extractresult4.txt")), "2\r\n0 2 ");
  const std::string keypoint_file = Contents(Path("kp4.txt"));
  int32_t count = 0;
  std::memcpy(&count, keypoint_file.data(), 4);
  EXPECT_EQ(count, 2);
  // Every descriptor row of the file has unit L2 norm.
  const std::string descriptor_file = Contents(Path("kpd4.txt"));
  size_t offset = 4;
  for (int image = 0; image < 2; ++image) {
    int32_t rows = 0;
    std::memcpy(&rows, descriptor_file.data() + offset, 4);
    offset += 4;
    ASSERT_EQ(rows, static_cast<int32_t>(image_keypoints[image].size()));
    for (int32_t r = 0; r < rows; ++r) {
      float row[128];
      std::memcpy(row, descriptor_file.data() + offset, sizeof(row));
      offset += sizeof(row);
      double norm = 0;
      for (const float value : row) norm += value * value;
      ASSERT_NEAR(norm, 1.0, 1e-4) << "image " << image << " row " << r;
    }
  }
  EXPECT_EQ(offset, descriptor_file.size());

  const size_t first = console.find("Processing file [1/3]");
  const size_t second = console.find("Processing file [2/3]");
  const size_t third = console.find("Processing file [3/3]");
  EXPECT_EQ(console.find("no stop"), 0u);
  EXPECT_TRUE(first < second && second < third && third != std::string::npos);

  const std::vector<StatusMessage> records = Records();
  ASSERT_EQ(records.size(), 2u) << "one per extracted photograph";
  for (size_t r = 0; r < 2; ++r) {
    EXPECT_EQ(records[r].code, kStatusExtractProgress);
    EXPECT_EQ(records[r].count, 2);
    EXPECT_EQ(records[r].values[1], 3);
  }
  EXPECT_EQ(records[0].values[0], 1);
  EXPECT_EQ(records[1].values[0], 3);
}

// A stop poll that answers true from the workers' n-th poll on; the stage's
// loop, on the test's thread, only sees the answer. With one worker and one
// thread per photograph the workers' polls come in a fixed order: the start
// of each photograph, then the kit's steps.
class WorkerPolls {
 public:
  explicit WorkerPolls(int stop_at) : stop_at_(stop_at) {}
  bool operator()() {
    if (std::this_thread::get_id() == loop_) return count_ >= stop_at_;
    return ++count_ >= stop_at_;
  }
  int count() const { return count_; }

 private:
  const std::thread::id loop_ = std::this_thread::get_id();
  const int stop_at_;
  std::atomic<int> count_{0};
};

TEST_F(ExtractionStageTest, AStopInsideAPhotographKeepsTheOnesDone) {
  options_.num_threads = 1;
  options_.threads_per_photo = 1;
  // The workers' polls of one photograph, and its features.
  auto never = std::make_shared<WorkerPolls>(INT_MAX);
  options_.poll_stop = [never] { return (*never)(); };
  UsePhotographs({photos_[0]});
  ASSERT_EQ(ExtractPhotographs(options_, sender_.get()), 0);
  const int per_photo = never->count();
  ASSERT_GE(per_photo, 4) << "the kit polls between its steps";
  EXPECT_EQ(photos_not_reached, 0u);
  const FeatureKeypoints whole = image_keypoints.at(0);

  struct Case {
    int stop_at;
    size_t kept;
    const char* extracted;
  };
  const Case kCases[] = {
      {1, 0, "0\r\n"},
      // At the start of the second photograph.
      {per_photo + 1, 1, "1\r\n0 "},
      // Inside the kit, at its second step on the third photograph.
      {2 * per_photo + 3, 2, "2\r\n0 1 "},
  };
  for (const Case& test : kCases) {
    SCOPED_TRACE(test.stop_at);
    ResetRunState();
    UsePhotographs(std::vector<std::string>(6, photos_[0]));
    auto polls = std::make_shared<WorkerPolls>(test.stop_at);
    options_.poll_stop = [polls] { return (*polls)(); };
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    ASSERT_EQ(ExtractPhotographs(options_, sender_.get()), 0);
    const std::string console = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(user_interrupted, 1);
    // The photograph under way gave up at the stop: no poll after it.
    EXPECT_EQ(polls->count(), test.stop_at);
    ASSERT_EQ(image_keypoints.size(), test.kept);
    EXPECT_EQ(photos_not_reached, 6 - test.kept);
    for (const FeatureKeypoints& keypoints : image_keypoints) {
      ASSERT_EQ(keypoints.size(), whole.size());
      for (size_t k = 0; k < whole.size(); ++k) {
        EXPECT_EQ(keypoints[k].x, whole[k].x);
        EXPECT_EQ(keypoints[k].scale, whole[k].scale);
      }
    }
    EXPECT_EQ(Contents(Path("extractresult4.txt")), test.extracted);
    // The line of the photograph under way may be out (the loop was
    // waiting for it); none after it.
    EXPECT_EQ(console.find("Processing file [" + std::to_string(test.kept + 2) +
                           "/6]"),
              std::string::npos);
  }
  // A later extraction without a stop reached every photograph: the count
  // of the stopped one above does not outlive it.
  options_.poll_stop = [never] { return (*never)(); };
  ASSERT_EQ(ExtractPhotographs(options_, sender_.get()), 0);
  EXPECT_EQ(photos_not_reached, 0u);
}

TEST_F(ExtractionStageTest, AStopRequestOnTheQueueEndsTheStage) {
  UsePhotographs({photos_[0], photos_[1]});
  ASSERT_EQ(application_->TrySendStop(7), 1);
  ASSERT_EQ(application_->TrySendStop(kStopRequest), 1);
  ::testing::internal::CaptureStdout();
  EXPECT_THROW(RunExtractionStage(options_, sender_.get()), VornException);
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(user_interrupted, 1);
  EXPECT_TRUE(image_records.empty());
  EXPECT_EQ(Contents(Path("extractresult4.txt")), "0\r\n");
}

TEST_F(ExtractionStageTest, SameFeaturesWithAndWithoutTheOpenGLContext) {
  UsePhotographs({photos_[0], photos_[1]});
  options_.num_threads = 1;
  ::testing::internal::CaptureStderr();
  ASSERT_EQ(RunExtractionStage(options_, sender_.get()), 0);
  const std::string warnings = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(CountOccurrences(warnings, "WARNING: No OpenGL context"), 1u);
  const std::string headless = Contents(Path("kp4.txt"));
  const std::string headless_descriptors = Contents(Path("kpd4.txt"));

  if (!MakeTestApplication()) {
    GTEST_SKIP() << "no display: run the tests under xvfb-run -a";
  }
  ResetRunState();
  UsePhotographs({photos_[0], photos_[1]});
  options_.use_opengl_context = true;
  options_.num_threads = 3;
  options_.project_number = 5;
  ::testing::internal::CaptureStderr();
  ASSERT_EQ(RunExtractionStage(options_, sender_.get()), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(Contents(Path("kp5.txt")), headless);
  EXPECT_EQ(Contents(Path("kpd5.txt")), headless_descriptors);
}

using ExtractionStageDeathTest = ExtractionStageTest;

// A DISPLAY left from another session, or a virtual server that is
// restarting, cannot be reached: the stage goes on without a context, as
// without a display, instead of ending the engine. In a child process, where
// no application object exists yet.
TEST_F(ExtractionStageDeathTest, ADisplayThatCannotBeReachedGivesNoContext) {
  UsePhotographs({photos_[0], photos_[1]});
  options_.use_opengl_context = true;
  EXPECT_EXIT(
      {
        unsetenv("QT_QPA_PLATFORM");
        unsetenv("WAYLAND_DISPLAY");
        setenv("DISPLAY", ":65123", 1);
        std::_Exit(RunExtractionStage(options_, sender_.get()));
      },
      ::testing::ExitedWithCode(0), "WARNING: No OpenGL context can be made");
}

TEST(ExtractLoadedPhotograph, ColourBitmapIsSkippedWithAMessage) {
  Bitmap colour;
  ASSERT_TRUE(colour.Allocate(64, 48, /*as_rgb=*/true));
  std::unique_ptr<SiftKit> kit = CreateSiftKit();
  const PhotographFeatures features =
      ExtractLoadedPhotograph(SiftExtractionOptions(), colour, kit.get());
  EXPECT_FALSE(features.extracted);
  EXPECT_EQ(features.err,
            "  ERROR: Could not convert the image to 8-bit grey.\n");
}

}  // namespace
}  // namespace zephal
