// Drives the desktop application under a display as a user would: opens a
// project of products of the kinds dense programs and tile producers write
// (gui/drive/drive_products.h) from the start page, shows each in its 3D
// view by the clicks and keys that a user gives, moves the view and clicks
// the window while each is read and made, cancels one read and closes the
// window while it builds what another read, as a window manager hands over a
// click on its close button (gui/drive/drive_window_close.h), then waits for
// the reads the application's end would wait for. It prints a table of what
// each product should come to and came to (drawn, and the words the window
// showed), the verdict (gui/drive/drive_verdict.h), how long that took, the
// longest time the window's thread did not answer, the share of a core that
// thread used (the drive's own: while it waits, it sleeps in the event
// loop, as the application's does) and the peak memory of the window and of
// its reading programs, and saves a picture of the window for each. Runs
// under an X display (scripts/drive.sh uses Xvfb).
//
// Usage: lumeth_drive <output folder> [--gap-limit-ms N] [--timeout-s N]
//                     [--backtraces]
// Exits 0 when every product came to what it should (a sound product drawn
// and named by no word), the read was cancelled, the window closed and its
// reads ended, and the window's thread answered within the gap limit
// (default 1000 ms) throughout; 1 otherwise.

#include <execinfo.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextCodec>
#include <QThreadPool>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <memory>
#include <osg/Geode>
#include <osg/NodeVisitor>
#include <vector>

#include "gui/core/project_file.h"
#include "gui/drive/drive_products.h"
#include "gui/drive/drive_report.h"
#include "gui/drive/drive_user.h"
#include "gui/drive/drive_verdict.h"
#include "gui/drive/drive_watch.h"
#include "gui/drive/drive_window_close.h"
#include "gui/nimbrel.h"
#include "gui/scene_read/scene_read.h"
#include "gui/scene_read/window/gate.h"
#include "gui/scene_read_bar.h"
#include "gui/scene_viewer.h"
#include "gui/scene_widget.h"

