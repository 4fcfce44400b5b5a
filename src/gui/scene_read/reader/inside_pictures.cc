#include "gui/scene_read/reader/inside_pictures.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <iterator>
#include <mutex>
#include <osg/Image>
#include <osgDB/FileNameUtils>
#include <osgDB/FileUtils>
#include <osgDB/ReaderWriter>
#include <osgDB/Registry>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "gui/scene_read/reader/inside_count_state.h"
#include "gui/scene_read/reader/reader_writer_proxy.h"
#include "gui/scene_read/shared/image_size.h"
#include "gui/scene_read/shared/named_files.h"
#include "gui/scene_read/shared/read_budget.h"
#include "util/file_opening.h"

namespace zephal {
namespace inside {
namespace {

// Room in the registry's list of readers for every reader the plugins
// add: a reader is wrapped while the registry walks the list.
constexpr size_t kReadersRoom = 4096;

// The decoded bytes told for each encoded byte of a picture whose header
// is not understood: four channels of each of the 4096 pixels a 12-bit LZW
// code stands for, more than deflate or run lengths make of a byte; what
// the picture turns out to take is told too once it is decoded.
constexpr int64_t kUnknownPictureRatio = 4 * 4096 * 8 / 12;

// A reader of the registry, wrapped: a picture it reads from a stream (a
// picture inside an OSGB file) is told by its header before it is decoded,
// and one whose header claims more than its bytes can hold is not decoded
// but named, as is one it reads by the name a scene gives it (an OBJ
// model's texture, an OSGB file's external image); a picture it could not
// read, which the scene's reader goes on without, is named left out. All
// else is the reader's.
class HeaderFirst : public ReaderWriterProxy {
 public:
  explicit HeaderFirst(osgDB::ReaderWriter* reader)
      : ReaderWriterProxy(reader), tga_(reader->acceptsExtension("tga")) {
    Wrapped().push_back(reader);
  }

  ReadResult readImage(std::istream& stream,
                       const Options* options) const override;
  // A picture a scene names is judged as one inside it.
  ReadResult readImage(const std::string& name,
                       const Options* options) const override;
  // The file a read loads, known as the one its pictures lie in.
  ReadResult readNode(const std::string& name,
                      const Options* options) const override;

 private:
  bool Takes(const std::string& name) const {
    return reader()->acceptsExtension(osgDB::getLowerCaseFileExtension(name));
  }

