/*
 * Forwards each read by name that osgDB makes through these options to ReadFileCallback's own
 * default read, but only once IfAdmitted has asked admits_ about the name. A refused name returns
 * FILE_NOT_FOUND and no plugin is ever chosen for it. An admitted one runs through ReadAdmitted,
 * which a subclass may override to wrap the read.
 */
#include "gui/scene_read/shared/read_filter.h"

namespace zephal {

using ReadResult = ReadsAdmittedBy::ReadResult;

// Archives are gated like every other read, so an archive under a refused name is never opened;
// status and block size pass to the base unchanged.
ReadResult ReadsAdmittedBy::openArchive(
    const std::string& name, osgDB::ReaderWriter::ArchiveStatus status,
    unsigned int block_size, const Options* options) {
  // The lambda captures by reference, which holds because IfAdmitted calls it, if at all, before
  // it returns.
  return IfAdmitted(name, [&] {
    return ReadFileCallback::openArchive(name, status, block_size, options);
  });
}

ReadResult ReadsAdmittedBy::readObject(const std::string& name,
                                       const Options* options) {
  return IfAdmitted(
      name, [&] { return ReadFileCallback::readObject(name, options); });
}

ReadResult ReadsAdmittedBy::readImage(const std::string& name,
                                      const Options* options) {
  return IfAdmitted(name,
                    [&] { return ReadFileCallback::readImage(name, options); });
}

ReadResult ReadsAdmittedBy::readHeightField(const std::string& name,
                                            const Options* options) {
  return IfAdmitted(
      name, [&] { return ReadFileCallback::readHeightField(name, options); });
}

ReadResult ReadsAdmittedBy::readNode(const std::string& name,
                                     const Options* options) {
  return IfAdmitted(name,
                    [&] { return ReadFileCallback::readNode(name, options); });
}

ReadResult ReadsAdmittedBy::readShader(const std::string& name,
                                       const Options* options) {
  return IfAdmitted(
      name, [&] { return ReadFileCallback::readShader(name, options); });
}

ReadResult ReadsAdmittedBy::readScript(const std::string& name,
                                       const Options* options) {
  return IfAdmitted(
      name, [&] { return ReadFileCallback::readScript(name, options); });
}

}  // namespace zephal
