/*
 * Tests for the main window, each built in its own temporary folder through TestNimbrelSetup, with
 * a fake that stands in for its dialogs. A test makes a window with MakeWindow, finds its objects
 * by object name (Find or findChild) and checks plain Qt properties: types, texts, enabled states,
 * tabs, geometry, palettes, menus, table headers and spin-box limits. Checks on messages, opened
 * files and dialog runs read what the window left in the fixture's dialogs_ member. dialogs_
 * belongs to the fixture while each window is local to a test body, so the fake always outlives
 * the window that points to it. The last test checks NimbrelSetup::ForThisProgram without building
 * a window.
 */
#include "gui/nimbrel.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QDoubleSpinBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QScreen>
#include <QSplitter>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTreeWidget>
#include <boost/filesystem.hpp>

#include "gui/fake_user_dialogs.h"
#include "gui/hang_bound_test_helpers.h"
#include "gui/nimbrel_setup_test_fixture.h"
#include "util/temp_folder_test_fixture.h"

namespace zephal {
namespace {

// Fixture giving each test a fresh folder_ (with the Path and Write helpers of TempFolderTest)
// that the window uses for its config, bin and home subfolders.
class NimbrelTest : public TempFolderTest {
 protected:
  // The window receives a pointer to dialogs_, not a copy, so anything a test sets on dialogs_
  // before or after this call is seen by the window.
  std::unique_ptr<Nimbrel> MakeWindow(bool diagnostic_mode = false) {
    return std::make_unique<Nimbrel>(
        TestNimbrelSetup(folder_, &dialogs_, diagnostic_mode));
  }

  // Creates config/ first, then writes Config.txt there, the folder that MakeWindow's setup names
  // as the window's configuration folder; it must be called before MakeWindow for start-up to see
  // it.
  void WriteConfig(const std::string& contents) {
    boost::filesystem::create_directories(folder_ / "config");
    Write("config/Config.txt", contents);
  }

  // Looks for name below scope, where scope is either the window itself (matched by its own object
  // name, e.g. "NimbrelClass") or a descendant with that name. Scoping is needed because the side
  // panels reuse names such as "label" and "comboBox", so an unscoped findChild from the window
  // could land on the wrong object.
  template <typename T = QObject>
  static T* Find(QObject* window, const char* scope, const char* name) {
    QObject* parent = window->objectName() == scope
                          ? window
                          : window->findChild<QObject*>(scope);
    // A non-fatal EXPECT is used because gtest's ASSERT macros only work in functions returning
    // void; the nullptr returned next makes the caller's own ASSERT_NE stop the case.
    EXPECT_NE(parent, nullptr) << scope;
    if (parent == nullptr) return nullptr;
    return parent->findChild<T*>(name);
  }

