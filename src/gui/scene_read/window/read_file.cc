#include "gui/scene_read/window/read_file.h"

#include <unistd.h>

#include <QFile>
#include <osgDB/FileNameUtils>
#include <string>

#include "gui/scene_read/shared/scene_release.h"
#include "gui/scene_read/window/later_reads.h"
#include "util/file_opening.h"

namespace zephal {

SceneFileRead ReadSceneFile(const QString& path, const osgDB::Options* options,
                            const SceneCheckOptions& check,
                            const SceneReadCancel* cancel) {
  if (cancel != nullptr && cancel->cancelled()) return CancelledSceneRead();
  SceneFileRead read;
  const std::string file = QFile::encodeName(path).toStdString();
  if (SceneFileReader(file, &read.reason) == nullptr) return read;
  const int descriptor = OpenFileToRead(file, &read.reason);
  if (descriptor < 0) return read;
  SceneFileRead read_apart = ReadSceneApart(
      descriptor, file,
      options == nullptr ? std::string() : options->getOptionString(), check,
      cancel);
  close(descriptor);
  if (cancel != nullptr && cancel->cancelled()) {
    // Let go of on this thread, in a time that grows with what it holds:
    // a closing window's end waits for it.
    ReleaseScene(&read_apart.scene);
    return CancelledSceneRead();
  }
  if (read_apart.scene == nullptr) return read_apart;
  // The options of the nodes that load files later live in this process:
  // the scene handed back carries none.
  GuardLaterReads(
      read_apart.scene.get(),
      LaterReadOptions(options, osgDB::getFilePath(file), check).get(), file);
  return read_apart;
}

}  // namespace zephal
