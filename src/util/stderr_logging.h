#ifndef ZEPHAL_UTIL_STDERR_LOGGING_H_
#define ZEPHAL_UTIL_STDERR_LOGGING_H_

// Starting the logging library so that its messages go to standard error
// only. By default it writes a file per severity into the temporary folder,
// shared by every user and program, where nobody reads them.

namespace zephal {

// Starts the logging library for the program `program_name` (argv[0]; the
// library keeps the pointer, so it must live as long as the process) with
// every message on standard error and no log files, whatever the logging
// flags are set to later. Call it before the first message. Does nothing
// when the library has been started already (by an earlier call, or by a
// test program's main), so that a caller run more than once in a process
// may call it each time.
void StartLoggingToStandardError(const char* program_name);

}  // namespace zephal

#endif  // ZEPHAL_UTIL_STDERR_LOGGING_H_
