#include "gui/scene_file.h"

#include <glog/logging.h>
#include <unistd.h>

#include <QFile>
#include <QTemporaryDir>
#include <cerrno>
#include <cstring>
#include <osgDB/FileNameUtils>
#include <osgDB/ReaderWriter>
#include <osgDB/Registry>
#include <string>

#include "util/file_opening.h"

namespace zephal {
namespace {

using ReadResult = osgDB::ReaderWriter::ReadResult;

// The reader's own words, or a general text where it gave none.
std::string FailureOf(const ReadResult& result) {
  return result.message().empty() ? "the scene reader failed"
                                  : result.message();
}

// Reads through a reader that opens files by name only: a link in a
// folder of this user alone, named with the extension the reader asks for,
// leads to `descriptor`, which was opened under the rule; the folder goes
// again after the read.
ReadResult ReadByPrivateName(osgDB::ReaderWriter* reader, int descriptor,
                             const std::string& extension,
                             const osgDB::Options* options,
                             std::string* reason) {
  QTemporaryDir folder;
  if (!folder.isValid()) {
    *reason =
        "cannot make a temporary folder: " + folder.errorString().toStdString();
    return ReadResult(ReadResult::ERROR_IN_READING_FILE);
  }
  const std::string name =
      QFile::encodeName(folder.filePath(QStringLiteral("scene.")))
          .toStdString() +
      extension;
  const std::string target = "/proc/self/fd/" + std::to_string(descriptor);
  if (symlink(target.c_str(), name.c_str()) != 0) {
    *reason = "cannot make " + name + ": " + std::strerror(errno);
    return ReadResult(ReadResult::ERROR_IN_READING_FILE);
  }
  return reader->readNode(name, options);
}

}  // namespace

osg::ref_ptr<osg::Node> ReadSceneFile(const QString& path,
                                      const osgDB::Options* options,
                                      std::string* reason) {
  CHECK_NOTNULL(reason);
  reason->clear();
  const std::string file = QFile::encodeName(path).toStdString();
  const std::string extension = osgDB::getLowerCaseFileExtension(file);
  osgDB::ReaderWriter* reader =
      osgDB::Registry::instance()->getReaderWriterForExtension(extension);
  if (reader == nullptr) {
    *reason = "no OpenSceneGraph reader for \"." + extension + "\" files";
    return nullptr;
  }
  const int descriptor = OpenFileToRead(file, reason);
  if (descriptor < 0) return nullptr;
  FileInputStream stream(descriptor);
  // A stream carries no file name: the reader is told where the files that
  // the scene names lie.
  const osg::ref_ptr<osgDB::Options> local_options =
      options != nullptr ? static_cast<osgDB::Options*>(
                               options->clone(osg::CopyOp::SHALLOW_COPY))
                         : new osgDB::Options;
  local_options->getDatabasePathList().push_front(osgDB::getFilePath(file));
  ReadResult result = reader->readNode(stream, local_options.get());
  if (result.status() == ReadResult::NOT_IMPLEMENTED) {
    result = ReadByPrivateName(reader, descriptor, extension,
                               local_options.get(), reason);
  }
  if (result.getNode() == nullptr) {
    if (reason->empty()) *reason = FailureOf(result);
    return nullptr;
  }
  return result.getNode();
}

}  // namespace zephal
