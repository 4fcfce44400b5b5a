// Saves pictures of the desktop application in given states, for a person to
// look at. Runs under a display (scripts/screenshots.sh uses Xvfb).
//
// Usage: lumeth_screenshots <output folder> [state...]
// States: start, diagnostic, run, at, dense, photos, about, picture,
// at_settings, dense_settings, at_result (default: all).

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMouseEvent>
#include <QProcess>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextCodec>
#include <QTreeWidget>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>

#include "gui/about_dialog.h"
#include "gui/at_setting_dialog.h"
#include "gui/code_dialog.h"
#include "gui/core/engine_input_file.h"
#include "gui/core/project_file.h"
#include "gui/core/step_items.h"
#include "gui/mvs_setting_dialog.h"
#include "gui/nimbrel.h"
#include "gui/osg_messages.h"
#include "gui/scene_read_bar.h"
#include "gui/scene_viewer.h"
#include "gui/user_dialogs.h"
#include "testing/synthetic_photos.h"

namespace {

// A Config.txt with three recent projects, one of whose folders is gone.
void WriteSampleConfig(const QString& folder) {
  const QString root = folder + QStringLiteral("/projects");
  // The third recent project's folder is never created, so one entry in Config.txt points at a
  // folder that does not exist.
  QDir().mkpath(root + QString::fromUtf8("/桥梁测量"));
  QDir().mkpath(root + QString::fromUtf8("/古塔"));
  QFile config(folder + QStringLiteral("/Config.txt"));
  // When Config.txt cannot be written, nothing else is reported; the windows are still saved, just
  // without these recent projects.
  if (!config.open(QIODevice::WriteOnly)) return;
  const QString lines[] = {root, root + QString::fromUtf8("/古塔/工程.prj"),
                           root + QString::fromUtf8("/已删除/工程.prj"),
                           root + QString::fromUtf8("/桥梁测量/工程.prj")};
  // Each entry is written as UTF-8 ending in CR LF; the first line is the projects root and the
  // other three are project files.
  for (const QString& line : lines) config.write(line.toUtf8() + "\r\n");
}

bool Save(QWidget* widget, const QString& path) {
  widget->show();
  widget->raise();
  // Several rounds of event processing let layout and painting settle before grab() renders the
  // widget into a pixmap.
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
  const bool saved = widget->grab().save(path, "PNG");
  // Whether the PNG was written goes to standard output, and main counts a false return as a
  // failure.
  std::printf("%s %s\n", saved ? "Saved" : "Could not save",
              path.toUtf8().constData());
  return saved;
}

// `arrange` runs before the window is shown, `shown` (when given) after.
bool SaveWindow(const QString& folder, const QString& path, bool diagnostic,
                const std::function<void(zephal::Nimbrel*)>& arrange,
                const std::function<void(zephal::Nimbrel*)>& shown = {}) {
  zephal::NimbrelSetup setup = zephal::NimbrelSetup::ForThisProgram(diagnostic);
  // The window takes its setup from ForThisProgram, but with the config folder replaced, so it
  // reads the sample Config.txt instead of the user's own.
  setup.config_folder = folder;
  zephal::Nimbrel window(setup);
  arrange(&window);
  // `shown` runs only after the window has been shown and events processed; PickCamera needs this,
  // because its projection uses the view's viewport.
  if (shown) {
    window.show();
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    shown(&window);
  }
  return Save(&window, path);
}

void SelectTab(zephal::Nimbrel* window, const char* tab_widget, int index) {
  window->findChild<QTabWidget*>(tab_widget)->setCurrentIndex(index);
}

// A project of rendered photographs in `project` (工程.xml and 工程1.xml);
// false when a file cannot be written.
bool WriteRenderedProject(const QString& project) {
  zephal::testing::SyntheticPhotoSetOptions options;
  // Five views of one synthetic scene are rendered and written as JPEG files, and each gets a row
  // with the same group and the set's size and focal length.
  options.num_views = 5;
  const zephal::testing::SyntheticPhotoSet set =
      zephal::testing::MakeSyntheticPhotoSet(options);
  std::vector<zephal::PhotoRow> rows;
  for (int i = 0; i < options.num_views; ++i) {
    const QString path = project + QString("/photo%1.jpg").arg(i);
    if (!zephal::testing::WriteSyntheticPhoto(
            zephal::testing::RenderSyntheticPhoto(set.scene, set.views[i]),
            path.toStdString(), options.focal_length)) {
      return false;
    }
    zephal::PhotoRow row;
    row[zephal::kPhotoName] = zephal::FileNameOfPath(path);
    row[zephal::kPhotoWidth] = QString::number(options.width);
    row[zephal::kPhotoHeight] = QString::number(options.height);
    row[zephal::kPhotoPriorFocal] = QString::number(options.focal_length);
    row[zephal::kPhotoUserFocal] = "0.00";
    row[zephal::kPhotoGroup] = QString::fromUtf8("1组");
    row[zephal::kPhotoPath] = path;
    rows.push_back(row);
  }
  // The same rows are written twice: as the project's input (index -1) and as reconstruction 1's
  // input, which RunAtOfProject passes to the engine.
  return zephal::WriteEngineInputFile(zephal::EngineInputFilePath(project, -1),
                                      rows) &&
         zephal::WriteEngineInputFile(zephal::EngineInputFilePath(project, 1),
                                      rows);
}

// Runs the engine (through tavrin-run, with its default parameters) as
// reconstruction 1 of the project and records the run's steps in 工程.prj
// as the window does; false when the engine made no model.
bool RunAtOfProject(const QString& project) {
  // QProcess::execute blocks until the engine ends; its exit code is only printed, and success is
  // judged by the models found.
  const int exit_code =
      QProcess::execute(QString::fromUtf8(ZEPHAL_TAVRIN_RUN),
                        {zephal::EngineInputFilePath(project, 1)});
  int models = 0;
  // Models are counted as consecutive Cameras1_<n>.txt files from n = 0 up to the first missing
  // one; for example, with _0 and _1 present and _2 absent, models is 2.
  while (QFile::exists(project + QString("/Cameras1_%1.txt").arg(models))) {
    ++models;
  }
  std::printf("The engine ended with %d and made %d models\n", exit_code,
              models);
  const zephal::SfmStepSettings settings;
  std::vector<zephal::StepItem> steps;
  zephal::UpdateSfmSteps(settings, 0, 0, 0, &steps);
  zephal::UpdateSfmSteps(settings, 2, 0, 0, &steps);
  // Only the last step update depends on the run: it gets the model count and is marked done when
  // at least one model was made, otherwise failed.
  zephal::UpdateSfmSteps(settings, 3, models,
                         models > 0 ? zephal::kStepDone : zephal::kStepFailed,
                         &steps);
  // Entry 0 of the tree is left default; entry 1 is reconstruction 1, carrying the recorded steps.
  std::vector<zephal::ProjectTreeEntry> tree(2);
  tree[1].number = 1;
  tree[1].steps = steps;
  zephal::WriteProjectFile(zephal::ProjectFilePathOfFolder(project), tree);
  return models > 0;
}

osg::Node* FindNode(osg::Node* node, const std::string& name) {
  // A pre-order depth-first search that returns the first node with the name, including the start
  // node itself; it returns null when there is none.
  if (node == nullptr || node->getName() == name) return node;
  osg::Group* group = node->asGroup();
  for (unsigned i = 0; group != nullptr && i < group->getNumChildren(); ++i) {
    if (osg::Node* found = FindNode(group->getChild(i), name)) return found;
  }
  return nullptr;
}

// Lets the window run until its views read nothing any more: they read
// their files off the window's thread.
void WaitForSceneReads(zephal::Nimbrel* window) {
  while (zephal::ViewReadsInside(window)) {
    // Waiting for more events with a 50 ms cap lets the loop sleep instead of spinning while the
    // reading threads post their results back.
    QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  }
}

// Left-clicks the camera of an image in the AT view, as a user would.
void PickCamera(zephal::Nimbrel* window, int image_id) {
  // The cameras are searched for only once every read has finished, because until then the scene
  // may not hold them.
  WaitForSceneReads(window);
  auto* view = window->findChild<zephal::CSceneWidget*>("widget_sfm");
  zephal::SceneViewer* viewer = view->viewer();
  view->grabFramebuffer();  // the frame the user sees before clicking
  const osg::Node* node =
      FindNode(viewer->scene.get(), "image" + std::to_string(image_id));
  if (node == nullptr) return;
  const osg::Camera* camera = viewer->viewer->getCamera();
  // The centre of the camera node's bound is taken through view, projection and window matrices
  // (OSG multiplies row vectors left to right), giving window pixels with the origin at the bottom
  // left.
  const osg::Vec3d pixel = osg::Vec3d(node->getBound().center()) *
                           camera->getViewMatrix() *
                           camera->getProjectionMatrix() *
                           camera->getViewport()->computeWindowMatrix();
  const double ratio = view->devicePixelRatioF();
  // The result is divided by the device pixel ratio and y is flipped, because Qt widget
  // coordinates are logical pixels from the top left; for example, viewport height 1000, pixel y
  // 300 and ratio 2 give y 350.
  const QPointF point(pixel.x() / ratio,
                      (camera->getViewport()->height() - pixel.y()) / ratio);
  for (QEvent::Type type :
       {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
    QMouseEvent event(type, point, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(view, &event);
  }
  view->grabFramebuffer();  // the frame that handles the click
}

// The AT result tab after a real engine run on rendered photographs: the
// project is opened from the start page, its reconstruction selected, the
// tab clicked and the middle camera picked, as a user would.
bool SaveAtResult(const QString& path) {
  // The temporary folder, holding both the project and Config.txt, is removed when this function
  // returns, after the screenshot has been saved.
  QTemporaryDir folder;
  const QString project = folder.path() + QString::fromUtf8("/渲染示例");
  QDir().mkpath(project);
  if (!WriteRenderedProject(project) || !RunAtOfProject(project)) {
    std::fprintf(stderr, "No AT result to show\n");
    return false;
  }
  QFile config(folder.path() + QStringLiteral("/Config.txt"));
  if (!config.open(QIODevice::WriteOnly)) return false;
  // As in WriteSampleConfig, the first line is the root folder and the next line is the project
  // file.
  config.write(folder.path().toUtf8() + "\r\n" +
               zephal::ProjectFilePathOfFolder(project).toUtf8() + "\r\n");
  config.close();
  return SaveWindow(
      folder.path(), path, false,
      [](zephal::Nimbrel* w) {
        w->findChild<QPushButton*>("pushButton_wel1")->click();
        auto* tree = w->findChild<QTreeWidget*>("treeWidget");
        tree->setCurrentItem(tree->topLevelItem(1));
        auto* tabs = w->findChild<QTabWidget*>("tabWidget_main");
        tabs->setCurrentIndex(3);
        // setCurrentIndex alone does not emit tabBarClicked, which Qt emits only for a real click,
        // so the signal is emitted by hand for whatever the window ties to it.
        emit tabs->tabBarClicked(3);
      },
      [](zephal::Nimbrel* w) { PickCamera(w, 3); });
}

}  // namespace

int main(int argc, char** argv) {
  zephal::KeepOsgToFatalMessages();
  // Making the locale codec UTF-8 means fromLocal8Bit decodes the argument paths as UTF-8 whatever
  // the system locale is.
  QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));
  QApplication application(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "Usage: %s <output folder> [state...]\n", argv[0]);
    return 2;
  }
  const QString out = QString::fromLocal8Bit(argv[1]);
  QDir().mkpath(out);
  // The sample config folder lives until main ends; every state except at_result opens its window
  // on it.
  QTemporaryDir config_folder;
  WriteSampleConfig(config_folder.path());
  const QString folder = config_folder.path();

  // The map keeps its states sorted by name, so with no states named they run in alphabetical
  // order (about first), not in the order listed here.
  const std::map<std::string, std::function<bool()>> states = {
      {"start",
       [&] {
         return SaveWindow(folder, out + "/start.png", false,
                           [](zephal::Nimbrel*) {});
       }},
      {"diagnostic",
       [&] {
         return SaveWindow(folder, out + "/diagnostic.png", true,
                           [](zephal::Nimbrel*) {});
       }},
      {"run",
       [&] {
         return SaveWindow(
             folder, out + "/run.png", false,
             [](zephal::Nimbrel* w) { SelectTab(w, "tabWidget_main", 1); });
       }},
      {"at",
       [&] {
         return SaveWindow(
             folder, out + "/at.png", false,
             [](zephal::Nimbrel* w) { SelectTab(w, "tabWidget_main", 3); });
       }},
      {"dense",
       [&] {
         return SaveWindow(
             folder, out + "/dense.png", false,
             [](zephal::Nimbrel* w) { SelectTab(w, "tabWidget_main", 4); });
       }},
      {"photos",
       [&] {
         return SaveWindow(
             folder, out + "/photos.png", false,
             [](zephal::Nimbrel* w) { SelectTab(w, "tabWidget_down", 1); });
       }},
      {"about",
       [&] {
         zephal::AboutDialog dialog;
         return Save(&dialog, out + "/about.png");
       }},
      {"picture",
       [&] {
         zephal::CodeDialog dialog;
         return Save(&dialog, out + "/picture.png");
       }},
      {"at_settings",
       [&] {
         zephal::ATSettingDialog dialog;
         // The settings dialogs are filled from default-constructed step settings before being
         // saved.
         dialog.LoadState(0, zephal::SfmStepSettings());
         return Save(&dialog, out + "/at_settings.png");
       }},
      {"at_result", [&] { return SaveAtResult(out + "/at_result.png"); }},
      {"dense_settings",
       [&] {
         zephal::MVSSettingDialog dialog;
         dialog.LoadState(0, zephal::MvsStepSettings());
         return Save(&dialog, out + "/dense_settings.png");
       }},
  };

  std::vector<std::string> wanted;
  for (int i = 2; i < argc; ++i) wanted.push_back(argv[i]);
  // When no states are named, every state in the map is saved.
  if (wanted.empty()) {
    for (const auto& state : states) wanted.push_back(state.first);
  }
  int failures = 0;
  for (const std::string& name : wanted) {
    const auto state = states.find(name);
    // An unknown state name counts as a failure but does not stop the remaining states; the exit
    // code is 1 if any state failed.
    if (state == states.end()) {
      std::fprintf(stderr, "Unknown state %s\n", name.c_str());
      ++failures;
    } else if (!state->second()) {
      ++failures;
    }
  }
  return failures == 0 ? 0 : 1;
}
