// The desktop application Lumeth. It takes no command-line options of its
// own; holding Ctrl while it starts turns on the diagnostic match views.

#include <QApplication>
#include <QTextCodec>

#include "gui/lumeth_process.h"
#include "gui/nimbrel.h"
#include "gui/osg_messages.h"
#include "util/stderr_logging.h"

int main(int argc, char** argv) {
  zephal::PrepareLumethProcess();
  // Messages go to standard error only, never into files in the
  // temporary folder.
  zephal::StartLoggingToStandardError(argv[0]);
  zephal::KeepOsgToFatalMessages();
  // Photo and project paths are UTF-8 whatever the locale says.
  QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));
  QApplication application(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("Lumeth"));
  const bool ctrl_held =
      QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ControlModifier);
  zephal::Nimbrel window(zephal::NimbrelSetup::ForThisProgram(ctrl_held));
  window.show();
  return application.exec();
}
