/*
 * Tests DescribeStatus and ProgressLine on fixed records. It then runs the status peer program in
 * place of the engine to check how a first interrupt, a second interrupt and a stop request queued
 * before start each end the run. The checks cover both the exit status and the records that were
 * handed over.
 */
#include "engine/engine_run.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>

namespace zephal {
namespace {

TEST(DescribeStatus, ProgressBarFollowsTheApplicationsRanges) {
  struct Case {
    int32_t code;
    int32_t count;
    std::vector<int32_t> values;
    int percent;
    const char* text;
  };
  // Each case gives a code, a count and the leading values. For example, mapping 80 of 120 images
  // gives 85 percent, and a zero denominator leaves the percent at -1.
  const Case kCases[] = {
      {0, 2, {3, 40}, 1, "Feature extraction 3/40"},
      {1, 2, {2, 3}, 41, "Pair matching 2/3"},
      {1, 2, {2, 0}, -1, "Pair matching 2/0"},
      {2, 4, {120, 2, 80, 30}, 85, "Mapping 120 images, registered: 80, 30"},
      {2, 3, {0, 1, 5}, -1, "Mapping 0 images, registered: 5"},
      {14, 2, {1, 0}, -1, "Features and matches done"},
      {15, 2, {2, 2}, 100, "Finished without a model"},
      {15,
       4,
       {2, 4, 80, 30},
       100,
       "Finished: 2 models, registered images 80, 30"},
      {15, 2, {1, 0}, 100, "Cancelled"},
      {15, 2, {0, 0}, 100, "Failed"},
      {13, 0, {}, -1, "Ignored record of code 13"},
      {99, 0, {}, -1, "Ignored record of code 99"},
  };
  for (const Case& c : kCases) {
    StatusMessage record;
    record.code = c.code;
    record.count = c.count;
    std::copy(c.values.begin(), c.values.end(), record.values);
    const StatusView view = DescribeStatus(record);
    EXPECT_EQ(view.percent, c.percent) << c.text;
    EXPECT_EQ(view.text, c.text);
  }
}

TEST(DescribeStatus, ProgressLineDrawsTheBar) {
  EXPECT_EQ(ProgressLine(50, "Pair matching 5/10", 10),
            "[#####.....]  50%  Pair matching 5/10");
  EXPECT_EQ(ProgressLine(100, "Done", 4), "[####] 100%  Done");
}

// The status peer stands in for the engine on queues of this test alone.
class EngineRunTest : public ::testing::Test {
 protected:
  std::unique_ptr<EngineRun> Prepare() {
    EngineRunOptions options;
    // The process id and test name keep these queue names from colliding with other runs or with
    // the other tests here.
    const std::string prefix =
        "zephal-" + std::to_string(getpid()) + "-" +
        ::testing::UnitTest::GetInstance()->current_test_info()->name() + "-";
    options.queue_names.status = prefix + kStatusQueueName;
    options.queue_names.stop = prefix + kStopQueueName;
    options.program = ZEPHAL_STATUS_PEER;
    options.arguments = {"zephal_status_peer", options.queue_names.status,
                         options.queue_names.stop};
    std::string error;
    std::unique_ptr<EngineRun> run = EngineRun::Prepare(options, &error);
    EXPECT_NE(run, nullptr) << error;
    return run;
  }
};

TEST_F(EngineRunTest, AnInterruptBecomesTheStopRequest) {
  std::unique_ptr<EngineRun> run = Prepare();
  ASSERT_NE(run, nullptr);
  std::string error;
  ASSERT_TRUE(run->Start(&error)) << error;
  // A counter already at 1 makes Follow send the stop request on its first pass. The peer answers
  // with one progress record and a cancelled finish, then exits with code 1.
  const std::atomic<int> interrupt{1};
  std::vector<StatusMessage> records;
  const ExitStatus status = run->Follow(
      [&](const StatusMessage& record) { records.push_back(record); },
      &interrupt);
  EXPECT_TRUE(status.exited);
  EXPECT_EQ(status.code, 1);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].code, kStatusExtractProgress);
  EXPECT_EQ(records[1].code, kStatusSparseFinished);
  EXPECT_EQ(records[1].values[0], kResultCancelled);
}

TEST_F(EngineRunTest, ASecondInterruptEndsTheProgram) {
  std::unique_ptr<EngineRun> run = Prepare();
  ASSERT_NE(run, nullptr);
  ASSERT_TRUE(run->Start());
  // Starting at 2 skips the stop request and kills the process at once, so it ends by SIGKILL
  // rather than by exiting.
  const std::atomic<int> interrupt{2};
  const ExitStatus status =
      run->Follow([](const StatusMessage&) {}, &interrupt);
  EXPECT_FALSE(status.exited);
  EXPECT_EQ(status.signal, SIGKILL);
}

TEST_F(EngineRunTest, QueuesCanBePreparedBeforeTheProgramStarts) {
  std::unique_ptr<EngineRun> run = Prepare();
  ASSERT_NE(run, nullptr);
  EXPECT_FALSE(run->started());
  // The stop request waits in the queue before the program exists. The peer still takes it and
  // ends as cancelled, with exit code 1 and two records.
  ASSERT_EQ(run->queues().TrySendStop(kStopRequest), 1);
  ASSERT_TRUE(run->Start());
  std::vector<StatusMessage> records;
  const ExitStatus status = run->FollowAndCollect(&records);
  EXPECT_EQ(status.code, 1) << "the queued stop request was taken";
  EXPECT_EQ(records.size(), 2u);
}

}  // namespace
}  // namespace zephal
