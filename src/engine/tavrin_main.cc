// The engine program Tavrin.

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

// The engine's start-up, before main: the status queues are opened as the
// callers expect (a failure is kept for main to report), and the progress
// throttle and the bundle adjuster's stop poll take their first stamps.
std::string StartUp() {
  std::string error;
  std::unique_ptr<zephal::StatusQueues> queues =
      zephal::StatusQueues::Open(zephal::StatusQueueNames(), &error);
  zephal::StatusSender& sender = zephal::EngineStatusSender();
  if (queues != nullptr) {
    sender.Connect(std::move(queues));
  }
  zephal::InstallStopPoll(std::make_shared<zephal::StopPoll>(
      [&sender] { return sender.PollStop(); }, zephal::SystemTickClock()));
  return error;
}

const std::string queue_error = StartUp();

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> tokens(argv, argv + argc);
  return zephal::RunEngine(tokens, zephal::TavrinStages(),
                           &zephal::EngineStatusSender(), queue_error);
}
