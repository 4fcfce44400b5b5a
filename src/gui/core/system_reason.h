#ifndef ZEPHAL_GUI_CORE_SYSTEM_REASON_H_
#define ZEPHAL_GUI_CORE_SYSTEM_REASON_H_

// The system's words for why a call failed, as the application's messages
// give them after the file or folder they name.

#include <QString>

namespace zephal {

// The system's words for the errno value `error` ("Permission denied").
QString SystemReason(int error);

// SystemReason of errno: the reason of the last failed call, read before
// anything else can change errno.
QString LastReason();

}  // namespace zephal

#endif  // ZEPHAL_GUI_CORE_SYSTEM_REASON_H_
