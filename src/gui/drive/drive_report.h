#ifndef ZEPHAL_GUI_DRIVE_DRIVE_REPORT_H_
#define ZEPHAL_GUI_DRIVE_DRIVE_REPORT_H_

// The desktop drive's report (gui/drive/lumeth_drive_main.cc): a row for each
// step of the drive, with what it should come to, what came of it, the words
// the window showed and the verdict (gui/drive/drive_verdict.h), printed as a
// table. Widget-free, so that the rule of the words is tested without a
// display.
//
// A product's words are all the window shows from the moment the user chooses
// it until the next step begins: a paged tile the view loads late, or a word
// that comes while the drive saves its picture, is still the product's, and
// judged with it.

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

#include "gui/drive/drive_verdict.h"
#include "gui/drive/drive_watch.h"

namespace zephal {

struct DriveRow {
  QString product;
  // What it should come to.
  QString expected;
  // What came of it, without the words the window showed.
  QString outcome;
  // Whether the view drew what it should; a product not drawn is told
  // with the words that say why, or as named by none.
  bool drawn = true;
  // From the user's first input to the product drawn; negative: not drawn.
  double to_drawn_ms = -1;
  DriveWatch::Span span;
  QStringList words;
  DriveVerdict verdict;
  // Judges the row on its words, again whenever more come; null for a row
  // whose verdict does not depend on them.
  std::function<DriveVerdict(const QStringList& words)> judge;
  // Whether its picture reached the output folder.
  bool picture_saved = true;
};

// Gives `row` `words` the window showed after they were last taken, and
// judges it again on all its words.
void AddDriveWords(DriveRow* row, const QStringList& words);

// The rows as a Markdown table.
QString DriveTable(const std::vector<DriveRow>& rows);

}  // namespace zephal

#endif  // ZEPHAL_GUI_DRIVE_DRIVE_REPORT_H_