  // Records what the window asked of its dialogs (messages, files opened, dialogs run); tests also
  // set its behaviour through on_run and viewer_takes_files.
  FakeUserDialogs dialogs_;
};

// The text a person reads on the object, or nothing for objects without one.
bool TextOf(const QObject* object, QString* text) {
  // Buttons (push buttons and check boxes alike) give their caption, menus their title, combo
  // boxes their current text; order matters only in that each object matches at most one of these
  // types.
  if (auto* button = qobject_cast<const QAbstractButton*>(object)) {
    *text = button->text();
  } else if (auto* label = qobject_cast<const QLabel*>(object)) {
    *text = label->text();
  } else if (auto* action = qobject_cast<const QAction*>(object)) {
    *text = action->text();
  } else if (auto* menu = qobject_cast<const QMenu*>(object)) {
    *text = menu->title();
  } else if (auto* edit = qobject_cast<const QLineEdit*>(object)) {
    *text = edit->text();
  } else if (auto* combo = qobject_cast<const QComboBox*>(object)) {
    *text = combo->currentText();
  } else {
    // *text is left untouched here; the table test asserts true whenever it expects a text, so a
    // row naming text for a type not listed above fails.
    return false;
  }
  return true;
}

// Actions and layouts are not widgets and carry their own enabled flag, so they are asked first.
bool EnabledOf(const QObject* object) {
  if (auto* action = qobject_cast<const QAction*>(object)) {
    return action->isEnabled();
  }
  if (auto* layout = qobject_cast<const QLayout*>(object)) {
    return layout->isEnabled();
  }
  // The other types in kFormObjects (menu bar, tool bar, tabs, tables, spin boxes and custom
  // widgets) derive from QWidget.
  return qobject_cast<const QWidget*>(object)->isEnabled();
}

// One expected row of the start-up form, compared by the table test.
struct FormObject {
  // Object name of the window, tab page or side panel that holds the object
  // (the side panels reuse names of the main form).
  const char* scope;
  // Object name searched for under scope.
  const char* name;
  // Exact class name from the meta-object, namespace included (e.g. "zephal::CSceneWidget"), so a
  // subclass of the listed type does not match.
  const char* type;
  // nullptr means the text is not checked; "" means the object must show an empty text.
  const char* text;
  // Expected isEnabled(); a widget also reports false when any ancestor is disabled, which is why
  // every object on tab_d2 is listed as false along with the page itself.
  bool enabled;
};

// Every object of the forms as the window shows them after start-up without
// a Config.txt.
const FormObject kFormObjects[] = {
    {"NimbrelClass", "actionNewMenu", "QAction", "新建工程", true},
    {"NimbrelClass", "actionOpenMenu", "QAction", "打开工程", true},
    {"NimbrelClass", "actionCloseMenu", "QAction", "关闭工程", true},
    {"NimbrelClass", "actionNew", "QAction", "新建工程", true},
    {"NimbrelClass", "actionOpen", "QAction", "打开工程", true},
    {"NimbrelClass", "actionClose", "QAction", "关闭工程", true},
    {"NimbrelClass", "action_DisplayMatch", "QAction", "显示匹配结果", true},
    {"NimbrelClass", "action_code", "QAction", "打赏码", true},
    {"NimbrelClass", "action_about", "QAction", "关于", true},
    {"NimbrelClass", "action_contact", "QAction", "联系方式", true},
    {"NimbrelClass", "action_help", "QAction", "帮助", true},
    {"NimbrelClass", "action_deleterecon", "QAction", "删除重建", true},
    {"NimbrelClass", "menuBar", "QMenuBar", nullptr, true},
    {"NimbrelClass", "menu", "QMenu", "文件", true},
    {"NimbrelClass", "menu_3", "QMenu", "帮助", true},
    {"NimbrelClass", "mainToolBar", "QToolBar", nullptr, true},
    {"NimbrelClass", "statusBar", "QStatusBar", nullptr, true},
    {"NimbrelClass", "centralWidget", "QWidget", nullptr, true},
    {"NimbrelClass", "gridLayout_4", "QGridLayout", nullptr, true},
    {"NimbrelClass", "splitter_2", "QSplitter", nullptr, true},
    {"NimbrelClass", "splitter", "QSplitter", nullptr, true},
    {"NimbrelClass", "tabWidget_left", "QTabWidget", nullptr, true},
    {"NimbrelClass", "tabWidget_main", "QTabWidget", nullptr, true},
    {"NimbrelClass", "tabWidget_down", "QTabWidget", nullptr, true},
    {"tab_l1", "treeWidget", "QTreeWidget", nullptr, true},
    {"tab_1", "pushButton_l1", "QPushButton", "新建工程", true},
    {"tab_1", "pushButton_l2", "QPushButton", "打开工程", true},
    {"tab_1", "label", "QLabel", "最近打开的工程", true},
    {"tab_1", "pushButton_wel1", "QPushButton", "", true},
    {"tab_1", "pushButton_wel2", "QPushButton", "", true},
    {"tab_1", "pushButton_wel3", "QPushButton", "", true},
    {"tab_1", "pushButton_wel4", "QPushButton", "", true},
    {"tab_1", "pushButton_wel5", "QPushButton", "", true},
    {"tab_1", "pushButton_wel6", "QPushButton", "", true},
    {"tab_2", "progressBar", "QProgressBar", nullptr, true},
    {"tab_2", "pushButton_product", "QPushButton", "生成AT", false},
    {"tab_2", "pushButton_product2", "QPushButton", "生成MVS", false},
    {"tab_2", "pushButton_cancel", "QPushButton", "取消生成", false},
    {"tab_2", "label_4", "QLabel", "运行时间", true},
    {"tab_2", "label_time", "QLabel", "", true},
    {"tab_2", "label_3", "QLabel", "运行状态", true},
    {"tab_2", "label_info", "QLabel", "", true},
    {"tab_3", "widget_3", "zephal::CBitmapWidget", nullptr, true},
    {"tab_sfm", "widget_sfm1", "QWidget", nullptr, true},
    {"tab_sfm", "widget_sfm2", "QWidget", nullptr, true},
    {"widget_sfm1", "widget_sfm", "zephal::CSceneWidget", nullptr, true},
    {"tab_mvs", "widget_mvs1", "QWidget", nullptr, true},
    {"tab_mvs", "widget_mvs2", "QWidget", nullptr, true},
    {"widget_mvs1", "widget_mvs", "zephal::CSceneWidget", nullptr, true},
    {"tab_4", "widget_4", "zephal::CBitmapWidget", nullptr, true},
    {"tab_d1", "listWidget", "QListWidget", nullptr, true},
    {"tabWidget_down", "tab_d2", "QWidget", nullptr, false},
    {"tab_d2", "pushButton_AddFile", "QPushButton", "添加图片文件", false},
    {"tab_d2", "pushButton_AddDir", "QPushButton", "添加图片文件夹", false},
    {"tab_d2", "checkBox", "QCheckBox", "包括子文件夹", false},
    {"tab_d2", "pushButton_Delete", "QPushButton", "删除图片", false},
    {"tab_d2", "comboBox_Add", "QComboBox", "", false},
    {"tab_d2", "pushButton_Group", "QPushButton", "加入分组", false},
    {"tab_d2", "comboBox_Del", "QComboBox", "", false},
    {"tab_d2", "pushButton_UnGroup", "QPushButton", "解除分组", false},
    {"tab_d2", "pushButton_DeleteAllGroups", "QPushButton", "解除所有分组",
     false},
    {"tab_d2", "tableView", "QTableView", nullptr, false},
    {"tab_d3", "tableView_2", "QTableView", nullptr, true},
    {"tab_d3", "comboBox", "QComboBox", "", true},
    // The AT side panel.
    {"widget_sfm2", "QWidget_1", "QWidget", nullptr, true},
    {"QWidget_1", "label", "QLabel", "模型管理", true},
    {"QWidget_1", "comboBox", "QComboBox", "", true},
    {"QWidget_1", "label_11", "QLabel", "AABB包围盒", true},
    {"QWidget_1", "widget", "QWidget", nullptr, true},
    {"QWidget_1", "label_2", "QLabel", "相机图片路径", true},
    {"QWidget_1", "lineEdit_path", "QLineEdit", "", true},
    {"QWidget_1", "label_3", "QLabel", "相机模型", true},
    {"QWidget_1", "lineEdit_model", "QLineEdit", "", true},
    {"QWidget_1", "label_4", "QLabel", "相机(图片)ID", true},
    {"QWidget_1", "lineEdit_id", "QLineEdit", "", true},
    {"QWidget_1", "label_5", "QLabel", "相机焦距", true},
    {"QWidget_1", "lineEdit_focallength", "QLineEdit", "", true},
    {"QWidget_1", "label_6", "QLabel", "相机主点", true},
    {"QWidget_1", "lineEdit_principlepoints", "QLineEdit", "", true},
    {"QWidget_1", "label_7", "QLabel", "相机畸变参数", true},
    {"QWidget_1", "lineEdit_distortion", "QLineEdit", "", true},
    {"QWidget_1", "label_8", "QLabel", "相机旋转矩阵", true},
    {"QWidget_1", "lineEdit_rotation", "QLineEdit", "", true},
    {"QWidget_1", "label_9", "QLabel", "相机位置", true},
    {"QWidget_1", "lineEdit_translate", "QLineEdit", "", true},
    {"QWidget_1", "label_10", "QLabel", "相机图片预览", true},
    {"QWidget_1", "label_picture", "QLabel", "", true},
    {"QWidget_1", "label_12", "QLabel", "X最小值", true},
    {"QWidget_1", "label_13", "QLabel", "X最大值", true},
    {"QWidget_1", "label_14", "QLabel", "Y最小值", true},
    {"QWidget_1", "label_15", "QLabel", "Y最大值", true},
    {"QWidget_1", "label_16", "QLabel", "Z最小值", true},
    {"QWidget_1", "label_17", "QLabel", "Z最大值", true},
    {"QWidget_1", "doubleSpinBox", "QDoubleSpinBox", nullptr, false},
    {"QWidget_1", "doubleSpinBox_2", "QDoubleSpinBox", nullptr, false},
    {"QWidget_1", "doubleSpinBox_3", "QDoubleSpinBox", nullptr, false},
    {"QWidget_1", "doubleSpinBox_4", "QDoubleSpinBox", nullptr, false},
    {"QWidget_1", "doubleSpinBox_5", "QDoubleSpinBox", nullptr, false},
    {"QWidget_1", "doubleSpinBox_6", "QDoubleSpinBox", nullptr, false},
    // The dense side panel.
    {"widget_mvs2", "QWidget_2", "QWidget", nullptr, true},
    {"QWidget_2", "label", "QLabel", "模型管理", true},
    {"QWidget_2", "comboBox", "QComboBox", "", true},
    {"QWidget_2", "pushButton", "QPushButton", "打开模型文件夹", true},
    {"QWidget_2", "label_5", "QLabel", "显示控制", true},
    {"QWidget_2", "checkBox", "QCheckBox", "显示纹理", true},
    {"QWidget_2", "checkBox_2", "QCheckBox", "显示线框", true},
};

// The same table is checked in both modes, so the tab_d3 rows expect the match table and combo box
// to exist as children even when diagnostic mode is off and their tab is not shown.
TEST_F(NimbrelTest, EveryFormObjectHasItsTypeTextAndEnabledState) {
  for (bool diagnostic_mode : {false, true}) {
    const auto window = MakeWindow(diagnostic_mode);
    for (const FormObject& expected : kFormObjects) {
      // Scope and name together tell apart the rows that share a name, such as the several "label"
      // objects.
      SCOPED_TRACE(std::string(expected.scope) + "/" + expected.name);
      const QObject* object = Find(window.get(), expected.scope, expected.name);
      ASSERT_NE(object, nullptr);
      EXPECT_STREQ(object->metaObject()->className(), expected.type);
      QString text;
      // Container rows have no text in the table and skip this check; only their type and enabled
      // state are compared.
      if (expected.text != nullptr) {
        ASSERT_TRUE(TextOf(object, &text));
        EXPECT_EQ(text, QString::fromUtf8(expected.text));
      }
      EXPECT_EQ(EnabledOf(object), expected.enabled);
    }
  }
}

// Titles in tab index order, so comparing two lists also checks the order of the tabs.
QStringList TabTitles(const QTabWidget* tabs) {
  QStringList titles;
  for (int i = 0; i < tabs->count(); ++i) titles << tabs->tabText(i);
  return titles;
}

// The expected titles are UTF-8 literals; fromUtf8 makes the comparison independent of the local
// 8-bit codec.
QStringList Utf8List(std::initializer_list<const char*> texts) {
  QStringList list;
  for (const char* text : texts) list << QString::fromUtf8(text);
  return list;
}

// Diagnostic mode appends a "特征匹配结果" tab to both the main and the lower tab widgets and leaves the
// left widget with its single tab.
TEST_F(NimbrelTest, DiagnosticModeKeepsTheMatchTabs) {
  struct Case {
    bool diagnostic_mode;
    QStringList main_tabs;
    QStringList lower_tabs;
  };
  const Case kCases[] = {
      {false, Utf8List({"开始", "生产", "图片", "AT结果", "重建结果"}),
       Utf8List({"输出日志", "图片列表"})},
      {true,
       Utf8List({"开始", "生产", "图片", "AT结果", "重建结果", "特征匹配结果"}),
       Utf8List({"输出日志", "图片列表", "特征匹配结果"})},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.diagnostic_mode);
    const auto window = MakeWindow(c.diagnostic_mode);
    EXPECT_EQ(window->diagnosticMode(), c.diagnostic_mode);
    const auto* main_tabs = window->findChild<QTabWidget*>("tabWidget_main");
    const auto* lower_tabs = window->findChild<QTabWidget*>("tabWidget_down");
    const auto* left_tabs = window->findChild<QTabWidget*>("tabWidget_left");
    EXPECT_EQ(TabTitles(main_tabs), c.main_tabs);
    EXPECT_EQ(TabTitles(lower_tabs), c.lower_tabs);
    EXPECT_EQ(TabTitles(left_tabs), Utf8List({"导航"}));
    // All three tab widgets start on their first page in either mode.
    EXPECT_EQ(main_tabs->currentIndex(), 0);
    EXPECT_EQ(lower_tabs->currentIndex(), 0);
    EXPECT_EQ(left_tabs->currentIndex(), 0);
    EXPECT_EQ(main_tabs->iconSize(), QSize(20, 20));
  }
}

// The window spans the primary screen's available width and is moved 30 down and made 60 shorter;
// e.g. an available area of 1920x1040 gives QRect(0, 30, 1920, 980).
TEST_F(NimbrelTest, StartsWithTheProductTitleAndPlacedOnTheScreen) {
  const auto window = MakeWindow();
  EXPECT_EQ(window->windowTitle(), QString("LumethV1.0  ---  "));
  EXPECT_FALSE(window->windowIcon().isNull());
  const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
  EXPECT_EQ(window->geometry(),
            QRect(0, 30, available.width(), available.height() - 60));
}

TEST_F(NimbrelTest, SplittersShareTheWindowThreeToFourAndTwoToOne) {
  // Wide enough for the minimum width of the photo page's button row.
  const auto window = MakeWindow();
  window->resize(2800, 1400);
  window->show();
  // kHangBoundMs caps the wait so a window that is never exposed fails the test instead of
  // blocking it; splitter sizes are only settled once the window is laid out on screen.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get(), kHangBoundMs));
  const QList<int> across =
      window->findChild<QSplitter*>("splitter_2")->sizes();
  const QList<int> down = window->findChild<QSplitter*>("splitter")->sizes();
  ASSERT_EQ(across.size(), 2);
  ASSERT_EQ(down.size(), 2);
  // across[0] : across[1] should be 3 : 4, within 5 percent; e.g. 1200 and 1600 give 4*1200 /
  // (3*1600) = 1.0.
  EXPECT_NEAR(4.0 * across[0] / (3.0 * across[1]), 1.0, 0.05);
  // down[0] : down[1] should be 2 : 1; e.g. 800 and 400 give 800 / (2*400) = 1.0.
  EXPECT_NEAR(1.0 * down[0] / (2.0 * down[1]), 1.0, 0.05);
}

TEST_F(NimbrelTest, StartAndRunPagesHaveTheirFontsAndColours) {
  struct Case {
    const char* scope;
    const char* name;
    int point_size;
    QColor text;           // button text when active and inactive
    QColor disabled_text;  // button text when disabled
  };
  // An invalid QColor() in a row below means that widget's palette is not checked, only its point
  // size.
  const QColor kPurple(85, 0, 255), kBlue(0, 0, 255), kGrey(120, 120, 120);
  const Case kCases[] = {
      {"tab_1", "pushButton_l1", 20, kPurple, kGrey},
      {"tab_1", "pushButton_l2", 20, kPurple, kGrey},
      {"tab_2", "pushButton_product", 16, kBlue, kGrey},
      {"tab_2", "pushButton_product2", 16, kBlue, kGrey},
      {"tab_2", "pushButton_cancel", 16, kBlue, kGrey},
      {"tab_1", "pushButton_wel1", 14, QColor(), QColor()},
      {"tab_1", "label", 14, QColor(), QColor()},
      {"tab_2", "label_info", 16, QColor(), QColor()},
      {"tab_l1", "treeWidget", 12, QColor(), QColor()},
      {"tab_d1", "listWidget", 12, QColor(), QColor()},
  };
  const auto window = MakeWindow();
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const auto* widget = Find<QWidget>(window.get(), c.scope, c.name);
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(widget->font().pointSize(), c.point_size);
    // Rows built with QColor() stop here after the font check.
    if (!c.text.isValid()) continue;
    const QPalette& palette = widget->palette();
    EXPECT_EQ(palette.color(QPalette::Active, QPalette::ButtonText), c.text);
    EXPECT_EQ(palette.color(QPalette::Inactive, QPalette::ButtonText), c.text);
    EXPECT_EQ(palette.color(QPalette::Disabled, QPalette::ButtonText),
              c.disabled_text);
  }
  // Only these two buttons are also checked for a white button face and black window text;
  // pushButton_product2 is not.
  for (const char* name : {"pushButton_product", "pushButton_cancel"}) {
    const QPalette& palette =
        Find<QWidget>(window.get(), "tab_2", name)->palette();
    EXPECT_EQ(palette.color(QPalette::Active, QPalette::Button), Qt::white);
    EXPECT_EQ(palette.color(QPalette::Active, QPalette::WindowText), Qt::black);
  }
}

