#ifndef ZEPHAL_GUI_DRIVE_DRIVE_VERDICT_H_
#define ZEPHAL_GUI_DRIVE_DRIVE_VERDICT_H_

// The desktop drive's verdict on a product it showed
// (gui/drive/lumeth_drive_main.cc): from what the product should come to,
// whether the view drew it and the words the window showed meanwhile,
// whether the window did right by it. Widget-free, so that the rule is
// tested without a display.
//
// A sound product is drawn and named by no word: a word calling it
// damaged, refused or short of memory fails it, however it was drawn,
// since the user then sees a sound product named at fault.

#include <QString>
#include <QStringList>

namespace zephal {

// What a product of the drive should come to.
enum class DriveExpectation {
  // A sound product: drawn, and no word shown.
  kDrawn,
  // A sound paged scene that names itself below itself: drawn, and its
  // one looping file named exactly once as not loaded, with no other word.
  kDrawnNamingItsLoop,
  // A scene naming a damaged picture (one that claims more pixels than its
  // bytes can hold): the picture named damaged, the rest drawn or not; no
  // word of any other kind. Drawn without a word, a made-up picture was
  // drawn.
  kPictureNamedDamaged,
};

// What `expected` asks, for the drive's table.
QString NameOfExpectation(DriveExpectation expected);

// The kind of a line the window showed, from its words.
enum class DriveWordKind {
  kDamaged,
  kShortOfMemory,
  kRefused,
  kNotLoaded,
  kLeftOut,
  kCancelled,
  kOther,
};

// The kind of `words` (a log line or a message box's text).
DriveWordKind KindOfWords(const QString& words);

// A short English name of `kind` for the drive's table.
QString NameOfWordKind(DriveWordKind kind);

// What the drive concluded of one product.
struct DriveVerdict {
  bool passed = false;
  // Why it failed, for the table; empty when it passed.
  QString why;
};

// The verdict on a product that should come to `expected`, whose file (or,
// for kPictureNamedDamaged, whose damaged picture) has the file name `file`,
// after the view `drawn` it or not and the window showed `words`.
DriveVerdict JudgeProduct(DriveExpectation expected, const QString& file,
                          bool drawn, const QStringList& words);

// The verdict on a read the user cancelled: its read bar gone
// (`bar_gone`), and no word but the cancel's.
DriveVerdict JudgeCancel(bool bar_gone, const QStringList& words);

}  // namespace zephal

#endif  // ZEPHAL_GUI_DRIVE_DRIVE_VERDICT_H_
