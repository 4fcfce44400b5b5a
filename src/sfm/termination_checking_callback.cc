#include "sfm/termination_checking_callback.h"

#include <glog/logging.h>

#include <utility>

#include "base/run_state.h"

namespace zephal {
namespace {

// Installed by the engine's main thread, read by whichever thread solves.
std::shared_ptr<StopPoll> installed_stop_poll;

}  // namespace

StopPoll::StopPoll(PollFunction poll_stop, TickClock tick_count)
    : poll_stop_(std::move(poll_stop)), tick_count_(std::move(tick_count)) {
  CHECK(poll_stop_);
  CHECK(tick_count_);
  last_poll_tick_ = tick_count_();
}

bool StopPoll::PollIfDue() {
  if (TicksSince(last_poll_tick_, tick_count_()) <= kStopPollIntervalMs) {
    return false;
  }
  last_poll_tick_ = tick_count_();
  return poll_stop_() == kStopPollStopRequest;
}

void InstallStopPoll(std::shared_ptr<StopPoll> stop_poll) {
  std::atomic_store(&installed_stop_poll, std::move(stop_poll));
}

std::shared_ptr<StopPoll> InstalledStopPoll() {
  return std::atomic_load(&installed_stop_poll);
}

TerminationCheckingCallback::TerminationCheckingCallback(
    std::shared_ptr<StopPoll> stop_poll)
    : stop_poll_(std::move(stop_poll)) {}

ceres::CallbackReturnType TerminationCheckingCallback::operator()(
    const ceres::IterationSummary& /*summary*/) {
  if (stop_poll_ && stop_poll_->PollIfDue()) {
    user_interrupted = 1;
    return ceres::SOLVER_TERMINATE_SUCCESSFULLY;
  }
  return ceres::SOLVER_CONTINUE;
}

}  // namespace zephal
