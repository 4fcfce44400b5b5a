#ifndef ZEPHAL_GUI_LUMETH_PROCESS_H_
#define ZEPHAL_GUI_LUMETH_PROCESS_H_

// What the desktop program sets in its process before anything else.

namespace zephal {

// Ignores SIGXFSZ, as the engine does: under a file-size limit a write
// beyond it then fails with "File too large" and the save that made it is
// told like one on a full disk and cleans up after itself, where the
// signal's default action would end the program on the spot and leave the
// half-written new file beside the one it was to replace.
void PrepareLumethProcess();

}  // namespace zephal

#endif  // ZEPHAL_GUI_LUMETH_PROCESS_H_
