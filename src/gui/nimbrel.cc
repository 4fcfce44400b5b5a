/*
 * Builds and wires the main window, and handles its close, its Help menu and the slots that only
 * forward. ForThisProgram fills a NimbrelSetup from the desktop. The constructor copies the
 * setup's folders, job and edit parameters and read function, then picks the given dialogs or its
 * own. It then builds the 3D views, side panels, configuration, recent buttons, geometry,
 * splitters and table models before Connect wires every signal. closeEvent keeps the window while
 * an edit waits or a job runs; otherwise it lets both scene reads go and accepts.
 */
#include "gui/nimbrel.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QImageReader>
#include <QScreen>
#include <QStandardItemModel>
#include <QStandardPaths>

#include "gui/about_dialog.h"
#include "gui/code_dialog.h"
#include "gui/core/app_values.h"
#include "gui/core/config_file.h"
#include "gui/core/file_problems.h"
#include "gui/core/recent_projects.h"
#include "gui/core/user_focal.h"
#include "gui/panel_fields.h"
#include "gui/photo_table_model.h"
#include "gui/resources.h"
#include "gui/scroll_place_keeper.h"
#include "gui/user_dialogs.h"

namespace zephal {
namespace {

// Shown by closeEvent when the user closes the window while a job runs.
const char kCloseWhileRunningMessage[] = "关闭程序请先停止生成！";

}  // namespace

NimbrelSetup NimbrelSetup::ForThisProgram(bool diagnostic_mode) {
  NimbrelSetup setup;
  setup.diagnostic_mode = diagnostic_mode;
  setup.config_folder =
      QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
  // applicationDirPath needs the QCoreApplication object to exist, so ForThisProgram is called
  // after the application is made.
  setup.program_folder = QCoreApplication::applicationDirPath();
  setup.home_folder = QDir::homePath();
  return setup;
}

// Both views' read jobs take the same read function. defaultRootDir_ starts from
// InitialDefaultRootDir of the home folder, and ReadConfig hands that value to the configuration
// as its default.
Nimbrel::Nimbrel(const NimbrelSetup& setup)
    : QMainWindow(nullptr),
      configFolder_(setup.config_folder),
      programFolder_(setup.program_folder),
      diagnosticMode_(setup.diagnostic_mode),
      defaultRootDir_(InitialDefaultRootDir(setup.home_folder)),
      jobQueues_(setup.job_queues),
      lockJobQueues_(setup.lock_job_queues),
      jobPollIntervalMs_(setup.job_poll_interval_ms),
      jobStopWaitMs_(setup.job_stop_wait_ms),
      editFile_(setup.edit_file),
      editWaitShownAfterMs_(setup.edit_wait_shown_after_ms),
      sfmRead_(setup.read_scene),
      mvsRead_(setup.read_scene) {
  InitGuiResources();
  // Without given dialogs the window makes and owns QtUserDialogs. dialogs_ is set here, before
  // any later step can tell the user something.
  if (setup.dialogs == nullptr) ownDialogs_ = std::make_unique<QtUserDialogs>();
  dialogs_ = setup.dialogs != nullptr ? setup.dialogs : ownDialogs_.get();

  QStringList formats;
  for (const QByteArray& format : QImageReader::supportedImageFormats()) {
    formats << QString::fromLatin1(format);
  }
  qDebug().noquote() << "Supported formats:" << formats.join(' ');

  ui_.setupUi(this);
  ui_.tabWidget_main->setCurrentIndex(0);
  ui_.tabWidget_down->setCurrentIndex(0);
  ui_.tabWidget_left->removeTab(1);
  // The result tabs hide the log pane; shown again, it is where it was.
  new ScrollPlaceKeeper(ui_.listWidget);

  CreateSceneViews(setup.steady_clock);
  sparseViewStale_ = 0;
  denseViewStale_ = 0;
  CreateSidePanels();
  ReadConfig();
  LabelRecentButtons();
  ui_.widget_3->SetViewMode(CBitmapWidget::kPhotoPreview);
  ui_.widget_4->SetViewMode(CBitmapWidget::kMatchDrawing);
  PlaceWindow();
  ShareSplitters();
  setWindowTitle(WindowTitle());
  ui_.treeWidget->setColumnCount(1);
  CreateTableModels();
  SetUpPictureWidgets();
  if (!diagnosticMode_) RemoveDiagnosticTabs();
  currentRecon_ = -1;
  pickedImage_ = -1;
  boxLoading_ = 0;
  // The six bounding-box spin boxes start disabled; Connect wires them to UpdateBoxBound as bounds
  // 0 to 5.
  for (QDoubleSpinBox* box :
       {sfmPanelUi_.doubleSpinBox, sfmPanelUi_.doubleSpinBox_2,
        sfmPanelUi_.doubleSpinBox_3, sfmPanelUi_.doubleSpinBox_4,
        sfmPanelUi_.doubleSpinBox_5, sfmPanelUi_.doubleSpinBox_6}) {
    box->setEnabled(false);
  }
  // Connect comes last because it uses photoModel_, the side panels' widgets and the read bars,
  // which the steps above create.
  Connect();
}

// A running job goes with the window: its program is stopped and its
// queues removed. The views' reads are let go, unwaited (SceneReadJob).
Nimbrel::~Nimbrel() = default;

// Builds one stack per view: the view in its host widget, with its read bar above it, and both
// bars timed by `clock`. The two stacks differ only in host, object names and SetViewFlag (1 for
// the AT stack, 0 for the dense one).
void Nimbrel::CreateSceneViews(const TickClock& clock) {
  sfmView_ = new CSceneWidget(ui_.widget_sfm1);
  sfmView_->SetViewFlag(1);
  sfmView_->setObjectName(QStringLiteral("widget_sfm"));
  sfmView_->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
  sfmReadBar_ = new SceneReadBar(sfmView_, clock, ui_.widget_sfm1);
  sfmReadBar_->setObjectName(QStringLiteral("readBar_sfm"));
  ui_.verticalLayout_sfmView->addWidget(sfmReadBar_);
  // The bar is added first and the view with stretch 1, so the bar sits on top at its own height
  // and the view takes the rest.
  ui_.verticalLayout_sfmView->addWidget(sfmView_, /*stretch=*/1);
  sfmView_->resize(ui_.widget_sfm1->size());
  SetUpSfmViewer();

  mvsView_ = new CSceneWidget(ui_.widget_mvs1);
  mvsView_->SetViewFlag(0);
  mvsView_->setObjectName(QStringLiteral("widget_mvs"));
  mvsView_->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
  mvsReadBar_ = new SceneReadBar(mvsView_, clock, ui_.widget_mvs1);
  mvsReadBar_->setObjectName(QStringLiteral("readBar_mvs"));
  ui_.verticalLayout_mvsView->addWidget(mvsReadBar_);
  ui_.verticalLayout_mvsView->addWidget(mvsView_, /*stretch=*/1);
  mvsView_->resize(ui_.widget_mvs1->size());
  SetUpMvsViewer();
}

void Nimbrel::CreateSidePanels() {
  // The panels go into their hosts' layouts: left at their form sizes
  // (420 x 679 for the AT panel) they would be cut off below the camera
  // fields on ordinary screens, hiding the position and the photo preview.
  sfmPanel_ = new QWidget(ui_.widget_sfm2);
  sfmPanelUi_.setupUi(sfmPanel_);
  ui_.horizontalLayout_9->addWidget(sfmPanel_);
  ArrangePickedCameraFields();
  mvsPanel_ = new QWidget(ui_.widget_mvs2);
  mvsPanelUi_.setupUi(mvsPanel_);
  ui_.horizontalLayout_10->addWidget(mvsPanel_);
}

void Nimbrel::ArrangePickedCameraFields() {
  // Wide enough for a position or a list of three parameters; longer values
  // (the rotation's nine numbers, a deep path) show from their start, whole
  // in the tool tip, and the path keeps its file name in view.
  const QString three_values = QStringLiteral("-0.000000 -0.000000 -0.000000 ");
  for (QLineEdit* field : PickedCameraFields()) {
    WidenFieldFor(field, three_values);
  }
  ElideInTheMiddle(sfmPanelUi_.lineEdit_path);
  // The preview takes the room the fields leave: a picture that set its
  // size would hold the panel, and so the window, at least that large.
  sfmPanelUi_.label_picture->setSizePolicy(QSizePolicy::Ignored,
                                           QSizePolicy::Ignored);
}

// Starts from defaultRootDir_ so that ParseConfigFile fills the configuration over that default.
// ReadShownFile also remembers what it saw of Config.txt, and a later edit of the file is checked
// against that. A missing file is no error: the configuration keeps its defaults.
void Nimbrel::ReadConfig() {
  AppConfig config;
  config.default_root_dir = defaultRootDir_;
  QByteArray bytes;
  bool missing = false;
  QString error;
  if (ReadShownFile(ConfigFilePath(configFolder_), &bytes, &missing, &error)) {
    ParseConfigFile(bytes, &config);
  } else if (!missing) {
    // Named in the log pane only: a box before the window shows would stand
    // alone; the first save that it refuses raises one.
    AddLogLine(error + QString::fromUtf8("。") +
               QString::fromUtf8(kConfigNotReadSentence));
  }
  defaultRootDir_ = config.default_root_dir;
  recentProjects_ = std::move(config.recent_projects);
}

void Nimbrel::LabelRecentButtons() {
  // Six buttons fill an array of kMaxRecentProjects entries, so that constant must stay 6 for
  // every entry to be a button.
  QPushButton* const buttons[kMaxRecentProjects] = {
      ui_.pushButton_wel1, ui_.pushButton_wel2, ui_.pushButton_wel3,
      ui_.pushButton_wel4, ui_.pushButton_wel5, ui_.pushButton_wel6};
  // Every button is relabelled, so labels must hold kMaxRecentProjects texts even when fewer
  // projects are recent.
  const auto labels = RecentButtonLabels(recentProjects_);
  for (int i = 0; i < kMaxRecentProjects; ++i) {
    buttons[i]->setText(labels[i]);
  }
}

// Fills the primary screen's available width from y 30, 60 pixels shorter than the available
// height: 1920 x 1040 available gives 1920 x 980 at (0, 30). Without a primary screen the form's
// own geometry stays.
void Nimbrel::PlaceWindow() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  const QRect available = screen->availableGeometry();
  setGeometry(0, 30, available.width(), available.height() - 60);
}

