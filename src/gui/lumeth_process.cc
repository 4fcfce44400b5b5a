#include "gui/lumeth_process.h"

#include <csignal>

namespace zephal {

void PrepareLumethProcess() { std::signal(SIGXFSZ, SIG_IGN); }

}  // namespace zephal
