// The reading process of the 3D views' gate (gui/scene_read/window/gate.h):
// reads the scene files the window sends over the socket it inherits, one after
// another, as the window would, so that a reader that reads or writes past
// what it allocated ends this process rather than the window's
// (gui/scene_read/reader/service.h). It ends when the window closes its end of
// the socket, and when the window's process ends in any way (the socket
// closes with it; the thread of the window's that started it asked the
// system to kill it then).
//
// Usage: lumeth-scene-check SOCKET WINDOW_PID

#include <unistd.h>

#include "gui/scene_read/reader/service.h"

// Under AddressSanitizer a reader's fault ends the process by an abort,
// which the window names as a crash, as the fault itself would end it in a
// build without the sanitizers (rather than exit code 1, a reader's
// failure); its quarantine of freed memory is kept to a size the window's
// allowance for the sanitizer covers (gui/scene_read/shared/read_budget.h). A
// damaged file's fault is no fault of this program: its report goes
// unsymbolised (addresses within each library), which spares the file's verdict
// the symboliser's start.
extern "C" const char* __asan_default_options() {
  return "abort_on_error=1:quarantine_size_mb=64:symbolize=0";
}
// So under ThreadSanitizer, which otherwise ends a faulting process with
// its own exit code.
extern "C" const char* __tsan_default_options() { return "abort_on_error=1"; }

int main(int argc, char** argv) {
  const int status = zephal::RunSceneReader(argc, argv);
  // The plugins' own teardown is no part of the reads.
  _exit(status);
}
