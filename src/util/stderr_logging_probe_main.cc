// Starts the logging as the programs do, twice as the engine does when it
// runs twice in one process, and logs one message of each severity but
// fatal: the test of the logging set-up runs it with a temporary folder of
// its own.

#include <glog/logging.h>

#include "util/stderr_logging.h"

int main(int, char** argv) {
  zephal::StartLoggingToStandardError(argv[0]);
  zephal::StartLoggingToStandardError(argv[0]);
  LOG(INFO) << "probe information";
  LOG(WARNING) << "probe warning";
  LOG(ERROR) << "probe error";
  return 0;
}
