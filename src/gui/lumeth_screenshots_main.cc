// Saves pictures of the desktop application in given states, for a person to
// look at. Runs under a display (scripts/screenshots.sh uses Xvfb).
//
// Usage: lumeth_screenshots <output folder> [state...]
// States: start, diagnostic, run, at, dense, photos, about, picture,
// at_settings, dense_settings (default: all).

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextCodec>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>

#include "gui/about_dialog.h"
#include "gui/at_setting_dialog.h"
#include "gui/code_dialog.h"
#include "gui/mvs_setting_dialog.h"
#include "gui/nimbrel.h"
#include "gui/user_dialogs.h"

namespace {

// A Config.txt with three recent projects, one of whose folders is gone.
void WriteSampleConfig(const QString& folder) {
  const QString root = folder + QStringLiteral("/projects");
  QDir().mkpath(root + QString::fromUtf8("/桥梁测量"));
  QDir().mkpath(root + QString::fromUtf8("/古塔"));
  QFile config(folder + QStringLiteral("/Config.txt"));
  if (!config.open(QIODevice::WriteOnly)) return;
  const QString lines[] = {root, root + QString::fromUtf8("/古塔/工程.prj"),
                           root + QString::fromUtf8("/已删除/工程.prj"),
                           root + QString::fromUtf8("/桥梁测量/工程.prj")};
  for (const QString& line : lines) config.write(line.toUtf8() + "\r\n");
}

bool Save(QWidget* widget, const QString& path) {
  widget->show();
  widget->raise();
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
  const bool saved = widget->grab().save(path, "PNG");
  std::printf("%s %s\n", saved ? "Saved" : "Could not save",
              path.toUtf8().constData());
  return saved;
}

bool SaveWindow(const QString& folder, const QString& path, bool diagnostic,
                const std::function<void(zephal::Nimbrel*)>& arrange) {
  zephal::NimbrelSetup setup = zephal::NimbrelSetup::ForThisProgram(diagnostic);
  setup.config_folder = folder;
  zephal::Nimbrel window(setup);
  arrange(&window);
  return Save(&window, path);
}

void SelectTab(zephal::Nimbrel* window, const char* tab_widget, int index) {
  window->findChild<QTabWidget*>(tab_widget)->setCurrentIndex(index);
}

}  // namespace

int main(int argc, char** argv) {
  QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));
  QApplication application(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "Usage: %s <output folder> [state...]\n", argv[0]);
    return 2;
  }
  const QString out = QString::fromLocal8Bit(argv[1]);
  QDir().mkpath(out);
  QTemporaryDir config_folder;
  WriteSampleConfig(config_folder.path());
  const QString folder = config_folder.path();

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
         dialog.LoadState(0, zephal::SfmStepSettings());
         return Save(&dialog, out + "/at_settings.png");
       }},
      {"dense_settings",
       [&] {
         zephal::MVSSettingDialog dialog;
         dialog.LoadState(0, zephal::MvsStepSettings());
         return Save(&dialog, out + "/dense_settings.png");
       }},
  };

  std::vector<std::string> wanted;
  for (int i = 2; i < argc; ++i) wanted.push_back(argv[i]);
  if (wanted.empty()) {
    for (const auto& state : states) wanted.push_back(state.first);
  }
  int failures = 0;
  for (const std::string& name : wanted) {
    const auto state = states.find(name);
    if (state == states.end()) {
      std::fprintf(stderr, "Unknown state %s\n", name.c_str());
      ++failures;
    } else if (!state->second()) {
      ++failures;
    }
  }
  return failures == 0 ? 0 : 1;
}
