// The desktop application Lumeth. It takes no command-line options of its
// own; holding Ctrl while it starts turns on the diagnostic match views.

#include <QApplication>

#include "gui/lumeth_start.h"
#include "gui/nimbrel.h"

int main(int argc, char** argv) {
  zephal::StartLumeth(argv[0]);
  QApplication application(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("Lumeth"));
  const bool ctrl_held =
      QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ControlModifier);
  zephal::Nimbrel window(zephal::NimbrelSetup::ForThisProgram(ctrl_held));
  window.show();
  return application.exec();
}
