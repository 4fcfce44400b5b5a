/*
 * Every call it takes is passed to the reader it was given, with the same arguments, and that
 * reader's result is returned as it stands. A class deriving from it overrides only the calls it
 * handles itself and gets forwarding for all the others. The reader is held by a plain pointer,
 * not an osg::ref_ptr, so the proxy does not keep it alive. The deriving class reaches that reader
 * through reader().
 */
#ifndef ZEPHAL_GUI_SCENE_READ_READER_READER_WRITER_PROXY_H_
#define ZEPHAL_GUI_SCENE_READ_READER_READER_WRITER_PROXY_H_

// A reader of OpenSceneGraph's registry that stands in for another in the
// registry's list: everything it is asked goes to the other, unchanged,
// but what a class deriving from it takes on itself. Header only.

#include <istream>
#include <osgDB/ReaderWriter>
#include <ostream>
#include <string>

namespace zephal {

// Any virtual of osgDB::ReaderWriter not overridden here keeps the base class's own behaviour and
// is not passed on.
class ReaderWriterProxy : public osgDB::ReaderWriter {
 public:
  // `reader` is kept by the caller for the proxy's life.
  explicit ReaderWriterProxy(osgDB::ReaderWriter* reader) : reader_(reader) {}

  // The names come from the other reader, so listings and messages name it rather than the proxy.
  const char* className() const override { return reader_->className(); }
  const char* libraryName() const override { return reader_->libraryName(); }
  // The maps are returned by reference from the other reader; the proxy's own maps stay empty,
  // since it never calls supportsExtension.
  const FormatDescriptionMap& supportedProtocols() const override {
    return reader_->supportedProtocols();
  }
  const FormatDescriptionMap& supportedExtensions() const override {
    return reader_->supportedExtensions();
  }
  const FormatDescriptionMap& supportedOptions() const override {
    return reader_->supportedOptions();
  }
  // Passed on rather than checked against the proxy's own empty map, so an extension matches the
  // proxy exactly when it matches the other reader.
  bool acceptsExtension(const std::string& extension) const override {
    return reader_->acceptsExtension(extension);
  }
  bool acceptsProtocol(const std::string& protocol) const override {
    return reader_->acceptsProtocol(protocol);
  }
  Features supportedFeatures() const override {
    return reader_->supportedFeatures();
  }
  // Whether a file exists is the other reader's answer, options and all.
  bool fileExists(const std::string& file,
                  const Options* options) const override {
    return reader_->fileExists(file, options);
  }

  // Both openArchive overloads are passed on, so an archive the proxy opens is opened by the other
  // reader.
  ReadResult openArchive(const std::string& file, ArchiveStatus status,
                         unsigned int block,
                         const Options* options) const override {
    return reader_->openArchive(file, status, block, options);
  }
  ReadResult openArchive(std::istream& stream,
                         const Options* options) const override {
    return reader_->openArchive(stream, options);
  }
  // A deriving class that overrides one overload of a name such as readNode hides the other
  // overloads from calls made through the derived type; calls made through osgDB::ReaderWriter
  // still reach the ones here.
  ReadResult readObject(const std::string& file,
                        const Options* options) const override {
    return reader_->readObject(file, options);
  }
  ReadResult readImage(const std::string& file,
                       const Options* options) const override {
    return reader_->readImage(file, options);
  }
  ReadResult readHeightField(const std::string& file,
                             const Options* options) const override {
    return reader_->readHeightField(file, options);
  }
  ReadResult readNode(const std::string& file,
                      const Options* options) const override {
    return reader_->readNode(file, options);
  }
  ReadResult readShader(const std::string& file,
                        const Options* options) const override {
    return reader_->readShader(file, options);
  }
  ReadResult readScript(const std::string& file,
                        const Options* options) const override {
    return reader_->readScript(file, options);
  }
  // The stream is handed on at its current position; the proxy reads none of it itself.
  ReadResult readObject(std::istream& stream,
                        const Options* options) const override {
    return reader_->readObject(stream, options);
  }
  ReadResult readImage(std::istream& stream,
                       const Options* options) const override {
    return reader_->readImage(stream, options);
  }
  ReadResult readHeightField(std::istream& stream,
                             const Options* options) const override {
    return reader_->readHeightField(stream, options);
  }
  ReadResult readNode(std::istream& stream,
                      const Options* options) const override {
    return reader_->readNode(stream, options);
  }
  ReadResult readShader(std::istream& stream,
                        const Options* options) const override {
    return reader_->readShader(stream, options);
  }
  ReadResult readScript(std::istream& stream,
                        const Options* options) const override {
    return reader_->readScript(stream, options);
  }

  // Writes are passed on as well, so the proxy writes exactly as the other reader would.
  WriteResult writeObject(const osg::Object& object, const std::string& file,
                          const Options* options) const override {
    return reader_->writeObject(object, file, options);
  }
  WriteResult writeImage(const osg::Image& image, const std::string& file,
                         const Options* options) const override {
    return reader_->writeImage(image, file, options);
  }
  WriteResult writeHeightField(const osg::HeightField& field,
                               const std::string& file,
                               const Options* options) const override {
    return reader_->writeHeightField(field, file, options);
  }
  WriteResult writeNode(const osg::Node& node, const std::string& file,
                        const Options* options) const override {
    return reader_->writeNode(node, file, options);
  }
  WriteResult writeShader(const osg::Shader& shader, const std::string& file,
                          const Options* options) const override {
    return reader_->writeShader(shader, file, options);
  }
  WriteResult writeScript(const osg::Script& script, const std::string& file,
                          const Options* options) const override {
    return reader_->writeScript(script, file, options);
  }
  WriteResult writeObject(const osg::Object& object, std::ostream& stream,
                          const Options* options) const override {
    return reader_->writeObject(object, stream, options);
  }
  WriteResult writeImage(const osg::Image& image, std::ostream& stream,
                         const Options* options) const override {
    return reader_->writeImage(image, stream, options);
  }
  WriteResult writeHeightField(const osg::HeightField& field,
                               std::ostream& stream,
                               const Options* options) const override {
    return reader_->writeHeightField(field, stream, options);
  }
  WriteResult writeNode(const osg::Node& node, std::ostream& stream,
                        const Options* options) const override {
    return reader_->writeNode(node, stream, options);
  }
  WriteResult writeShader(const osg::Shader& shader, std::ostream& stream,
                          const Options* options) const override {
    return reader_->writeShader(shader, stream, options);
  }
  WriteResult writeScript(const osg::Script& script, std::ostream& stream,
                          const Options* options) const override {
    return reader_->writeScript(script, stream, options);
  }

 protected:
  // Lets a deriving class call the other reader directly, for instance after or instead of its own
  // steps.
  osgDB::ReaderWriter* reader() const { return reader_; }

 private:
  // Set once at construction and never changed; it must stay valid for as long as the proxy is
  // used.
  osgDB::ReaderWriter* const reader_;
};

}  // namespace zephal

#endif  // ZEPHAL_GUI_SCENE_READ_READER_READER_WRITER_PROXY_H_