// Index 3 is the AT results tab and index 4 the reconstruction results tab, in the order
// DiagnosticModeKeepsTheMatchTabs checks; each panel's last field is the one checked for fitting
// inside its host.
TEST_F(NimbrelTest, SidePanelsFitTheirResultTabs) {
  struct Case {
    int tab;
    const char* host;
    const char* panel;
    const char* last_field;
  };
  const Case kCases[] = {{3, "widget_sfm2", "QWidget_1", "label_picture"},
                         {4, "widget_mvs2", "QWidget_2", "checkBox_2"}};
  const auto window = MakeWindow();
  window->resize(1280, 960);
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get(), kHangBoundMs));
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.panel);
    window->findChild<QTabWidget*>("tabWidget_main")->setCurrentIndex(c.tab);
    // Lets the newly current page be laid out before its geometry is read.
    QApplication::processEvents();
    const auto* host = window->findChild<QWidget*>(c.host);
    const auto* panel = host->findChild<QWidget*>(c.panel);
    const auto* field = panel->findChild<QWidget*>(c.last_field);
    EXPECT_TRUE(host->rect().contains(panel->geometry()));
    // The field may sit inside intermediate widgets, so its origin is mapped into the host's
    // coordinates before comparing with host->rect().
    const QRect field_in_host(field->mapTo(host, QPoint(0, 0)), field->size());
    EXPECT_TRUE(host->rect().contains(field_in_host));
  }
}