  const bool tga_;
};

// The files being read on this thread, one inside the other, by the
// names their readers were given.
std::vector<std::string>& FilesBeingRead() {
  thread_local std::vector<std::string> files;
  return files;
}

// For its life, the file of `name` is the one being read on this thread.
class FileBeingRead {
 public:
  explicit FileBeingRead(const std::string& name) {
    FilesBeingRead().push_back(name);
  }
  ~FileBeingRead() { FilesBeingRead().pop_back(); }
  FileBeingRead(const FileBeingRead&) = delete;
  FileBeingRead& operator=(const FileBeingRead&) = delete;
};

// The place of the file a reader was given `name` for: where a name in
// /proc/self/fd leads, else the name itself.
std::string PlaceOf(const std::string& name) {
  const std::string entry = ProcessDescriptorEntryOf(name);
  if (entry.empty()) return name;
  char place[PATH_MAX];
  const ssize_t length = readlink(entry.c_str(), place, sizeof(place));
  if (length <= 0 || static_cast<size_t>(length) >= sizeof(place)) return name;
  return std::string(place, static_cast<size_t>(length));
}

// Why the reader read no picture, in its words or its status's.
std::string WhyNoPicture(const osgDB::ReaderWriter::ReadResult& result) {
  return result.message().empty() ? result.statusMessage() : result.message();
}

// What a decoded picture takes: its pixels and the levels of detail it
// holds.
int64_t DecodedBytesOf(const osg::Image* image) {
  return image == nullptr ? 0
                          : static_cast<int64_t>(
                                image->getTotalSizeInBytesIncludingMipmaps());
}

HeaderFirst::ReadResult HeaderFirst::readImage(std::istream& stream,
                                               const Options* options) const {
  std::string picture{std::istreambuf_iterator<char>(stream),
                      std::istreambuf_iterator<char>()};
  const auto* bytes = reinterpret_cast<const uint8_t*>(picture.data());
  const std::string claim = PictureClaimBeyondItsBytes(bytes, picture.size());
  if (!claim.empty()) {
    Damaged(claim);
    return ReadResult(claim);
  }
  const int64_t encoded = static_cast<int64_t>(picture.size());
  int64_t decoded = DecodedImageBytes(bytes, picture.size(), tga_);
  if (decoded <= 0) decoded = encoded * kUnknownPictureRatio;
  const int64_t told = InsidePictureMemory(decoded, encoded);
  Tell(told, 0);
  std::istringstream copy(std::move(picture));
  ReadResult result = reader()->readImage(copy, options);
  // A picture that took more than its header told (one of a kind not
  // understood, or a reader that keeps more): told now.
  const int64_t took =
      InsidePictureMemory(DecodedBytesOf(result.getImage()), encoded);
  if (took > told) Tell(took - told, 0);
  if (!result.validImage()) {
    // The file's reader goes on without it, and says nothing.
    const std::vector<std::string>& files = FilesBeingRead();
    PictureLeftOut(files.empty() ? std::string() : PlaceOf(files.back()),
                   std::string("a picture inside it could not be read by ") +
                       reader()->className() + " (" + WhyNoPicture(result) +
                       "): the scene is read without it");
  }
  return result;
}

// A look-up of files that finds the file `name` names at `found`, and
// every other as the look-up it stands in for.
class FoundAlready : public osgDB::FindFileCallback {
 public:
  FoundAlready(const std::string& name, const std::string& found,
               osgDB::FindFileCallback* before)
      : name_(name), found_(found), before_(before) {}

  std::string findDataFile(const std::string& name,
                           const osgDB::Options* options,
                           osgDB::CaseSensitivity sensitivity) override {
    if (name == name_) return found_;
    if (before_.valid()) {
      return before_->findDataFile(name, options, sensitivity);
    }
    osgDB::Registry* registry = osgDB::Registry::instance();
    return registry->getFindFileCallback() != nullptr
               ? registry->getFindFileCallback()->findDataFile(name, options,
                                                               sensitivity)
               : registry->findDataFileImplementation(name, options,
                                                      sensitivity);
  }