void Nimbrel::ShareSplitters() {
  // The splitters start from their children's size hints, which would leave
  // the project tree narrow; give them their intended shares instead: tree
  // 3 : work area 4, main tabs 2 : lower tabs 1. Sizes are scaled to the
  // splitter's size when it is laid out.
  ui_.splitter_2->setSizes({3 * 1000, 4 * 1000});
  ui_.splitter->setSizes({2 * 1000, 1 * 1000});
}

void Nimbrel::CreateTableModels() {
  matchModel_ = new QStandardItemModel(0, 3, this);
  matchModel_->setHorizontalHeaderLabels({QString::fromUtf8("左图像ID"),
                                          QString::fromUtf8("右图像ID"),
                                          QString::fromUtf8("匹配点对数")});
  ui_.tableView_2->setModel(matchModel_);
  // setModel replaces the view's selection model, so the selection signal can be connected only
  // after it.
  connect(ui_.tableView_2->selectionModel(),
          &QItemSelectionModel::selectionChanged, this,
          &Nimbrel::tableViewSelected2);

  // The model calls back with the text of a refused user focal length, and the window shows it as
  // a message through dialogs_.
  photoModel_ = new PhotoTableModel(this, [this](const QString& text) {
    dialogs_->Information(this, UserFocalRefusedMessage(text));
  });
  photoModel_->setHorizontalHeaderLabels(
      {QString::fromUtf8("图片名称"), QString::fromUtf8("宽度"),
       QString::fromUtf8("高度"), QString::fromUtf8("焦距"),
       QString::fromUtf8("用户定义焦距"), QString::fromUtf8("分组"),
       QString::fromUtf8("相机型号"), QString::fromUtf8("图片路径")});
  ui_.tableView->setModel(photoModel_);
  ui_.tableView->horizontalHeader()->setSortIndicatorShown(false);
  // Column 7, the last of the eight, holds the photo path and is widened to 450 pixels.
  ui_.tableView->setColumnWidth(7, 450);
}

