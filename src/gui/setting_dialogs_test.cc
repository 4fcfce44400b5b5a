// The settings dialogs of the AT and dense runs: their forms and how they
// take and give back their settings.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <string>
#include <vector>

#include "gui/at_setting_dialog.h"
#include "gui/hang_bound_test_helpers.h"
#include "gui/mvs_setting_dialog.h"

namespace zephal {
namespace {

// One label and combo-box pair of a dialog's grid: the two object names, the label's expected
// text, the combo's expected items in order, and the grid row both share.
struct FormRow {
  const char* label;
  const char* label_text;
  const char* combo;
  std::vector<std::string> items;
  int row;
};

// Checks the grid of labels and combo boxes and the button row.
void ExpectForm(QDialog* dialog, const std::vector<FormRow>& rows,
                int button_row, int point_size) {
  auto* grid = qobject_cast<QGridLayout*>(dialog->layout());
  ASSERT_NE(grid, nullptr);
  // Only the row, column and column span are compared; the row span is read but ignored.
  auto position_of = [grid](QWidget* widget) {
    int row = -1, column = -1, row_span = 0, column_span = 0;
    grid->getItemPosition(grid->indexOf(widget), &row, &column, &row_span,
                          &column_span);
    return std::vector<int>{row, column, column_span};
  };
  for (const FormRow& row : rows) {
    // Names the combo in any failure from this row.
    SCOPED_TRACE(row.combo);
    auto* label = dialog->findChild<QLabel*>(row.label);
    auto* combo = dialog->findChild<QComboBox*>(row.combo);
    ASSERT_NE(label, nullptr);
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(label->text().toStdString(), row.label_text);
    EXPECT_EQ(label->alignment(), Qt::AlignCenter);
    EXPECT_EQ(label->font().pointSize(), point_size);
    EXPECT_EQ(combo->font().pointSize(), point_size);
    // Every label sits in column 1 and its combo in column 2, each one column wide.
    EXPECT_EQ(position_of(label), (std::vector<int>{row.row, 1, 1}));
    EXPECT_EQ(position_of(combo), (std::vector<int>{row.row, 2, 1}));
    std::vector<std::string> items;
    for (int i = 0; i < combo->count(); ++i) {
      items.push_back(combo->itemText(i).toStdString());
    }
    EXPECT_EQ(items, row.items);
  }
  auto* buttons = dialog->findChild<QDialogButtonBox*>("buttonBox");
  ASSERT_NE(buttons, nullptr);
  // The button box takes its own row and spans both form columns.
  EXPECT_EQ(position_of(buttons), (std::vector<int>{button_row, 1, 2}));
  EXPECT_EQ(buttons->standardButtons(),
            QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  EXPECT_TRUE(buttons->centerButtons());
}

// Clicks the real button, so the result depends on the dialog's own wiring from its box to
// accepting or rejecting.
void Click(QDialog* dialog, QDialogButtonBox::StandardButton which) {
  dialog->findChild<QDialogButtonBox*>("buttonBox")->button(which)->click();
}

QComboBox* Combo(QDialog* dialog, const char* name) {
  return dialog->findChild<QComboBox*>(name);
}

// The expected grid leaves rows 1 and 8 to 10 empty: fields sit at rows 0, 2 to 7 and 11, buttons
// at row 12, all with 12-point fonts.
TEST(ATSettingDialog, Form) {
  ATSettingDialog dialog;
  EXPECT_EQ(dialog.objectName(), QString("Dialog_AT"));
  EXPECT_EQ(dialog.windowTitle().toStdString(), "设置");
  EXPECT_EQ(dialog.size(), QSize(644, 633));
  std::vector<std::string> lengths;
  // The sequence-mode count offers 3 to 20 as text, 18 items.
  for (int n = 3; n <= 20; ++n) lengths.push_back(std::to_string(n));
  const std::vector<std::string> on_off = {"开启", "关闭"};
  ExpectForm(&dialog,
             {{"label_4",
               "计算阶段",
               "comboBox_1",
               {"特征点提取和匹配", "光束平差"},
               0},
              {"label",
               "配对模式：",
               "comboBox_2",
               {"穷举模式（慢）", "序列模式（快）"},
               2},
              {"label_3", "序列模式图片数", "comboBox_3", lengths, 3},
              {"label_5",
               "相机模型",
               "comboBox_4",
               {"径向畸变2系数(R2)", "径向畸变3系数(R3)", "FxFy模型"},
               4},
              {"label_2", "快速算法", "comboBox_5", on_off, 5},
              {"label_6", "调整焦距", "comboBox_6", on_off, 6},
              {"label_7", "调整主点", "comboBox_7", on_off, 7},
              {"label_8", "调整畸变参数", "comboBox_8", on_off, 11}},
             12, 12);
}

// Pairing and window must come back as loaded despite the combo changes below; camera_model is
// expected to be 1, the index comboBox_4 is set to.
TEST(ATSettingDialog, DisabledPairingBoxesKeepTheLoadedSettings) {
  ATSettingDialog dialog;
  SfmStepSettings loaded;
  loaded.stage = 1;
  loaded.pairing = 1;
  loaded.window = 9;
  dialog.LoadState(1, loaded);
  // Changed while disabled (as nothing a user can do): not taken.
  Combo(&dialog, "comboBox_2")->setCurrentIndex(0);
  // Index 2 of comboBox_3 is the item "5".
  Combo(&dialog, "comboBox_3")->setCurrentIndex(2);
  Combo(&dialog, "comboBox_4")->setCurrentIndex(1);
  Click(&dialog, QDialogButtonBox::Ok);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(dialog.settings().stage, 1);
  EXPECT_EQ(dialog.settings().pairing, 1);
  EXPECT_EQ(dialog.settings().window, 9);
  EXPECT_EQ(dialog.settings().camera_model, 1);
}

TEST(ATSettingDialog, CancelAndEscapeReject) {
  // Runs once with the Cancel button and once with the Escape key, each on a fresh dialog; the
  // flag is printed with failures to tell the two runs apart.
  for (const bool escape : {false, true}) {
    ATSettingDialog dialog;
    dialog.LoadState(0, SfmStepSettings());
    dialog.show();
    // The dialog has to be on screen before key clicks; the wait is bounded by kHangBoundMs so a
    // stuck window fails rather than hangs.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog, kHangBoundMs));
    if (escape) {
      QTest::keyClick(&dialog, Qt::Key_Escape);
    } else {
      Click(&dialog, QDialogButtonBox::Cancel);
    }
    EXPECT_FALSE(dialog.isVisible()) << escape;
    EXPECT_EQ(dialog.result(), QDialog::Rejected) << escape;
  }
}

// The dense-run dialog has two rows, 0 and 1, with 16-point fonts and its buttons at row 2.
TEST(MVSSettingDialog, Form) {
  MVSSettingDialog dialog;
  EXPECT_EQ(dialog.objectName(), QString("Dialog_MVS"));
  EXPECT_EQ(dialog.windowTitle().toStdString(), "设置");
  EXPECT_EQ(dialog.size(), QSize(695, 525));
  ExpectForm(
      &dialog,
      {{"label", "计算阶段", "comboBox", {"密集点云", "三角网格和纹理生成"}, 0},
       {"label_2",
        "输出模型格式",
        "comboBox_2",
        {"obj", "ply", "stl", "osgb(osg格式)"},
        1}},
      2, 16);
}

TEST(MVSSettingDialog, LoadsAndGivesBackItsSettings) {
  MVSSettingDialog dialog;
  MvsStepSettings loaded;
  loaded.stage = 1;
  loaded.format = 2;
  // With state 0 the stage box is disabled but still shows the loaded stage and format.
  dialog.LoadState(0, loaded);
  EXPECT_FALSE(Combo(&dialog, "comboBox")->isEnabled());
  EXPECT_EQ(Combo(&dialog, "comboBox")->currentIndex(), 1);
  EXPECT_EQ(Combo(&dialog, "comboBox_2")->currentIndex(), 2);
  // State 1 enables the stage box, so its change is taken when OK is clicked.
  dialog.LoadState(1, loaded);
  EXPECT_TRUE(Combo(&dialog, "comboBox")->isEnabled());
  Combo(&dialog, "comboBox")->setCurrentIndex(0);
  Combo(&dialog, "comboBox_2")->setCurrentIndex(3);
  Click(&dialog, QDialogButtonBox::Ok);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(dialog.settings().stage, 0);
  EXPECT_EQ(dialog.settings().format, 3);
  // The same dialog can be rejected after having been accepted; result() reports the latest.
  Click(&dialog, QDialogButtonBox::Cancel);
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
}

}  // namespace
}  // namespace zephal
