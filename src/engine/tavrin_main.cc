// The engine program Tavrin.

#include <memory>
#include <string>
#include <vector>

#include "engine/run_driver.h"
#include "engine/status_protocol.h"
#include "engine/status_sender.h"
#include "engine/tavrin_stages.h"

namespace {

// The status queues are opened before main, as the callers expect of the
// engine's start-up; a failure is kept for main to report.
std::string OpenStatusQueues() {
  std::string error;
  std::unique_ptr<zephal::StatusQueues> queues =
      zephal::StatusQueues::Open(zephal::StatusQueueNames(), &error);
  if (queues != nullptr) {
    zephal::EngineStatusSender().Connect(std::move(queues));
  }
  return error;
}

const std::string queue_error = OpenStatusQueues();

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> tokens(argv, argv + argc);
  return zephal::RunEngine(tokens, zephal::TavrinStages(),
                           &zephal::EngineStatusSender(), queue_error);
}
