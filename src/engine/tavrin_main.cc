// The engine program Tavrin.
//
// Two switches for tests, read here and passed down as options:
// ZEPHAL_STOP_POLL_INTERVAL_MS (a decimal number of milliseconds, 0 = at
// every iteration) replaces the bundle adjustments' one-second spacing of
// their stop polls, so that a test can stop a run in its mapping stage
// whatever the speed of the machine; ZEPHAL_STOP_POLL_PER_PHOTOGRAPH=1 makes
// the extraction poll once before each photograph and never within one, so
// that a test can count the polls of a run.

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "engine/run_driver.h"
#include "engine/status_protocol.h"
#include "engine/status_sender.h"
#include "engine/tavrin_stages.h"
#include "sfm/termination_checking_callback.h"
#include "util/tick_clock.h"

namespace {

constexpr char kStopPollIntervalVariable[] = "ZEPHAL_STOP_POLL_INTERVAL_MS";
constexpr char kStopPollPerPhotographVariable[] =
    "ZEPHAL_STOP_POLL_PER_PHOTOGRAPH";

uint32_t StopPollInterval() {
  const char* text = std::getenv(kStopPollIntervalVariable);
  if (text == nullptr) {
    return zephal::kStopPollIntervalMs;
  }
  errno = 0;
  char* end = nullptr;
  const bool digits_first = text[0] >= '0' && text[0] <= '9';
  const unsigned long long value =
      digits_first ? std::strtoull(text, &end, 10) : 0;
  if (!digits_first || errno != 0 || *end != '\0' || value > UINT32_MAX) {
    std::cerr << "WARNING: " << kStopPollIntervalVariable << "=\"" << text
              << "\" is not a number of milliseconds; the stop poll keeps "
              << zephal::kStopPollIntervalMs << " ms" << std::endl;
    return zephal::kStopPollIntervalMs;
  }
  return static_cast<uint32_t>(value);
}

// Unset, empty or "0": the extraction polls within photographs too.
bool StopPollPerPhotograph() {
  const char* text = std::getenv(kStopPollPerPhotographVariable);
  if (text == nullptr || std::strcmp(text, "") == 0 ||
      std::strcmp(text, "0") == 0) {
    return false;
  }
  if (std::strcmp(text, "1") != 0) {
    std::cerr << "WARNING: " << kStopPollPerPhotographVariable << "=\"" << text
              << "\" is neither 0 nor 1; the extraction polls within "
                 "photographs too"
              << std::endl;
    return false;
  }
  return true;
}

// The engine's start-up, before main: the status queues are opened as the
// callers expect (a failure is kept for main to report), and the progress
// throttle and the bundle adjusters' stop poll take their first stamps.
struct StartUp {
  std::string queue_error;
  std::shared_ptr<zephal::StopPoll> stop_poll;
};

StartUp OpenStatusChannel() {
  StartUp start_up;
  std::unique_ptr<zephal::StatusQueues> queues = zephal::StatusQueues::Open(
      zephal::StatusQueueNames(), &start_up.queue_error);
  zephal::StatusSender& sender = zephal::EngineStatusSender();
  if (queues != nullptr) {
    sender.Connect(std::move(queues));
  }
  start_up.stop_poll = std::make_shared<zephal::StopPoll>(
      [&sender] { return sender.PollStop(); }, zephal::SystemTickClock(),
      StopPollInterval());
  return start_up;
}

const StartUp start_up = OpenStatusChannel();

}  // namespace

int main(int argc, char** argv) {
  // A file-size limit then fails the write, which the run reports, instead
  // of killing the process without its final record.
  std::signal(SIGXFSZ, SIG_IGN);
  const std::vector<std::string> tokens(argv, argv + argc);
  zephal::TavrinStageOptions stage_options;
  stage_options.stop_poll = start_up.stop_poll;
  stage_options.stop_poll_per_photograph = StopPollPerPhotograph();
  return zephal::RunEngine(tokens, zephal::TavrinStages(stage_options),
                           &zephal::EngineStatusSender(), start_up.queue_error);
}