// actions() lists a widget's actions in insertion order; separators are recorded as "|" so the
// tool bar's trailing separator is part of the expected order.
TEST_F(NimbrelTest, MenusAndToolBarHoldTheActionsInOrder) {
  const auto window = MakeWindow();
  auto names = [](const QWidget* widget) {
    std::vector<std::string> result;
    for (const QAction* action : widget->actions()) {
      result.push_back(
          action->isSeparator() ? "|" : action->objectName().toStdString());
    }
    return result;
  };
  EXPECT_EQ(names(window->findChild<QWidget*>("menu")),
            (std::vector<std::string>{"actionNewMenu", "actionOpenMenu",
                                      "actionCloseMenu"}));
  EXPECT_EQ(
      names(window->findChild<QWidget*>("menu_3")),
      (std::vector<std::string>{"action_help", "action_code", "action_about"}));
  EXPECT_EQ(names(window->findChild<QWidget*>("mainToolBar")),
            (std::vector<std::string>{"actionNew", "actionOpen", "actionClose",
                                      "|"}));
  for (const char* name : {"actionNew", "actionOpen", "actionClose"}) {
    EXPECT_FALSE(window->findChild<QAction*>(name)->icon().isNull()) << name;
  }
}

// Diagnostic mode is switched on here; the headers, widths and selection modes of both tables and
// the one-column, headerless tree are checked.
TEST_F(NimbrelTest, TablesHaveTheirColumnsAndTheTreeOneHiddenColumn) {
  const auto window = MakeWindow(true);
  const auto* photos = window->findChild<QTableView*>("tableView");
  const auto* matches = window->findChild<QTableView*>("tableView_2");
  auto headers = [](const QAbstractItemModel* model) {
    QStringList texts;
    for (int c = 0; c < model->columnCount(); ++c) {
      texts << model->headerData(c, Qt::Horizontal).toString();
    }
    return texts;
  };
  EXPECT_EQ(headers(photos->model()),
            Utf8List({"图片名称", "宽度", "高度", "焦距", "用户定义焦距",
                      "分组", "相机型号", "图片路径"}));
  EXPECT_EQ(headers(matches->model()),
            Utf8List({"左图像ID", "右图像ID", "匹配点对数"}));
  // Column 7 is the photo path column ("图片路径"), wider than the 150 default of the others.
  EXPECT_EQ(photos->columnWidth(7), 450);
  EXPECT_EQ(photos->horizontalHeader()->defaultSectionSize(), 150);
  EXPECT_EQ(photos->selectionMode(), QAbstractItemView::ExtendedSelection);
  EXPECT_EQ(photos->selectionBehavior(), QAbstractItemView::SelectRows);
  EXPECT_EQ(matches->horizontalHeader()->defaultSectionSize(), 180);
  EXPECT_EQ(matches->selectionMode(), QAbstractItemView::SingleSelection);
  const auto* tree = window->findChild<QTreeWidget*>("treeWidget");
  EXPECT_EQ(tree->columnCount(), 1);
  EXPECT_TRUE(tree->isHeaderHidden());
  EXPECT_EQ(tree->selectionMode(), QAbstractItemView::SingleSelection);
}

