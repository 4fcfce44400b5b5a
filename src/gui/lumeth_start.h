#ifndef ZEPHAL_GUI_LUMETH_START_H_
#define ZEPHAL_GUI_LUMETH_START_H_

// What the desktop program does first, before it makes its application
// object: its process prepared (gui/lumeth_process.h), its messages on
// standard error only, OpenSceneGraph kept to its fatal messages
// (gui/osg_messages.h) and paths taken as UTF-8 whatever the locale says.
// The program's main calls it, and the tests call it as the program does.

namespace zephal {

// `program_name` is argv[0], which must live as long as the process.
// Call it before the first thread starts.
void StartLumeth(const char* program_name);

}  // namespace zephal

#endif  // ZEPHAL_GUI_LUMETH_START_H_