void Nimbrel::RemoveDiagnosticTabs() {
  // The match table page and the match drawing page.
  ui_.tabWidget_down->removeTab(2);
  ui_.tabWidget_main->removeTab(5);
}

// Several senders share a slot. Two actions and a button each call NewProject, and likewise
// OpenProject. The six recent buttons all call OpenProjectWith, which gets no argument naming the
// clicked button.
void Nimbrel::Connect() {
  connect(ui_.tableView->selectionModel(),
          &QItemSelectionModel::selectionChanged, this,
          &Nimbrel::tableViewSelected);
  connect(ui_.actionNewMenu, &QAction::triggered, this, &Nimbrel::NewProject);
  connect(ui_.actionNew, &QAction::triggered, this, &Nimbrel::NewProject);
  connect(ui_.pushButton_l1, &QPushButton::clicked, this, &Nimbrel::NewProject);
  connect(ui_.actionOpenMenu, &QAction::triggered, this, &Nimbrel::OpenProject);
  connect(ui_.actionOpen, &QAction::triggered, this, &Nimbrel::OpenProject);
  connect(ui_.pushButton_l2, &QPushButton::clicked, this,
          &Nimbrel::OpenProject);
  connect(ui_.actionCloseMenu, &QAction::triggered, this,
          &Nimbrel::CloseProject);
  connect(ui_.actionClose, &QAction::triggered, this, &Nimbrel::CloseProject);
  connect(ui_.action_help, &QAction::triggered, this, &Nimbrel::ActionHelp);
  connect(ui_.action_code, &QAction::triggered, this, &Nimbrel::ActionCode);
  connect(ui_.action_about, &QAction::triggered, this, &Nimbrel::ActionAbout);
  connect(ui_.pushButton_AddFile, &QPushButton::clicked, this,
          &Nimbrel::AddPhotos);
  connect(ui_.pushButton_AddDir, &QPushButton::clicked, this,
          &Nimbrel::AddPhotosDir);
  connect(ui_.pushButton_Delete, &QPushButton::clicked, this,
          &Nimbrel::DeletePhotos);
  connect(ui_.pushButton_Group, &QPushButton::clicked, this,
          &Nimbrel::AddGroup);
  connect(ui_.pushButton_UnGroup, &QPushButton::clicked, this,
          &Nimbrel::DeleteGroup);
  connect(ui_.pushButton_DeleteAllGroups, &QPushButton::clicked, this,
          &Nimbrel::DeleteAllGroups);
  connect(ui_.treeWidget, &QTreeWidget::itemPressed, this,
          &Nimbrel::TreeLeftRightClicked);
  connect(ui_.action_DisplayMatch, &QAction::triggered, this,
          &Nimbrel::DisplayMatch);
  connect(ui_.action_deleterecon, &QAction::triggered, this,
          &Nimbrel::DeleteRecon);
  for (QPushButton* button :
       {ui_.pushButton_wel1, ui_.pushButton_wel2, ui_.pushButton_wel3,
        ui_.pushButton_wel4, ui_.pushButton_wel5, ui_.pushButton_wel6}) {
    connect(button, &QPushButton::clicked, this, &Nimbrel::OpenProjectWith);
  }
  connect(ui_.pushButton_product, &QPushButton::clicked, this,
          &Nimbrel::ProductSFM);
  connect(ui_.pushButton_product2, &QPushButton::clicked, this,
          &Nimbrel::ProductMVS);
  connect(ui_.pushButton_cancel, &QPushButton::clicked, this,
          &Nimbrel::CancelProduct);
  // UpdateUserFocal itself changes cells of this model when it copies a focal length to a group,
  // so its own changes come back here. updatingUserFocal_ keeps them from changing anything
  // further.
  connect(photoModel_, &QStandardItemModel::dataChanged, this,
          &Nimbrel::UpdateUserFocal);
  // QOverload picks the int form of currentIndexChanged, which Qt 5 also declares with a QString;
  // valueChanged below is picked the same way.
  connect(ui_.comboBox, QOverload<int>::of(&QComboBox::currentIndexChanged),
          this, &Nimbrel::comboBoxSelected);
  connect(ui_.tabWidget_main, &QTabWidget::tabBarClicked, this,
          &Nimbrel::tabMainClicked);
  connect(ui_.treeWidget, &QTreeWidget::itemSelectionChanged, this,
          &Nimbrel::treeSelectionChanged);
  connect(sfmPanelUi_.comboBox,
          QOverload<int>::of(&QComboBox::currentIndexChanged), this,
          &Nimbrel::sfmcomboBoxSelected);
  connect(mvsPanelUi_.comboBox,
          QOverload<int>::of(&QComboBox::currentIndexChanged), this,
          &Nimbrel::mvscomboBoxSelected);
  const auto value_changed =
      QOverload<double>::of(&QDoubleSpinBox::valueChanged);
  connect(sfmPanelUi_.doubleSpinBox, value_changed, this, &Nimbrel::sfmSpinbox);
  connect(sfmPanelUi_.doubleSpinBox_2, value_changed, this,
          &Nimbrel::sfmSpinbox2);
  connect(sfmPanelUi_.doubleSpinBox_3, value_changed, this,
          &Nimbrel::sfmSpinbox3);
  connect(sfmPanelUi_.doubleSpinBox_4, value_changed, this,
          &Nimbrel::sfmSpinbox4);
  connect(sfmPanelUi_.doubleSpinBox_5, value_changed, this,
          &Nimbrel::sfmSpinbox5);
  connect(sfmPanelUi_.doubleSpinBox_6, value_changed, this,
          &Nimbrel::sfmSpinbox6);
  connect(mvsPanelUi_.checkBox, &QCheckBox::stateChanged, this,
          &Nimbrel::texturecheckbox);
  connect(mvsPanelUi_.checkBox_2, &QCheckBox::stateChanged, this,
          &Nimbrel::margincheckbox);
  connect(mvsPanelUi_.pushButton, &QPushButton::clicked, this,
          &Nimbrel::openfolderoutput);
  connect(&sfmRead_, &SceneReadJob::Finished, this, &Nimbrel::SfmSceneRead);
  connect(&mvsRead_, &SceneReadJob::Finished, this, &Nimbrel::MvsSceneRead);
  // The cancel lambdas capture this; with the window as context, Qt removes the connection when
  // the window is destroyed.
  connect(sfmReadBar_, &SceneReadBar::CancelClicked, this,
          [this] { CancelSceneRead(&sfmViewer_); });
  connect(mvsReadBar_, &SceneReadBar::CancelClicked, this,
          [this] { CancelSceneRead(&mvsViewer_); });
}

