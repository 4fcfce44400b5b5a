/*
 * Tests StatusSender against real queues named after the pid and the test, with the fixture
 * keeping the application's end to drain records and send stop values. A hand-stepped clock drives
 * the throttle through a wrap of the tick count. Other tests cover a full queue, stale values past
 * count, stop polling, an unconnected sender and an oversized count.
 */
#include "engine/status_sender.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace zephal {
namespace {

// A clock the test moves by hand.
class SteppedClock {
 public:
  explicit SteppedClock(uint32_t start)
      : now_(std::make_shared<uint32_t>(start)) {}
  TickClock AsTickClock() const {
    // The lambda holds its own shared_ptr copy, so Set moves the time every TickClock copy reads,
    // even after the sender has taken its copy.
    auto now = now_;
    return [now] { return *now; };
  }
  void Set(uint32_t now) { *now_ = now; }

 private:
  std::shared_ptr<uint32_t> now_;
};

// A sender connected to queues of this test alone, and the application's
// end of them.
class StatusSenderTest : public ::testing::Test {
 protected:
  void Connect(StatusSender* sender) {
    const std::string prefix =
        "zephal-" + std::to_string(getpid()) + "-" +
        ::testing::UnitTest::GetInstance()->current_test_info()->name() + "-";
    StatusQueueNames names;
    names.status = prefix + kStatusQueueName;
    names.stop = prefix + kStopQueueName;
    application_ = StatusQueues::Create(names);
    ASSERT_NE(application_, nullptr);
    sender->Connect(StatusQueues::Open(names));
    ASSERT_TRUE(sender->IsConnected());
  }

  std::vector<StatusMessage> Drain() {
    std::vector<StatusMessage> records;
    StatusMessage record;
    // Only records that were actually queued come back. Dropped or failed sends leave nothing
    // here.
    while (application_->TryReceiveStatus(&record) == 1) {
      records.push_back(record);
    }
    return records;
  }

  std::unique_ptr<StatusQueues> application_;
};

TEST_F(StatusSenderTest, ProgressIsThrottledFromStartUpAcrossCodes) {
  // 0xFFFFF000 is 4096 ms below the wrap, so steps from 4096 ms on read small tick values.
  const uint32_t kStartUp = 0xFFFFF000u;  // The count wraps during the test.
  SteppedClock clock(kStartUp);
  StatusSender sender(clock.AsTickClock());
  Connect(&sender);
  EXPECT_EQ(sender.last_send_tick(), kStartUp);

  struct Step {
    uint32_t after_start_up_ms;
    int32_t code;
    int expected;
  };
  // With a 3000 ms interval from the start-up stamp: 1000 is dropped; 3500 goes out and stamps;
  // 5500 (2000 later) is dropped although the code differs; 6499 (2999) is dropped; 6500 (3000)
  // goes out.
  const Step kSteps[] = {
      {1000, kStatusExtractProgress, 0},  // Within 3 s of start-up.
      {3500, kStatusExtractProgress, 1},
      {5500, kStatusMatchProgress, 0},  // 2 s later, another code.
      {6499, kStatusMapProgress, 0},
      {6500, kStatusMapProgress, 1},
  };
  for (const Step& step : kSteps) {
    clock.Set(kStartUp + step.after_start_up_ms);
    EXPECT_EQ(sender.SendThrottled(step.code, {step.code, 10}), step.expected)
        << "at " << step.after_start_up_ms << " ms";
  }
  const std::vector<StatusMessage> records = Drain();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].code, kStatusExtractProgress);
  EXPECT_EQ(records[1].code, kStatusMapProgress);
  EXPECT_EQ(sender.last_send_tick(), kStartUp + 6500);
}

TEST_F(StatusSenderTest, ImmediateSendsBypassTheThrottleAndKeepItsStamp) {
  SteppedClock clock(1000);
  StatusSender sender(clock.AsTickClock());
  Connect(&sender);
  clock.Set(4000);
  EXPECT_EQ(sender.SendThrottled(kStatusMatchProgress, {3, 4}), 1);
  EXPECT_EQ(sender.Send(kStatusSparseFinished, {kResultSucceeded, 2}), 1);
  EXPECT_EQ(sender.last_send_tick(), 4000u);
  const std::vector<StatusMessage> records = Drain();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[1].code, kStatusSparseFinished);
  EXPECT_EQ(records[1].count, 2);
  EXPECT_EQ(records[1].values[0], kResultSucceeded);
}

