#ifndef ZEPHAL_GUI_CORE_GROUP_TEXT_H_
#define ZEPHAL_GUI_CORE_GROUP_TEXT_H_

// Helpers for the group texts of the photo table ("12组", "未分组").

#include <QString>

namespace zephal {

// Index of the first character of `text` that is not an ASCII digit '0'..'9';
// -1 when every character is a digit, and for an empty text. The group
// number of "12组" is the text before index 2.
int FirstNonDigitIndex(const QString& text);

}  // namespace zephal

#endif  // ZEPHAL_GUI_CORE_GROUP_TEXT_H_