void Nimbrel::closeEvent(QCloseEvent* event) {
  // The event is ignored first, so each early return keeps the window open; only the path past
  // both checks accepts the close.
  event->ignore();
  // The close comes back once the edit has ended: cancelled, it ends at
  // once.
  if (editWait_.waiting()) {
    // Cancelling ends the waiting edit; CloseIfAskedDuringEdit then sees closeAfterEdit_ and
    // closes the window again.
    editWait_.Cancel();
    closeAfterEdit_ = true;
    return;
  }
  // The cancel button is enabled exactly while a job runs.
  if (ui_.pushButton_cancel->isEnabled()) {
    dialogs_->Information(this, QString::fromUtf8(kCloseWhileRunningMessage));
    return;
  }
  // The window goes at once: what its views still read is let go.
  DropSceneRead(&sfmViewer_);
  DropSceneRead(&mvsViewer_);
  event->accept();
}

void Nimbrel::ActionHelp() {
  const QString path = programFolder_ + QLatin1Char('/') + ManualFileName();
  // isFile is false both when nothing is at the path and when a folder is; either way the message
  // names the full path.
  if (!QFileInfo(path).isFile()) {
    dialogs_->Information(this, QString::fromUtf8("找不到帮助文件：") + path);
    return;
  }
  if (!dialogs_->OpenWithDesktop(path)) {
    dialogs_->Information(
        this, QString::fromUtf8("没有能打开帮助文件的程序：") + path);
  }
}

