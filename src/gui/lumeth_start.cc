#include "gui/lumeth_start.h"

#include <QTextCodec>

#include "gui/lumeth_process.h"
#include "gui/osg_messages.h"
#include "util/stderr_logging.h"

namespace zephal {

void StartLumeth(const char* program_name) {
  PrepareLumethProcess();
  // Messages go to standard error only, never into files in the
  // temporary folder.
  StartLoggingToStandardError(program_name);
  KeepOsgToFatalMessages();
  // Photo and project paths are UTF-8 whatever the locale says.
  QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));
}

}  // namespace zephal