// Config.txt holds the default project folder on its first line, then the recent project files,
// each line ended by CRLF; p/gone is never created while the other two folders are.
TEST_F(NimbrelTest, RecentButtonsShowTheNewestProjectFirst) {
  boost::filesystem::create_directories(folder_ / "p" / "桥");
  boost::filesystem::create_directories(folder_ / "p" / "tower");
  const std::string first = Path("p/桥/工程.prj");
  const std::string vanished = Path("p/gone/工程.prj");
  const std::string third = Path("p/tower/工程.prj");
  WriteConfig(Path("p") + "\r\n" + first + "\r\n" + vanished + "\r\n" + third +
              "\r\n");
  const auto window = MakeWindow();
  EXPECT_EQ(window->defaultRootDir(), QString::fromStdString(Path("p")));
  // The window keeps the recent list in file order, and the buttons below show it reversed.
  EXPECT_EQ(window->recentProjects(),
            (std::vector<std::string>{first, vanished, third}));
  // Six buttons: the last listed project first, shown by the name of its folder, then "无效项目" for
  // the one whose folder is missing, then the first, and the three unused buttons stay empty.
  const char* const kExpected[] = {"tower", "无效项目", "桥", "", "", ""};
  for (int i = 0; i < 6; ++i) {
    const std::string name = "pushButton_wel" + std::to_string(i + 1);
    EXPECT_EQ(window->findChild<QPushButton*>(name.c_str())->text(),
              QString::fromUtf8(kExpected[i]))
        << name;
  }
}

