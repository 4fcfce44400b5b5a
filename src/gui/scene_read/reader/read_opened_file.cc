#include "gui/scene_read/reader/read_opened_file.h"

#include <unistd.h>

#include <osgDB/FileNameUtils>
#include <osgDB/ReaderWriter>
#include <string>
#include <utility>

#include "util/file_opening.h"

namespace zephal {
namespace {

using ReadResult = osgDB::ReaderWriter::ReadResult;

// Why the reader gave no scene, in its own words where it gave some. Its
// refusal of the file, or its failure on what the file holds, comes again
// at each read of the same file; a name it could not open or memory it
// could not get may pass.
std::string FailureOf(const ReadResult& result) {
  switch (result.status()) {
    case ReadResult::FILE_NOT_FOUND:
    case ReadResult::FILE_REQUESTED:
    case ReadResult::INSUFFICIENT_MEMORY_TO_LOAD:
      return result.message().empty() ? "the scene reader failed"
                                      : result.message();
    default:
      // Refused, failed, or loaded what is not a scene.
      return SceneReaderRefusalReason(result.message());
  }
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

}  // namespace

SceneFileRead ReadOpenedSceneFile(int descriptor, const std::string& file,
                                  const osgDB::Options* options,
                                  SceneNamedFiles::FileOpened file_opened) {
  SceneFileRead read;
  osgDB::ReaderWriter* reader = SceneFileReader(file, &read.reason);
  if (reader == nullptr) {
    close(descriptor);
    return read;
  }
  const osg::ref_ptr<SceneNamedFiles> files =
      new SceneNamedFiles(std::move(file_opened));
  files->BeginAt(descriptor);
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
