#ifndef ZEPHAL_GUI_SCENE_READ_SHARED_READ_FILTER_H_
#define ZEPHAL_GUI_SCENE_READ_SHARED_READ_FILTER_H_

// A read-file callback for osgDB::Options that lets a read by name go on
// only where `admits` lets the name through: every read that osgDB makes
// for a reader (a material, a texture, a node's child, an archive) passes
// here before the registry picks a plugin, so it also sees the names that
// osgDB would hand to a network plugin without looking them up. A name not
// admitted reads as a missing file.

#include <functional>
#include <osgDB/Callbacks>
#include <string>

namespace zephal {

class ReadsAdmittedBy : public osgDB::ReadFileCallback {
 public:
  using ReadResult = osgDB::ReaderWriter::ReadResult;
  using Options = osgDB::Options;
  using Admits = std::function<bool(const std::string& name)>;

  explicit ReadsAdmittedBy(Admits admits) : admits_(std::move(admits)) {}

  ReadResult openArchive(const std::string& name,
                         osgDB::ReaderWriter::ArchiveStatus status,
                         unsigned int block_size,
                         const Options* options) override;
  ReadResult readObject(const std::string& name,
                        const Options* options) override;
  ReadResult readImage(const std::string& name,
                       const Options* options) override;
  ReadResult readHeightField(const std::string& name,
                             const Options* options) override;
  ReadResult readNode(const std::string& name, const Options* options) override;
  ReadResult readShader(const std::string& name,
                        const Options* options) override;
  ReadResult readScript(const std::string& name,
                        const Options* options) override;

 protected:
  // Makes `read`, of a name let through; a subclass may wrap it.
  virtual ReadResult ReadAdmitted(const std::function<ReadResult()>& read) {
    return read();
  }

 private:
  template <typename Read>
  ReadResult IfAdmitted(const std::string& name, const Read& read) {
    if (!admits_(name)) return ReadResult::FILE_NOT_FOUND;
    return ReadAdmitted(read);
  }

  const Admits admits_;
};

}  // namespace zephal

#endif  // ZEPHAL_GUI_SCENE_READ_SHARED_READ_FILTER_H_
