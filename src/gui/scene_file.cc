#include "gui/scene_file.h"

#include <unistd.h>

#include <QFile>
#include <osgDB/FileNameUtils>
#include <osgDB/ReaderWriter>
#include <osgDB/Registry>
#include <string>
#include <utility>

#include "gui/scene_later_reads.h"
#include "util/file_opening.h"

namespace zephal {
namespace {

using ReadResult = osgDB::ReaderWriter::ReadResult;

// The reader's own words, or a general text where it gave none.
std::string FailureOf(const ReadResult& result) {
  return result.message().empty() ? "the scene reader failed"
                                  : result.message();
}

// Reads the scene from `descriptor`, opened under the rule, with the reader
// of `extension`: as a stream, or through a name that leads to it where
// the reader takes no stream.
ReadResult ReadScene(osgDB::ReaderWriter* reader, int descriptor,
                     const std::string& extension, SceneNamedFiles* files,
                     const osgDB::Options* options) {
  FileInputStream stream(descriptor);
  ReadResult result = reader->readNode(stream, options);
  if (result.status() != ReadResult::NOT_IMPLEMENTED) return result;
  return reader->readNode(
      files->PrivateNameOf(descriptor, "scene." + extension), options);
}

// The reader of the file's extension; null, with the reason, for none.
osgDB::ReaderWriter* ReaderOf(const std::string& file, std::string* reason) {
  const std::string extension = osgDB::getLowerCaseFileExtension(file);
  osgDB::ReaderWriter* reader =
      osgDB::Registry::instance()->getReaderWriterForExtension(extension);
  if (reader == nullptr) {
    *reason = "no OpenSceneGraph reader for \"." + extension + "\" files";
  }
  return reader;
}

}  // namespace

SceneFileRead ReadSceneFile(const QString& path, const osgDB::Options* options,
                            const SceneCheckOptions& check,
                            const SceneReadCancel* cancel) {
  if (cancel != nullptr && cancel->cancelled()) return CancelledSceneRead();
  SceneFileRead read;
  const std::string file = QFile::encodeName(path).toStdString();
  if (ReaderOf(file, &read.reason) == nullptr) return read;
  const int descriptor = OpenFileToRead(file, &read.reason);
  if (descriptor < 0) return read;
  SceneFileRead read_apart = ReadSceneApart(
      descriptor, file,
      options == nullptr ? std::string() : options->getOptionString(), check,
      cancel);
  close(descriptor);
  if (cancel != nullptr && cancel->cancelled()) return CancelledSceneRead();
  if (read_apart.scene == nullptr) return read_apart;
  // The options of the nodes that load files later live in this process:
  // the scene handed back carries none.
  GuardLaterReads(
      read_apart.scene.get(),
      LaterReadOptions(options, osgDB::getFilePath(file), check).get(), file);
  return read_apart;
}

SceneFileRead ReadOpenedSceneFile(int descriptor, const std::string& file,
                                  const osgDB::Options* options,
                                  SceneNamedFiles::FileOpened file_opened) {
  SceneFileRead read;
  osgDB::ReaderWriter* reader = ReaderOf(file, &read.reason);
  if (reader == nullptr) {
    close(descriptor);
    return read;
  }
  const osg::ref_ptr<SceneNamedFiles> files =
      new SceneNamedFiles(std::move(file_opened));
  // A stream carries no file name: the reader is told where the files that
  // the scene names lie.
  const osg::ref_ptr<osgDB::Options> local_options =
      files->OptionsUnderRule(options);
  local_options->getDatabasePathList().push_front(osgDB::getFilePath(file));
  ReadResult result =
      ReadScene(reader, descriptor, osgDB::getLowerCaseFileExtension(file),
                files.get(), local_options.get());
  files->Close();
  read.refused = files->refused();
  if (result.getNode() == nullptr) {
    if (read.reason.empty()) read.reason = FailureOf(result);
    return read;
  }
  read.scene = result.getNode();
  return read;
}

}  // namespace zephal
