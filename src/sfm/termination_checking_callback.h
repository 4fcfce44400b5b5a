#ifndef ZEPHAL_SFM_TERMINATION_CHECKING_CALLBACK_H_
#define ZEPHAL_SFM_TERMINATION_CHECKING_CALLBACK_H_

// How a stop request of the desktop application reaches a running bundle
// adjustment. The engine makes one `StopPoll` at start-up, over its status
// channel and its 32-bit millisecond tick clock, and the mapping stage hands
// it to every bundle adjustment through the adjuster's options; between
// iterations every solve asks it, and it reads the channel at most once per
// interval (`kStopPollIntervalMs` unless the engine is told otherwise), a
// spacing that holds across solves. A stop asks Ceres to end the solve; the
// adjuster then throws VornException, and the mapping stage records the stop
// in the run state. Without a poll nothing is read and solves run to their
// end.

#include <ceres/ceres.h>

#include <cstdint>
#include <functional>
#include <memory>

#include "util/tick_clock.h"

namespace zephal {

constexpr uint32_t kStopPollIntervalMs = 1000;

// Results of one read of the stop channel.
constexpr int kStopPollNothing = 0;
constexpr int kStopPollStopRequest = 1;
constexpr int kStopPollQueueError = 2;

class StopPoll {
 public:
  // One read of the channel: kStopPollStopRequest for a stop request; any
  // other value (nothing, another message, kStopPollQueueError) goes on.
  using PollFunction = std::function<int()>;

  // The spacing starts at construction: the first read comes only once more
  // than `interval_ms` has passed. An interval of 0 reads at every call.
  StopPoll(PollFunction poll_stop, TickClock tick_count,
           uint32_t interval_ms = kStopPollIntervalMs);

  // Reads the channel when more than the interval has passed since the last
  // read (an unsigned 32-bit difference, so the clock's wrap does no harm).
  // True when that read brought a stop request.
  bool PollIfDue();

  uint32_t LastPollTick() const { return last_poll_tick_; }

 private:
  PollFunction poll_stop_;
  TickClock tick_count_;
  uint32_t interval_ms_;
  uint32_t last_poll_tick_;
};

// Ceres iteration callback over a stop poll (null: never stops). On a stop
// request it ends the solve successfully, so that the values of the last
// iteration are kept, and remembers the stop.
class TerminationCheckingCallback : public ceres::IterationCallback {
 public:
  explicit TerminationCheckingCallback(std::shared_ptr<StopPoll> stop_poll);

  ceres::CallbackReturnType operator()(
      const ceres::IterationSummary& summary) override;

  // Whether a call saw a stop request.
  bool StopSeen() const { return stop_seen_; }

 private:
  std::shared_ptr<StopPoll> stop_poll_;
  bool stop_seen_ = false;
};

}  // namespace zephal

#endif  // ZEPHAL_SFM_TERMINATION_CHECKING_CALLBACK_H_