// With no Config.txt the default project folder is "Lumeth工程" inside the home folder and there are
// no recent projects.
TEST_F(NimbrelTest, WithoutConfigNewProjectsGoToTheHomeFolder) {
  const auto window = MakeWindow();
  EXPECT_EQ(window->defaultRootDir(),
            QString::fromStdString(Path("home") + "/Lumeth工程"));
  EXPECT_TRUE(window->recentProjects().empty());
}

// The window takes an enabled cancel button as a running job, so enabling it by hand stands for
// one; close() is refused with one message.
TEST_F(NimbrelTest, ClosingIsRefusedWhileAJobRuns) {
  const auto window = MakeWindow();
  window->show();
  auto* cancel = window->findChild<QPushButton*>("pushButton_cancel");
  cancel->setEnabled(true);
  EXPECT_FALSE(window->close());
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(dialogs_.messages,
            (std::vector<std::string>{"关闭程序请先停止生成！"}));

  cancel->setEnabled(false);
  EXPECT_TRUE(window->close());
  EXPECT_FALSE(window->isVisible());
  // Once cancel is disabled the close succeeds and adds no second message.
  EXPECT_EQ(dialogs_.messages.size(), 1u);
}

// Range ±9999.99 with step 0.1 and six decimals; setValue clamps to the range and rounds to the
// decimals.
TEST_F(NimbrelTest, BoxSpinBoxesKeepTheirRangeAndTheBoxFilesDecimals) {
  const auto window = MakeWindow();
  const QWidget* panel = window->findChild<QWidget*>("QWidget_1");
  for (const char* name :
       {"doubleSpinBox", "doubleSpinBox_2", "doubleSpinBox_3",
        "doubleSpinBox_4", "doubleSpinBox_5", "doubleSpinBox_6"}) {
    SCOPED_TRACE(name);
    auto* box = panel->findChild<QDoubleSpinBox*>(name);
    ASSERT_NE(box, nullptr);
    EXPECT_DOUBLE_EQ(box->minimum(), -9999.99);
    EXPECT_DOUBLE_EQ(box->maximum(), 9999.99);
    EXPECT_DOUBLE_EQ(box->singleStep(), 0.1);
    // The six of the bounding-box file: a bound is saved as typed.
    EXPECT_EQ(box->decimals(), 6);
    // A bound is taken when its edit is finished, not at each keystroke.
    EXPECT_FALSE(box->keyboardTracking());
    EXPECT_EQ(box->value(), 0.0);
    EXPECT_FALSE(box->isEnabled());
    // 10000.0 is above the maximum and is clamped to 9999.99, as -12345.678 is to -9999.99 below.
    box->setValue(10000.0);
    EXPECT_DOUBLE_EQ(box->value(), 9999.99);
    box->setValue(-12345.678);
    EXPECT_DOUBLE_EQ(box->value(), -9999.99);
    box->setValue(1.5);
    EXPECT_EQ(box->text(), QString("1.500000"));
    // Rounded to six decimals: 0.1234567 becomes 0.123457.
    box->setValue(0.1234567);
    EXPECT_DOUBLE_EQ(box->value(), 0.123457);
  }
}