void Nimbrel::ActionCode() {
  // Run shows the dialog modally through dialogs_, where tests answer it, and returns once it
  // ends, so a dialog on the stack outlives its use.
  CodeDialog dialog;
  dialogs_->Run(&dialog);
}

void Nimbrel::ActionAbout() {
  AboutDialog dialog;
  dialogs_->Run(&dialog);
}

// doubleSpinBox to doubleSpinBox_6 give bounds 0 to 5 in order, the same order in which the
// constructor lists them to disable them.
void Nimbrel::sfmSpinbox(double value) { UpdateBoxBound(0, value); }
void Nimbrel::sfmSpinbox2(double value) { UpdateBoxBound(1, value); }
void Nimbrel::sfmSpinbox3(double value) { UpdateBoxBound(2, value); }
void Nimbrel::sfmSpinbox4(double value) { UpdateBoxBound(3, value); }
void Nimbrel::sfmSpinbox5(double value) { UpdateBoxBound(4, value); }
void Nimbrel::sfmSpinbox6(double value) { UpdateBoxBound(5, value); }

void Nimbrel::tableViewSelected(const QItemSelection&, const QItemSelection&) {
  // The preview widget draws from the photo table it was handed, so a repaint is all that a new
  // selection needs.
  ui_.widget_3->update();
}

void Nimbrel::comboBoxSelected(int nIndex) {
  // -1: the match combo box was cleared.
  if (nIndex == -1) return;
  ui_.widget_4->update();
}

void Nimbrel::treeSelectionChanged() { HandleTreeSelectionChanged(0); }

void Nimbrel::treeClicked(QTreeWidgetItem*, int) {}

}  // namespace zephal
