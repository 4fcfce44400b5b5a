#include "sfm/termination_checking_callback.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace zephal {
namespace {

// A stop channel and a tick clock under the test's control.
class FakeStopChannel {
 public:
  std::shared_ptr<StopPoll> MakePoll(
      const uint32_t start_tick,
      const uint32_t interval_ms = kStopPollIntervalMs) {
    now_ = start_tick;
    return std::make_shared<StopPoll>([this] { return Read(); },
                                      [this] { return now_; }, interval_ms);
  }

  void Advance(const uint32_t ms) { now_ += ms; }
  void Send(const int message) { messages_.push_back(message); }
  int num_reads() const { return num_reads_; }

 private:
  int Read() {
    ++num_reads_;
    if (messages_.empty()) {
      return kStopPollNothing;
    }
    const int message = messages_.front();
    messages_.erase(messages_.begin());
    return message;
  }

  uint32_t now_ = 0;
  std::vector<int> messages_;
  int num_reads_ = 0;
};

class TerminationCheckingCallbackTest : public ::testing::Test {
 protected:
  ceres::IterationSummary summary_;
};

TEST_F(TerminationCheckingCallbackTest, ReadsAtMostOncePerSecond) {
  // Calls 300 ms apart from start-up: only the fourth (1200 ms) and then the
  // eighth (2400 ms, 1200 ms after the read) read the channel; exactly
  // 1000 ms is not yet due.
  for (const uint32_t start : {uint32_t{5000}, uint32_t{0xFFFFFE00}}) {
    FakeStopChannel channel;
    TerminationCheckingCallback callback(channel.MakePoll(start));
    std::vector<int> reads_after_call;
    for (int call = 0; call < 8; ++call) {
      channel.Advance(300);
      EXPECT_EQ(callback(summary_), ceres::SOLVER_CONTINUE);
      reads_after_call.push_back(channel.num_reads());
    }
    EXPECT_EQ(reads_after_call, (std::vector<int>{0, 0, 0, 1, 1, 1, 1, 2}))
        << "start " << start;
  }

  FakeStopChannel channel;
  const std::shared_ptr<StopPoll> poll = channel.MakePoll(100);
  channel.Advance(1000);
  EXPECT_FALSE(poll->PollIfDue());
  EXPECT_EQ(channel.num_reads(), 0);
  channel.Advance(1);
  EXPECT_FALSE(poll->PollIfDue());
  EXPECT_EQ(channel.num_reads(), 1);
  EXPECT_EQ(poll->LastPollTick(), 1101u);
}

TEST_F(TerminationCheckingCallbackTest, OnlyAStopRequestEndsTheSolve) {
  FakeStopChannel channel;
  TerminationCheckingCallback callback(channel.MakePoll(0));
  // Another message and a queue error are consumed and the solve goes on.
  channel.Send(7);
  channel.Send(kStopPollQueueError);
  channel.Send(kStopPollStopRequest);
  for (int read = 0; read < 2; ++read) {
    channel.Advance(1001);
    EXPECT_EQ(callback(summary_), ceres::SOLVER_CONTINUE);
    EXPECT_FALSE(callback.StopSeen());
  }
  channel.Advance(1001);
  EXPECT_EQ(callback(summary_), ceres::SOLVER_TERMINATE_SUCCESSFULLY);
  EXPECT_TRUE(callback.StopSeen());
  EXPECT_EQ(channel.num_reads(), 3);
}

TEST_F(TerminationCheckingCallbackTest, TheIntervalIsTheCallersChoice) {
  // 50 ms: calls 20 ms apart read at 60 ms and 120 ms.
  FakeStopChannel channel;
  TerminationCheckingCallback callback(channel.MakePoll(0, 50));
  std::vector<int> reads_after_call;
  for (int call = 0; call < 6; ++call) {
    channel.Advance(20);
    callback(summary_);
    reads_after_call.push_back(channel.num_reads());
  }
  EXPECT_EQ(reads_after_call, (std::vector<int>{0, 0, 1, 1, 1, 2}));

  // 0: every call reads, also with the clock standing still.
  FakeStopChannel every_call;
  TerminationCheckingCallback eager(every_call.MakePoll(0, 0));
  every_call.Send(kStopPollNothing);
  every_call.Send(kStopPollStopRequest);
  EXPECT_EQ(eager(summary_), ceres::SOLVER_CONTINUE);
  EXPECT_EQ(eager(summary_), ceres::SOLVER_TERMINATE_SUCCESSFULLY);
  EXPECT_EQ(every_call.num_reads(), 2);
}

TEST_F(TerminationCheckingCallbackTest, WithoutAPollNothingIsRead) {
  TerminationCheckingCallback callback(nullptr);
  EXPECT_EQ(callback(summary_), ceres::SOLVER_CONTINUE);
  EXPECT_FALSE(callback.StopSeen());
}

}  // namespace
}  // namespace zephal