namespace zephal {
namespace {

constexpr int kAtTab = 3;
constexpr int kDenseTab = 4;
// How long the user looks around a drawn product, moving the view.
constexpr int kLookAroundMs = 8000;
// How long the window does not answer before the user closes it.
constexpr int64_t kCloseAfterNs = 1000LL * 1000 * 1000;

struct DriveOptions {
  QString out;
  double gap_limit_ms = 1000;
  int timeout_s = 300;
  bool backtraces = false;
};

using Row = DriveRow;

// Saves a picture of `window` as the PNG file at `path`; false, said on
// standard error, when it could not be written.
bool SavePicture(QWidget* window, const QString& path) {
  QByteArray png;
  QBuffer buffer(&png);
  if (!buffer.open(QIODevice::WriteOnly) ||
      !window->grab().save(&buffer, "PNG")) {
    std::fprintf(stderr, "Could not make a picture for %s\n",
                 path.toLocal8Bit().constData());
    return false;
  }
  return WriteDriveFile(path, png);
}

// The reads whose reading program answered, so that the drive knows when
// the window builds what one read; alive as long as reading threads may run.
std::atomic<int>* ReadsAnswered() {
  static std::atomic<int> answered{0};
  return &answered;
}

// The window's read of a view's file, as its own (ReadSceneFileToShow),
// counting the answers.
SceneFileRead ReadSceneNotingAnswers(const QString& path,
                                     const osgDB::Options* options,
                                     const SceneReadCancel* cancel) {
  SceneCheckOptions check;
  check.answered = [] { ++*ReadsAnswered(); };
  return ReadSceneFile(path, options, check, cancel);
}

double MsSince(const QElapsedTimer& timer) {
  return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

using User = DriveUser;

// The geodes of the view's scene, with those the pager loaded.
int GeodesOf(const SceneViewer* viewer) {
  struct Counter : osg::NodeVisitor {
    Counter() : osg::NodeVisitor(TRAVERSE_ALL_CHILDREN) {}
    void apply(osg::Geode&) override { ++count; }
    int count = 0;
  } counter;
  if (viewer != nullptr && viewer->scene.valid()) {
    viewer->scene->accept(counter);
  }
  return counter.count;
}

QString Slug(int number, const QString& name) {
  QString slug = QStringLiteral("%1-").arg(number, 2, 10, QLatin1Char('0'));
  for (const QChar c : name) {
    slug += c.isLetterOrNumber() && c.unicode() < 128 ? c.toLower()
                                                      : QLatin1Char('_');
  }
  return slug + QStringLiteral(".png");
}

// Gives the user's inputs that show `product`, from wherever the window is.
void ShowProduct(User* user, const DriveProduct& product, int* shown_recon) {
  user->SetAction(QStringLiteral("choosing it"));
  const bool new_recon = product.recon != *shown_recon;
  if (new_recon) {
    user->ClickRecon(product.recon);
    *shown_recon = product.recon;
  }
  const int tab = product.at_view ? kAtTab : kDenseTab;
  if (user->CurrentTab() != tab) {
    user->ClickTab(tab);
  } else if (!new_recon && !product.at_view) {
    user->NextProduct();
  }
}

// Shows `product`, moves the view and clicks the window while it is read
// and made, then looks around it; a picture of the window at the end.
Row DriveProductShown(User* user, DriveWatch* watch, Nimbrel* window,
                      const DriveProduct& product, int number,
                      const DriveOptions& options, int* shown_recon) {
  Row row;
  row.product = product.name;
  row.expected = NameOfExpectation(product.expected);
  const bool at = product.at_view;
  watch->Begin();
  QElapsedTimer timer;
  timer.start();
  ShowProduct(user, product, shown_recon);
  user->SetAction(QStringLiteral("moving the view while it comes"));
  int turns = 0;
  const auto busy_user = [&] {
    if (++turns % 4 == 0) user->ClickLog();
    user->Drag(at);
  };
  // Drawn, or the read ended with no scene (the words say why).
  const bool ended = user->WaitUntil(
      [&] {
        if (user->Drawn(at)) return true;
        return timer.elapsed() > 200 && !user->Bar(at)->showsReading() &&
               !(user->View(at)->viewer() != nullptr &&
                 user->View(at)->viewer()->scene.valid());
      },
      options.timeout_s * 1000, 250, busy_user);
  const bool drawn = ended && user->Drawn(at);
  if (drawn) row.to_drawn_ms = MsSince(timer);
  user->SetAction(QStringLiteral("looking around it"));
  bool nearer = true;
  user->Wait(kLookAroundMs, 100, [&] {
    user->Drag(at);
    if (++turns % 10 == 0) {
      user->Wheel(at, nearer);
      nearer = !nearer;
    }
  });
  row.span = watch->End();
  row.drawn = drawn;
  row.judge = [expected = product.expected, file = product.file,
               drawn](const QStringList& words) {
    return JudgeProduct(expected, file, drawn, words);
  };
  AddDriveWords(&row, user->NewWords());
  if (!ended) {
    row.outcome = QStringLiteral("NOT DRAWN after %1 s").arg(options.timeout_s);
  } else {
    row.outcome = drawn ? QStringLiteral("drawn (%1 geodes)")
                              .arg(GeodesOf(user->View(at)->viewer()))
                        : QStringLiteral("not drawn");
  }
  row.picture_saved =
      SavePicture(window, options.out + '/' + Slug(number, product.name));
  user->SetAction(QStringLiteral("idle"));
  return row;
}

// Shows the 8 M-triangle product again, from the dense tab, and clicks the
// read bar's cancel half a second into its read.
Row DriveCancel(User* user, DriveWatch* watch, int* shown_recon) {
  Row row;
  row.product =
      QString::fromUtf8("PLY of 8 M triangles, cancel clicked while read");
  watch->Begin();
  user->SetAction(QStringLiteral("choosing the PLY again"));
  user->ClickRecon(2);
  *shown_recon = 2;
  user->Wait(500, 100, [&] { user->Drag(false); });
  QElapsedTimer timer;
  timer.start();
  const bool reading = user->Bar(false)->showsReading();
  user->SetAction(QStringLiteral("clicking cancel"));
  QPushButton* cancel = user->Bar(false)->cancelButton();
  user->Click(cancel, cancel->rect().center());
  const bool gone =
      user->WaitUntil([&] { return !user->Bar(false)->showsReading(); }, 10000);
  const double cancel_ms = MsSince(timer);
  user->Wait(1000);
  row.span = watch->End();
  row.expected = QStringLiteral("read cancelled, at most its cancel named");
  row.judge = [gone](const QStringList& words) {
    return JudgeCancel(gone, words);
  };
  AddDriveWords(&row, user->NewWords());
  row.outcome = !reading ? QStringLiteral("was no longer reading at the click")
                : gone   ? QStringLiteral("bar gone %1 ms after the click")
                             .arg(cancel_ms, 0, 'f', 0)
                       : QStringLiteral("STILL READING 10 s after the click");
  user->SetAction(QStringLiteral("idle"));
  return row;
}

// Shows the 8 M-triangle product again and closes the window during its
// load as a window manager hands over a click on its close button: at once
// when its reading program has answered and the window builds what it read
// (or its first showing is seen being made, or its read ended), or, when
// the window stops answering first, then; the window takes the close when
// it answers. The time is the display's, from the close sent to the window
// gone from the screen. The window is then destroyed, as the application
// does once its window closed, and the reading threads, which the
// application's end waits for, are waited for.
Row DriveClose(User* user, DriveWatch* watch,
               std::unique_ptr<Nimbrel>* window) {
  Row row;
  row.product =
      QString::fromUtf8("PLY of 8 M triangles, window closed during its load");
  row.expected =
      QStringLiteral("window gone after the close sent, and its reads ended");
  watch->Begin();
  user->SetAction(QStringLiteral("showing the PLY once more"));
  Nimbrel* shown = window->get();
  DriveWindowClose close(static_cast<uint64_t>(shown->winId()), [watch] {
    return DriveWatch::NowNs() - watch->LastTickNs() > kCloseAfterNs;
  });
  if (!close.error().empty()) {
    row.span = watch->End();
    row.verdict = {false, QString::fromStdString(close.error())};
    row.outcome = QStringLiteral("NOT CLOSED: ") + row.verdict.why;
    return row;
  }
  const int answered_before = ReadsAnswered()->load();
  user->ClickTab(kDenseTab);
  const SceneViewer* viewer = user->View(false)->viewer();
  bool building = false;
  bool first_showing = false;
  user->WaitUntil(
      [&] {
        if (close.SentNs() != 0) return true;
        building = ReadsAnswered()->load() > answered_before;
        first_showing = DrawsFirstShowing(*viewer);
        return building || first_showing || !user->Bar(false)->showsReading();
      },
      300000, 250, [&] { user->Drag(false); });
  QString how;
  if (close.SentNs() != 0) {
    how = QStringLiteral("closed while the window did not answer");
  } else {
    how = building        ? QStringLiteral("closed once read, while built")
          : first_showing ? QStringLiteral("closed during its first showing")
          : user->Bar(false)->showsReading()
              ? QStringLiteral("closed while read")
              : QStringLiteral("closed once drawn");
    close.Send();
  }
  user->SetAction(QStringLiteral("closing the window"));
  const bool gone = user->WaitUntil([&] { return close.GoneNs() != 0; }, 60000);
  const double close_ms =
      static_cast<double>((gone ? close.GoneNs() : DriveWatch::NowNs()) -
                          close.SentNs()) /
      1e6;
  const bool hidden = !shown->isVisible();
  user->Wait(100);
  row.words = user->NewWords();
  user->WindowGone();
  QElapsedTimer timer;
  timer.start();
  window->reset();
  const double destroyed_ms = MsSince(timer);
  // What the application's end waits for once its window is gone.
  const bool reads_ended = user->WaitUntil(
      [] { return SceneReadingThreads()->activeThreadCount() == 0; }, 60000);
  const double reads_ended_ms = MsSince(timer);
  user->Wait(500);
  row.span = watch->End();
  row.verdict =
      !gone || !hidden ? DriveVerdict{false, QStringLiteral("not closed")}
      : !reads_ended
          ? DriveVerdict{false, QStringLiteral("its reads went on a minute")}
          : DriveVerdict{true, QString()};
  row.outcome =
      QStringLiteral("%1; %2; destroyed in %3 ms; %4")
          .arg(how, gone ? QStringLiteral("gone %1 ms after the close")
                               .arg(close_ms, 0, 'f', 0)
                         : QStringLiteral("NOT GONE"))
          .arg(destroyed_ms, 0, 'f', 0)
          .arg(reads_ended ? QStringLiteral("its reads ended %1 ms later")
                                 .arg(reads_ended_ms - destroyed_ms, 0, 'f', 0)
                           : QStringLiteral("ITS READS WENT ON a minute"));
  return row;
}

// A crash of the window's process is told with the stacks of its threads
// (gdb attaches from a child), then ends the drive by its signal.
void TellCrash(int signal_number) {
  const char text[] = "\nThe window's process crashed; its threads' stacks:\n";
  (void)!write(STDERR_FILENO, text, sizeof(text) - 1);
  char pid[24];
  snprintf(pid, sizeof(pid), "%d", static_cast<int>(getpid()));
  const pid_t gdb = fork();
  if (gdb == 0) {
    dup2(STDERR_FILENO, STDOUT_FILENO);
    execlp("gdb", "gdb", "-batch", "-nx", "-p", pid, "-ex",
           "thread apply all bt 40", static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  if (gdb > 0) waitpid(gdb, &status, 0);
  if (gdb < 0 || !WIFEXITED(status) || WEXITSTATUS(status) == 127) {
    void* frames[64];
    backtrace_symbols_fd(frames, backtrace(frames, 64), STDERR_FILENO);
  }
  signal(signal_number, SIG_DFL);
  raise(signal_number);
}

bool ParseOptions(int argc, char** argv, DriveOptions* options) {
  if (argc < 2) return false;
  options->out = QString::fromLocal8Bit(argv[1]);
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--backtraces") {
      options->backtraces = true;
    } else if (arg == "--gap-limit-ms" && i + 1 < argc) {
      options->gap_limit_ms = std::atof(argv[++i]);
    } else if (arg == "--timeout-s" && i + 1 < argc) {
      options->timeout_s = std::atoi(argv[++i]);
    } else {
      return false;
    }
  }
  return options->gap_limit_ms > 0 && options->timeout_s > 0;
}

int Drive(const DriveOptions& options) {
  QTemporaryDir home;
  const QString project = home.path() + QString::fromUtf8("/演示工程");
  std::vector<DriveProduct> products;
  QString error;
  std::fprintf(stderr, "Writing the products into %s\n",
               project.toLocal8Bit().constData());
  if (!home.isValid() || !QDir().mkpath(project) ||
      !WriteDriveProject(project, &products, &error)) {
    std::fprintf(stderr, "No project to drive: %s\n",
                 error.toLocal8Bit().constData());
    return 2;
  }
  // The start page's first recent project is this one.
  if (!WriteDriveFile(home.path() + QStringLiteral("/Config.txt"),
                      home.path().toUtf8() + "\r\n" +
                          ProjectFilePathOfFolder(project).toUtf8() + "\r\n")) {
    return 2;
  }

  NimbrelSetup setup = NimbrelSetup::ForThisProgram(false);
  setup.config_folder = home.path();
  setup.read_scene = ReadSceneNotingAnswers;
  auto window = std::make_unique<Nimbrel>(setup);
  User user(window.get());
  DriveWatch watch([&user] { return user.Doing(); },
                   options.backtraces ? options.out : QString());
  window->resize(1600, 1000);
  window->show();
  user.Wait(500);

  std::vector<Row> rows;
  Row open;
  open.product = QString::fromUtf8("工程.prj from the start page");
  watch.Begin();
  user.SetAction(QStringLiteral("opening the project"));
  window->findChild<QPushButton*>("pushButton_wel1")->click();
  user.Wait(1000);
  open.words = user.NewWords();
  open.span = watch.End();
  open.expected = QStringLiteral("the project's name in the window title");
  open.verdict =
      window->windowTitle().contains(QString::fromUtf8("演示工程"))
          ? DriveVerdict{true, QString()}
          : DriveVerdict{false, QStringLiteral("the project did not open")};
  open.outcome = QStringLiteral("window title: ") + window->windowTitle();
  rows.push_back(open);

  // What the busy machine alone costs the window: the empty dense view
  // turned for a while, the reference for the gaps below.
  Row idle;
  idle.product = QStringLiteral("reference: the empty dense view turned");
  user.ClickTab(kDenseTab);
  user.SetAction(QStringLiteral("turning the empty view"));
  watch.Begin();
  user.Wait(kLookAroundMs, 100, [&user] { user.Drag(false); });
  idle.words = user.NewWords();
  idle.span = watch.End();
  idle.verdict.passed = true;
  idle.outcome = QStringLiteral("-");
  rows.push_back(idle);
  user.ClickTab(0);

  int shown_recon = -1;
  int number = 1;
  for (const DriveProduct& product : products) {
    std::fprintf(stderr, "Showing %s\n", product.name.toUtf8().constData());
    // What came since the last row ended is still its product's.
    AddDriveWords(&rows.back(), user.NewWords());
    rows.push_back(DriveProductShown(&user, &watch, window.get(), product,
                                     number++, options, &shown_recon));
  }
  // The log pane, shown by the start tab, with what the views named.
  user.ClickTab(0);
  user.Wait(300);
  bool saved = SavePicture(
      window.get(),
      options.out +
          QStringLiteral("/%1-log.png").arg(number, 2, 10, QLatin1Char('0')));
  // From the AT tab the dense tab first, so that 重建2's missing AT scene
  // is not asked for.
  user.ClickTab(kDenseTab);
  user.Wait(200);
  AddDriveWords(&rows.back(), user.NewWords());
  std::fprintf(stderr, "Cancelling a read\n");
  rows.push_back(DriveCancel(&user, &watch, &shown_recon));
  AddDriveWords(&rows.back(), user.NewWords());
  std::fprintf(stderr, "Closing the window during a load\n");
  rows.push_back(DriveClose(&user, &watch, &window));

  const QString table = DriveTable(rows);
  QString words;
  int failures = 0;
  for (const Row& row : rows) {
    const bool slow = row.span.longest_gap_ms > options.gap_limit_ms;
    if (!row.verdict.passed || slow) ++failures;
    saved = saved && row.picture_saved;
    if (slow) {
      words += QStringLiteral(
                   "SLOW: %1: the window's thread did not answer for "
                   "%2 ms (%3)\n")
                   .arg(row.product)
                   .arg(row.span.longest_gap_ms, 0, 'f', 0)
                   .arg(row.span.longest_gap_during);
    }
    if (!row.verdict.passed) {
      words +=
          QStringLiteral("FAILED: %1: %2\n").arg(row.product, row.verdict.why);
    }
    for (const QString& word : row.words) {
      words += row.product + QStringLiteral(": ") + word + '\n';
    }
  }
  for (const QString& file : watch.Backtraces()) {
    words += QStringLiteral("backtrace of a stall: ") + options.out + '/' +
             file + '\n';
  }
  const QString report = table + '\n' + words;
  std::printf("%s", report.toUtf8().constData());
  // What could not be saved ends the drive as a failure of its own: the
  // table printed above is all there is of it.
  if (!WriteDriveFile(options.out + QStringLiteral("/drive.md"),
                      report.toUtf8()) ||
      !saved) {
    return 2;
  }
  return failures == 0 ? 0 : 1;
}

}  // namespace
}  // namespace zephal

int main(int argc, char** argv) {
  QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));
  QApplication application(argc, argv);
  // The drive ends when its table is written: the window it closes does
  // not end the application's event loops, which its waits run.
  QApplication::setQuitOnLastWindowClosed(false);
  zephal::DriveOptions options;
  if (!zephal::ParseOptions(argc, argv, &options)) {
    std::fprintf(stderr,
                 "Usage: %s <output folder> [--gap-limit-ms N] [--timeout-s N] "
                 "[--backtraces]\n",
                 argv[0]);
    return 2;
  }
  // The window's X window is what the close is sent to.
  if (QGuiApplication::platformName() != QLatin1String("xcb")) {
    std::fprintf(stderr,
                 "The drive closes the window through the X display: run it "
                 "on Qt's xcb platform (scripts/drive.sh does), not on %s.\n",
                 QGuiApplication::platformName().toLocal8Bit().constData());
    return 2;
  }
  QDir().mkpath(options.out);
  for (const int crash : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) {
    signal(crash, zephal::TellCrash);
  }
  return zephal::Drive(options);
}