// Before any project the dense panel shows texture but no wireframe, and both panels' model lists
// are empty.
TEST_F(NimbrelTest, DenseSidePanelStartsWithTextureShown) {
  const auto window = MakeWindow();
  const QWidget* panel = window->findChild<QWidget*>("QWidget_2");
  EXPECT_TRUE(panel->findChild<QCheckBox*>("checkBox")->isChecked());
  EXPECT_FALSE(panel->findChild<QCheckBox*>("checkBox_2")->isChecked());
  EXPECT_EQ(panel->findChild<QComboBox*>("comboBox")->count(), 0);
  EXPECT_EQ(window->findChild<QWidget*>("QWidget_1")
                ->findChild<QComboBox*>("comboBox")
                ->count(),
            0);
}

// The manual is looked for in the program folder (bin/) under the name LumethV1.0.pdf.
TEST_F(NimbrelTest, HelpOpensTheManualNextToTheProgram) {
  const std::string manual = Path("bin/LumethV1.0.pdf");
  const auto window = MakeWindow();
  auto* help = window->findChild<QAction*>("action_help");

  // The file does not exist yet: one message naming the path, and nothing handed to a viewer.
  help->trigger();
  ASSERT_EQ(dialogs_.messages.size(), 1u);
  EXPECT_NE(dialogs_.messages[0].find(manual), std::string::npos);
  EXPECT_TRUE(dialogs_.opened.empty());

  boost::filesystem::create_directories(folder_ / "bin");
  Write("bin/LumethV1.0.pdf", "%PDF-1.4\n");
  // With the file present it is handed to the viewer and no message is added.
  help->trigger();
  EXPECT_EQ(dialogs_.opened, std::vector<std::string>{manual});
  EXPECT_EQ(dialogs_.messages.size(), 1u);

  // The fake viewer now refuses the file, which adds a second message.
  dialogs_.viewer_takes_files = false;
  help->trigger();
  EXPECT_EQ(dialogs_.messages.size(), 2u);
}

