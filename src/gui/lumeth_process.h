#ifndef ZEPHAL_GUI_LUMETH_PROCESS_H_
#define ZEPHAL_GUI_LUMETH_PROCESS_H_

// What the desktop program sets in its process before anything else.

namespace zephal {

// Catches SIGXFSZ with a handler that does nothing: under a file-size limit
// a write beyond it then fails with "File too large" and the save that made
// it is told like one on a full disk and cleans up after itself, where the
// signal's default action would end the program on the spot and leave the
// half-written new file beside the one it was to replace.
// Caught, not ignored: a caught signal goes back to its default action in
// every program this one starts (exec resets it), an ignored one would stay
// ignored there. The programs the desktop opens through Qt (the manual, a
// result folder) are started where no reset of ours can reach them.
void PrepareLumethProcess();

}  // namespace zephal

#endif  // ZEPHAL_GUI_LUMETH_PROCESS_H_
