#include "gui/scene_file.h"

#include <QFile>
#include <osgDB/FileNameUtils>
#include <osgDB/ReaderWriter>
#include <osgDB/Registry>
#include <string>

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
// of `extension`: as a stream, or through a private name where the reader
// takes no stream.
ReadResult ReadScene(osgDB::ReaderWriter* reader, int descriptor,
                     const std::string& extension, SceneNamedFiles* files,
                     const osgDB::Options* options, std::string* reason) {
  FileInputStream stream(descriptor);
  ReadResult result = reader->readNode(stream, options);
  if (result.status() != ReadResult::NOT_IMPLEMENTED) return result;
  const std::string name =
      files->PrivateNameOf(descriptor, "scene." + extension, reason);
  if (name.empty()) return ReadResult(ReadResult::ERROR_IN_READING_FILE);
  return reader->readNode(name, options);
}

}  // namespace

SceneFileRead ReadSceneFile(const QString& path,
                            const osgDB::Options* options) {
  SceneFileRead read;
  const std::string file = QFile::encodeName(path).toStdString();
  const std::string extension = osgDB::getLowerCaseFileExtension(file);
  osgDB::ReaderWriter* reader =
      osgDB::Registry::instance()->getReaderWriterForExtension(extension);
  if (reader == nullptr) {
    read.reason = "no OpenSceneGraph reader for \"." + extension + "\" files";
    return read;
  }
  const int descriptor = OpenFileToRead(file, &read.reason);
  if (descriptor < 0) return read;
  const osg::ref_ptr<SceneNamedFiles> files = new SceneNamedFiles;
  // A stream carries no file name: the reader is told where the files that
  // the scene names lie.
  const osg::ref_ptr<osgDB::Options> local_options =
      files->OptionsUnderRule(options);
  local_options->getDatabasePathList().push_front(osgDB::getFilePath(file));
  ReadResult result = ReadScene(reader, descriptor, extension, files.get(),
                                local_options.get(), &read.reason);
  files->Close();
  read.refused = files->refused();
  if (result.getNode() == nullptr) {
    if (read.reason.empty()) read.reason = FailureOf(result);
    return read;
  }
  read.scene = result.getNode();
  GuardLaterReads(read.scene.get(),
                  LaterReadOptions(options, osgDB::getFilePath(file)).get());
  return read;
}

}  // namespace zephal
