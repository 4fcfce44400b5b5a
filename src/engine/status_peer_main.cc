// A stand-in for a program on the far end of the status channel, for the
// tests of the callers' side: it opens the queues named on its command
// line, reports one extraction record {1, 2}, then waits for the stop
// request and answers it with the cancelled final record and exit code 1.
// Without a stop request within a minute it ends with exit code 4.
//
//   zephal_status_peer STATUS_QUEUE STOP_QUEUE
//   zephal_status_peer <the engine's 35 tokens>   (the fixed queue names)

#include <cstdint>
#include <iostream>
#include <memory>

#include "engine/engine_tokens.h"
#include "engine/status_protocol.h"

int main(int argc, char** argv) {
  zephal::StatusQueueNames names;
  if (argc == 3) {
    names.status = argv[1];
    names.stop = argv[2];
  } else if (argc != zephal::kEngineTokenCount) {
    std::cerr << "Usage: zephal_status_peer STATUS_QUEUE STOP_QUEUE\n";
    return 2;
  }
  std::string error;
  std::unique_ptr<zephal::StatusQueues> queues =
      zephal::StatusQueues::Open(names, &error);
  if (queues == nullptr) {
    std::cerr << error << "\n";
    return 3;
  }
  zephal::StatusMessage progress;
  progress.code = zephal::kStatusExtractProgress;
  progress.count = 2;
  progress.values[0] = 1;
  progress.values[1] = 2;
  queues->TrySendStatus(progress);
  for (int waits = 0; waits < 600; ++waits) {
    int32_t value = 0;
    if (queues->WaitReceiveStop(&value, 100) == 1 &&
        value == zephal::kStopRequest) {
      zephal::StatusMessage cancelled;
      cancelled.code = zephal::kStatusSparseFinished;
      cancelled.count = 2;
      cancelled.values[0] = zephal::kResultCancelled;
      queues->TrySendStatus(cancelled);
      return 1;
    }
  }
  return 4;
}
