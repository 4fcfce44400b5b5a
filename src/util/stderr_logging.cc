#include "util/stderr_logging.h"

#include <glog/logging.h>

namespace zephal {

void StartLoggingToStandardError(const char* program_name) {
  // A second start is a fatal error of the library.
  if (google::IsGoogleLoggingInitialized()) {
    return;
  }
  google::InitGoogleLogging(program_name);
  FLAGS_logtostderr = true;
  // An empty destination turns a severity's file off, even if something
  // sets FLAGS_logtostderr back.
  for (const google::LogSeverity severity :
       {google::GLOG_INFO, google::GLOG_WARNING, google::GLOG_ERROR,
        google::GLOG_FATAL}) {
    google::SetLogDestination(severity, "");
  }
  FLAGS_stderrthreshold = google::GLOG_INFO;
}

}  // namespace zephal
