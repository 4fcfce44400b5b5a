/*
 * Builds and recognises the reasons a scene read gives, and picks OpenSceneGraph's reader for a
 * file by its extension. Each reason starts with a fixed prefix, so the Is tests check only that
 * prefix, never the words after it.
 */
#include "gui/scene_read/shared/read_result.h"

#include <osgDB/FileNameUtils>
#include <osgDB/Registry>

#include "gui/scene_read/shared/read_cancel.h"

namespace zephal {
namespace {

constexpr char kReaderRefusal[] = "OpenSceneGraph's reader could not read it";

}  // namespace

std::string DamagedFileReason(const std::string& why) {
  return "the file is damaged: " + why;
}

bool IsDamagedFileReason(const std::string& reason) {
  // rfind from position 0 is a prefix test, and DamagedFileReason("") yields just the prefix, so
  // any why matches.
  return reason.rfind(DamagedFileReason(""), 0) == 0;
}

std::string SceneReaderRefusalReason(const std::string& words) {
  return words.empty() ? kReaderRefusal : kReaderRefusal + (": " + words);
}

bool IsSceneReaderRefusalReason(const std::string& reason) {
  return reason.rfind(kReaderRefusal, 0) == 0;
}

SceneFileRead CancelledSceneRead() {
  SceneFileRead read;
  read.cancelled = true;
  read.reason = kSceneReadCancelledReason;
  return read;
}

osgDB::ReaderWriter* SceneFileReader(const std::string& file,
                                     std::string* reason) {
  // The extension is lower-cased first, so "Model.PLY" asks the registry for the "ply" reader.
  const std::string extension = osgDB::getLowerCaseFileExtension(file);
  osgDB::ReaderWriter* reader =
      osgDB::Registry::instance()->getReaderWriterForExtension(extension);
  if (reader == nullptr) {
    *reason = "no OpenSceneGraph reader for \"." + extension + "\" files";
  }
  return reader;
}

}  // namespace zephal