TEST_F(StatusSenderTest, AFullQueueLosesTheRecordButMovesTheStamp) {
  SteppedClock clock(0);
  StatusSender sender(clock.AsTickClock());
  Connect(&sender);
  // Empty immediate records fill the queue to capacity without touching the throttle stamp.
  for (std::size_t i = 0; i < kStatusQueueCapacity; ++i) {
    ASSERT_EQ(sender.Send(kStatusIgnored, {}), 1);
  }
  clock.Set(3000);
  // 3000 ms since the stamp at 0 lets the throttled send through. The full queue gives 0, yet the
  // stamp still moves to 3000.
  EXPECT_EQ(sender.SendThrottled(kStatusExtractProgress, {1, 2}), 0);
  EXPECT_EQ(sender.last_send_tick(), 3000u);
  // Immediate sends also return 0 on a full queue.
  EXPECT_EQ(sender.Send(kStatusSparseFinished, {kResultSucceeded, 2}), 0);
}

TEST_F(StatusSenderTest, EveryRecordIsEightyBytesWithStaleValuesPastCount) {
  StatusSender sender;
  Connect(&sender);
  const int32_t counts[] = {4, 9, 1, 1};
  ASSERT_EQ(sender.Send(kStatusMapProgress, 4, counts), 1);
  // The second record overwrites only values[0] and values[1], so values[2] and values[3] still
  // hold the first record's 1 and 1.
  ASSERT_EQ(sender.Send(kStatusFeaturesDone, {1, 0}), 1);
  const std::vector<StatusMessage> records = Drain();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[1].count, 2);
  EXPECT_EQ(records[1].values[0], 1);
  EXPECT_EQ(records[1].values[1], 0);
  // Readers ignore what lies past the count; the buffer keeps it.
  EXPECT_EQ(records[1].values[2], 1);
  EXPECT_EQ(sender.message().values[3], 1);
}

TEST_F(StatusSenderTest, PollStopConsumesOneValueAndHonoursOnly128) {
  StatusSender sender;
  Connect(&sender);
  EXPECT_EQ(sender.PollStop(), 0);
  EXPECT_EQ(sender.received(), 0) << "an empty queue leaves it unchanged";
  ASSERT_EQ(application_->TrySendStop(5), 1);
  ASSERT_EQ(application_->TrySendStop(kStopRequest), 1);
  // The 5 is taken and kept in received() but returns 0. The stop request behind it needs a second
  // poll.
  EXPECT_EQ(sender.PollStop(), 0);
  EXPECT_EQ(sender.received(), 5);
  EXPECT_EQ(sender.PollStop(), 1);
  EXPECT_EQ(sender.received(), kStopRequest);
  EXPECT_EQ(sender.PollStop(), 0);
  EXPECT_EQ(sender.received(), kStopRequest);
}

TEST(StatusSender, WithoutQueuesEveryCallFailsInTheQueueLayer) {
  StatusSender sender;
  EXPECT_FALSE(sender.IsConnected());
  EXPECT_EQ(sender.Send(kStatusFeaturesDone, {1, 0}), 2);
  EXPECT_EQ(sender.PollStop(), 2);
  // Even without queues the buffer takes the record before the call returns 2.
  EXPECT_EQ(sender.message().code, kStatusFeaturesDone);
}

TEST(StatusSender, TooManyValuesIsACallerBug) {
  StatusSender sender;
  const std::vector<int32_t> values(kStatusMaxValues + 1, 0);
  // A count one past kStatusMaxValues fails the CHECK in SendLocked and kills the process. The
  // connection does not matter, because the check comes before the queue lookup.
  EXPECT_DEATH(sender.Send(kStatusMapProgress,
                           static_cast<int32_t>(values.size()), values.data()),
               "count <= kStatusMaxValues");
}

}  // namespace
}  // namespace zephal
