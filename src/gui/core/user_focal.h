#ifndef ZEPHAL_GUI_CORE_USER_FOCAL_H_
#define ZEPHAL_GUI_CORE_USER_FOCAL_H_

// The user-defined focal length that the photo table's cell accepts: the
// text goes into the engine input file as typed, and the engine reads it as a
// number of pixels in single precision, 0 meaning "none given".

#include <QString>

namespace zephal {

// True for a text that is wholly a decimal number (no blanks, no '+') which
// is finite and positive in single precision, or a zero without a sign.
bool IsUserFocalText(const QString& text);

// The message shown when a typed text is refused.
QString UserFocalRefusedMessage(const QString& text);

}  // namespace zephal

#endif  // ZEPHAL_GUI_CORE_USER_FOCAL_H_
