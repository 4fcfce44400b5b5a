/*
 * Widget tests for the about and code dialogs: one checks that OK, Escape and closing each hide
 * the about dialog with the matching result, the others check the object names, titles, size,
 * label texts and picture that the dialogs build.
 */
#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>

#include "gui/about_dialog.h"
#include "gui/code_dialog.h"
#include "gui/hang_bound_test_helpers.h"

namespace zephal {
namespace {

TEST(AboutDialog, OkEscapeAndCloseEndTheDialog) {
  enum Ending { kOk, kEscape, kClose };
  struct Case {
    Ending ending;
    int result;
  };
  const Case kCases[] = {{kOk, QDialog::Accepted},
                         {kEscape, QDialog::Rejected},
                         {kClose, QDialog::Rejected}};
  for (const Case& c : kCases) {
    // A new dialog for each case, so the result of one ending cannot carry into the next.
    AboutDialog dialog;
    dialog.show();
    // Input is sent only once the window is exposed, waiting at most kHangBoundMs so a window that
    // never shows fails instead of hanging.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog, kHangBoundMs));
    switch (c.ending) {
      case kOk:
        // The OK button is found through the button box named "buttonBox" and clicked like a user
        // would.
        QTest::mouseClick(dialog.findChild<QDialogButtonBox*>("buttonBox")
                              ->button(QDialogButtonBox::Ok),
                          Qt::LeftButton);
        break;
      case kEscape:
        QTest::keyClick(&dialog, Qt::Key_Escape);
        break;
      case kClose:
        dialog.close();
        break;
    }
    // The ending is streamed as its number, 0 for OK, 1 for Escape and 2 for close, to name the
    // failing case.
    EXPECT_FALSE(dialog.isVisible()) << c.ending;
    EXPECT_EQ(dialog.result(), c.result) << c.ending;
  }
}

// Checks the contact area's fixed texts and font, that the second label is empty and that both
// text edits hold text.
TEST(AboutDialog, HasNeutralContactTexts) {
  AboutDialog dialog;
  EXPECT_EQ(dialog.objectName(), QString("DialogAbout"));
  EXPECT_EQ(dialog.windowTitle(), QString::fromUtf8("关于"));
  EXPECT_EQ(dialog.size(), QSize(400, 300));
  const auto* label = dialog.findChild<QLabel*>("label");
  EXPECT_EQ(label->text(), QString::fromUtf8("联系方式："));
  EXPECT_TRUE(label->font().bold());
  EXPECT_EQ(label->font().pointSize(), 12);
  EXPECT_TRUE(dialog.findChild<QLabel*>("label_2")->text().isEmpty());
  // Contact data stays on reserved example addresses.
  const QString contact =
      dialog.findChild<QTextEdit*>("textEdit_2")->toPlainText();
  EXPECT_TRUE(contact.contains("example.com")) << contact.toStdString();
  EXPECT_FALSE(
      dialog.findChild<QTextEdit*>("textEdit")->toPlainText().isEmpty());
}

TEST(CodeDialog, ShowsThePlaceholderPictureScaledToTheLabel) {
  CodeDialog dialog;
  EXPECT_EQ(dialog.objectName(), QString("DialogCode"));
  EXPECT_EQ(dialog.windowTitle(), QString("Dialog"));
  const auto* label = dialog.findChild<QLabel*>("label");
  ASSERT_NE(label, nullptr);
  EXPECT_TRUE(label->text().isEmpty());
  EXPECT_EQ(label->minimumSize(), QSize(321, 251));
  EXPECT_TRUE(label->hasScaledContents());
  // No text but a pixmap, which the label draws scaled to its 321 x 251 minimum size.
  EXPECT_FALSE(label->pixmap(Qt::ReturnByValue).isNull());
}

}  // namespace
}  // namespace zephal
