#include "gui/lumeth_process.h"

#include <csignal>

namespace zephal {
namespace {

// The failed write itself tells the saver; the signal has nothing to add.
void OnFileSizeLimitReached(int) {}

}  // namespace

void PrepareLumethProcess() {
  struct sigaction action = {};
  action.sa_handler = OnFileSizeLimitReached;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGXFSZ, &action, nullptr);
}

}  // namespace zephal
