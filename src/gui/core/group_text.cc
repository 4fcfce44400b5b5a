/*
 * Scans left to right and returns the first index outside '0'..'9', or -1 if there is none.
 */
#include "gui/core/group_text.h"

namespace zephal {

int FirstNonDigitIndex(const QString& text) {
  for (int i = 0; i < text.size(); ++i) {
    const QChar c = text.at(i);
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return i;
  }
  return -1;
}

}  // namespace zephal