 private:
  const std::string name_;
  const std::string found_;
  const osg::ref_ptr<osgDB::FindFileCallback> before_;
};

// Why the picture `name` names, found at `found`, is damaged; empty when
// its bytes can hold what it claims.
std::string NamedPictureClaim(const std::string& name,
                              const std::string& found) {
  // A name in /proc/self/fd opens what the rule opened and checked (as
  // the picture's reader opens it); another is opened under the rule.
  const std::string entry = ProcessDescriptorEntryOf(found);
  std::string reason;
  const int descriptor =
      !entry.empty() ? open(entry.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)
                     : OpenFileToRead(found, &reason);
  if (descriptor < 0) return "";
  std::string claim = NamedPictureClaimBeyondItsBytes(descriptor, name);
  close(descriptor);
  return claim;
}

HeaderFirst::ReadResult HeaderFirst::readImage(const std::string& name,
                                               const Options* options) const {
  if (!Takes(name)) return reader()->readImage(name, options);
  const std::string found = osgDB::findDataFile(name, options);
  // No file at the name: the reader does what it does for that.
  if (found.empty()) return reader()->readImage(name, options);
  const std::string claim = NamedPictureClaim(name, found);
  if (!claim.empty()) {
    Damaged(claim);
    return ReadResult(claim);
  }
  // The reader finds the file judged, not another at the name since.
  const osg::ref_ptr<Options> found_options =
      options != nullptr
          ? static_cast<Options*>(options->clone(osg::CopyOp::SHALLOW_COPY))
          : new Options;
  found_options->setFindFileCallback(new FoundAlready(
      name, found,
      options != nullptr ? options->getFindFileCallback() : nullptr));
  ReadResult result = reader()->readImage(name, found_options.get());
  if (!result.validImage()) {
    PictureLeftOut(PlaceOf(found), std::string("it could not be read by ") +
                                       reader()->className() + " (" +
                                       WhyNoPicture(result) +
                                       "): the scene is read without it");
  }
  return result;
}

HeaderFirst::ReadResult HeaderFirst::readNode(const std::string& name,
                                              const Options* options) const {
  if (!Takes(name)) return reader()->readNode(name, options);
  const FileBeingRead reading(name);
  return reader()->readNode(name, options);
}

// The lock under which the registry walks and changes its list of
// readers, which it keeps to itself.
class RegistryLock : public osgDB::Registry {
 public:
  static OpenThreads::ReentrantMutex& Of(osgDB::Registry* registry) {
    return registry->*&RegistryLock::_pluginMutex;
  }
};

// Wraps the reader that the registry finds for `extension`, loading its
// plugin, in its place in the registry's list; once for each extension.
void WrapReaderFor(const std::string& extension) {
  static std::mutex lock;
  static std::set<std::string> wrapped;
  {
    const std::lock_guard<std::mutex> hold(lock);
    if (!wrapped.insert(extension).second) return;
  }
  osgDB::Registry* registry = osgDB::Registry::instance();
  const OpenThreads::ScopedLock<OpenThreads::ReentrantMutex> hold(
      RegistryLock::Of(registry));
  osgDB::ReaderWriter* reader =
      registry->getReaderWriterForExtension(extension);
  if (reader == nullptr || dynamic_cast<HeaderFirst*>(reader) != nullptr) {
    return;
  }
  // In place: the registry may be walking the list.
  for (osg::ref_ptr<osgDB::ReaderWriter>& entry :
       registry->getReaderWriterList()) {
    if (entry.get() == reader) entry = new HeaderFirst(reader);
  }
}

// First in the registry's list of readers, which the registry asks first
// whenever it looks for the reader of an extension (as osgDB does for each
// picture inside an OSGB stream, by its name's extension): it takes none,
// but wraps the reader that the registry then finds, whatever the format.
class ReaderLookUpWrapper : public osgDB::ReaderWriter {
 public:
  const char* className() const override {
    return "Wrapper of the readers looked for";
  }
  bool acceptsExtension(const std::string& extension) const override {
    // The look-up that finds the reader to wrap passes here too.
    thread_local bool looking = false;
    if (looking) return false;
    looking = true;
    WrapReaderFor(extension);
    looking = false;
    return false;
  }
  // A read of a picture by name asks each reader of the list in turn, this
  // first: the reader of its extension is wrapped (its plugin loaded) before
  // the registry comes to it.
  ReadResult readImage(const std::string& name, const Options*) const override {
    acceptsExtension(osgDB::getLowerCaseFileExtension(name));
    return ReadResult::FILE_NOT_HANDLED;
  }
};

}  // namespace

void WrapEachReaderLookedFor() {
  osgDB::Registry* registry = osgDB::Registry::instance();
  const OpenThreads::ScopedLock<OpenThreads::ReentrantMutex> hold(
      RegistryLock::Of(registry));
  osgDB::Registry::ReaderWriterList& readers = registry->getReaderWriterList();
  // A plugin that a look-up loads adds its readers while the registry walks
  // the list: they fit without moving it.
  readers.reserve(std::max(readers.capacity(), kReadersRoom));
  readers.insert(readers.begin(), new ReaderLookUpWrapper);
  // The readers already loaded: each is one a look-up may find.
  std::vector<std::string> extensions;
  for (const osg::ref_ptr<osgDB::ReaderWriter>& reader : readers) {
    for (const auto& extension : reader->supportedExtensions()) {
      extensions.push_back(extension.first);
    }
  }
  for (const std::string& extension : extensions) {
    readers.front()->acceptsExtension(extension);
  }
}

}  // namespace inside
}  // namespace zephal