TEST_F(NimbrelTest, AboutAndPictureActionsRunTheirDialogs) {
  QSize picture_size;
  // Replaces running each dialog: it reads the pixmap size of a QLabel named "label" when the
  // dialog has one, and reports the dialog as accepted.
  dialogs_.on_run = [&picture_size](QDialog* dialog) {
    if (const auto* label = dialog->findChild<QLabel*>("label")) {
      picture_size = label->pixmap(Qt::ReturnByValue).size();
    }
    return static_cast<int>(QDialog::Accepted);
  };
  const auto window = MakeWindow();
  window->findChild<QAction*>("action_about")->trigger();
  window->findChild<QAction*>("action_code")->trigger();
  // One entry per dialog run, in the order the actions were triggered.
  EXPECT_EQ(dialogs_.ran, (std::vector<std::string>{"DialogAbout 关于",
                                                    "DialogCode Dialog"}));
  // A non-empty size shows the picture dialog's label was given a pixmap.
  EXPECT_FALSE(picture_size.isEmpty());
}

TEST(NimbrelSetup, ProgramKeepsItsSettingsInTheUserConfigurationFolder) {
  const QString name = QCoreApplication::applicationName();
  // The application name is set only around the call and restored right after it, before any
  // check, so later tests see the original name.
  QCoreApplication::setApplicationName("Lumeth");
  const NimbrelSetup setup = NimbrelSetup::ForThisProgram(true);
  QCoreApplication::setApplicationName(name);
  EXPECT_TRUE(setup.diagnostic_mode);
  // Settings go to a per-user folder ending in the application name, not to the program's own
  // folder.
  EXPECT_TRUE(setup.config_folder.endsWith("/Lumeth"))
      << setup.config_folder.toStdString();
  EXPECT_NE(setup.config_folder, QCoreApplication::applicationDirPath());
  EXPECT_EQ(setup.program_folder, QCoreApplication::applicationDirPath());
  EXPECT_EQ(setup.home_folder, QDir::homePath());
  // The setup comes with no dialogs object.
  EXPECT_EQ(setup.dialogs, nullptr);
}

}  // namespace
}  // namespace zephal
