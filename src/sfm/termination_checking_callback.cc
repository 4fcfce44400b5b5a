/*
 * Implements the interval-limited stop poll and the Ceres callback that asks it between
 * iterations. The poll keeps the tick of its last read, so callbacks sharing one poll share its
 * spacing.
 */
#include "sfm/termination_checking_callback.h"

#include <glog/logging.h>

#include <utility>

namespace zephal {

StopPoll::StopPoll(PollFunction poll_stop, TickClock tick_count,
                   const uint32_t interval_ms)
    : poll_stop_(std::move(poll_stop)),
      tick_count_(std::move(tick_count)),
      interval_ms_(interval_ms) {
  CHECK(poll_stop_);
  CHECK(tick_count_);
  last_poll_tick_ = tick_count_();
}

bool StopPoll::PollIfDue() {
  // Example: built at tick 100 with an interval of 1000, a call at tick 1100 sees a difference of
  // 1000 and skips; at 1101 it reads and stores 1101.
  if (interval_ms_ > 0 &&
      TicksSince(last_poll_tick_, tick_count_()) <= interval_ms_) {
    return false;
  }
  last_poll_tick_ = tick_count_();
  return poll_stop_() == kStopPollStopRequest;
}

TerminationCheckingCallback::TerminationCheckingCallback(
    std::shared_ptr<StopPoll> stop_poll)
    : stop_poll_(std::move(stop_poll)) {}

ceres::CallbackReturnType TerminationCheckingCallback::operator()(
    const ceres::IterationSummary& /*summary*/) {
  if (stop_poll_ && stop_poll_->PollIfDue()) {
    stop_seen_ = true;
    return ceres::SOLVER_TERMINATE_SUCCESSFULLY;
  }
  return ceres::SOLVER_CONTINUE;
}

}  // namespace zephal
