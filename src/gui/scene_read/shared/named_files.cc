#include "gui/scene_read/shared/named_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <osg/NodeVisitor>
#include <osg/PagedLOD>
#include <osg/ProxyNode>
#include <osgDB/Callbacks>
#include <osgDB/FileNameUtils>
#include <osgDB/Registry>

#include "gui/scene_read/shared/read_filter.h"
#include "util/file_opening.h"

namespace zephal {
namespace {

// Nothing at a place: the search goes on to the next.
bool NothingThere(int error) { return error == ENOENT || error == ENOTDIR; }

// Where this process's /proc names what is open at each descriptor.
constexpr char kProcessDescriptors[] = "/proc/self/fd";

// Whether `path` lies in this process's /proc folder of descriptors.
bool InProcessDescriptors(const std::string& path) {
  const size_t length = sizeof(kProcessDescriptors) - 1;
  return path.compare(0, length, kProcessDescriptors) == 0 &&
         (path.size() == length || path[length] == '/');
}

// The name in this process's /proc of what is open at `descriptor`, which
// opens that very file again.
std::string ProcessDescriptorName(int descriptor) {
  return kProcessDescriptors + ("/" + std::to_string(descriptor));
}

// The places where osgDB looks for `name`, in its order, but none in this
// process's /proc/self/fd. osgDB's readers put the folder of the name they
// read a file by first among the folders where the names it holds are
// looked for: /proc/self/fd, for a file read by a name given out here, where
// a number leads to whatever this process holds open at it.
std::vector<std::string> PlacesOf(const std::string& name,
                                  const osgDB::Options* options) {
  osgDB::FilePathList folders;
  if (options != nullptr) folders = options->getDatabasePathList();
  const osgDB::FilePathList& data_folders =
      osgDB::Registry::instance()->getDataFilePathList();
  folders.insert(folders.end(), data_folders.begin(), data_folders.end());
  // A folder named again holds what it held the first time: nested files
  // each add their own.
  std::vector<std::string> distinct;
  for (const std::string& folder : folders) {
    if (std::find(distinct.begin(), distinct.end(), folder) == distinct.end()) {
      distinct.push_back(folder);
    }
  }
  folders.assign(distinct.begin(), distinct.end());
  std::vector<std::string> places;
  if (!osgDB::isAbsolutePath(name)) {
    for (const std::string& folder : folders) {
      places.push_back(osgDB::concatPaths(folder, name));
    }
  }
  places.push_back(name);
  const std::string last = osgDB::getSimpleFileName(name);
  if (!last.empty() && last != name) {
    for (const std::string& folder : folders) {
      places.push_back(osgDB::concatPaths(folder, last));
    }
  }
  places.erase(
      std::remove_if(places.begin(), places.end(), InProcessDescriptors),
      places.end());
  return places;
}

// Whether `name` begins with a URL scheme ("http://"), or is what osgDB
// takes for a server's address, which it reads through a plugin of the
// protocol whatever the look-up says.
bool IsNetworkAddress(const std::string& name) {
  const std::string::size_type end = name.find("://");
  if (end == std::string::npos) return false;
  if (osgDB::containsServerAddress(name)) return true;
  const auto scheme_character = [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '+' ||
           c == '-' || c == '.';
  };
  return end > 0 && std::isalpha(static_cast<unsigned char>(name[0])) &&
         std::all_of(name.begin(), name.begin() + end, scheme_character);
}

constexpr char kNetworkRefusal[] =
    "it is a network address, which the 3D views never open";

// The reads by name of a reader: each refuses what Admits refuses, and a
// node goes to ReadNode.
class ReadsUnderRule : public ReadsAdmittedBy {
 public:
  explicit ReadsUnderRule(SceneNamedFiles* files)
      : ReadsAdmittedBy(
            [files](const std::string& name) { return files->Admits(name); }),
        files_(files) {}

  ReadResult readNode(const std::string& name,
                      const Options* options) override {
    return files_->ReadNode(name, options);
  }

 protected:
  ReadResult ReadAdmitted(const std::function<ReadResult()>& read) override {
    const SceneNamedFiles::NamedRead going_on(files_.get());
    return read();
  }

 private:
  const osg::ref_ptr<SceneNamedFiles> files_;
};

// Sets the folder where the nodes of a file read through its name in
// /proc/self/fd look for the files they load later (a PagedLOD's
// children): osgDB gives them the folder of the name it read, which leads
// nowhere once the read is over, and nowhere at all in the window.
class LaterFilesFolder : public osg::NodeVisitor {
 public:
  explicit LaterFilesFolder(const std::string& folder)
      : osg::NodeVisitor(TRAVERSE_ALL_CHILDREN), folder_(folder) {}

  void apply(osg::PagedLOD& node) override {
    if (InProcessDescriptors(node.getDatabasePath())) {
      node.setDatabasePath(folder_);
    }
    traverse(node);
  }
  void apply(osg::ProxyNode& node) override {
    if (InProcessDescriptors(node.getDatabasePath())) {
      node.setDatabasePath(folder_);
    }
    traverse(node);
  }

 private:
  const std::string folder_;
};

// Every look-up of a reader, and of osgDB's reads by name for it, goes to
// FindFile.
class FindFileUnderRule : public osgDB::FindFileCallback {
 public:
  explicit FindFileUnderRule(SceneNamedFiles* files) : files_(files) {}

  std::string findDataFile(const std::string& name,
                           const osgDB::Options* options,
                           osgDB::CaseSensitivity) override {
    return files_->FindFile(name, options);
  }

 private:
  const osg::ref_ptr<SceneNamedFiles> files_;
};

}  // namespace

std::string ProcessDescriptorEntryOf(const std::string& name) {
  if (!InProcessDescriptors(name) ||
      name.size() == sizeof(kProcessDescriptors) - 1) {
    return std::string();
  }
  return name.substr(0, name.find('/', sizeof(kProcessDescriptors)));
}

osg::ref_ptr<osgDB::Options> SceneNamedFiles::OptionsUnderRule(
    const osgDB::Options* options) {
  osg::ref_ptr<osgDB::Options> copy =
      options != nullptr ? static_cast<osgDB::Options*>(
                               options->clone(osg::CopyOp::SHALLOW_COPY))
                         : new osgDB::Options;
  copy->setFindFileCallback(new FindFileUnderRule(this));
  copy->setReadFileCallback(new ReadsUnderRule(this));
  return copy;
}

void SceneNamedFiles::BeginAt(int descriptor) {
  FileIdentity identity;
  if (IdentityOfOpenFile(descriptor, &identity)) path_ = {identity};
}

osgDB::ReaderWriter::ReadResult SceneNamedFiles::ReadNode(
    const std::string& name, const osgDB::Options* options) {
  using ReadResult = osgDB::ReaderWriter::ReadResult;
  if (!Admits(name)) return ReadResult::FILE_NOT_FOUND;
  // What the file's reader finds for itself is held until its read ends.
  const NamedRead going_on(this);
  // A name given out for a file held open leads to that file, which is
  // opened again to be known.
  const std::string target = PrivateTarget(name);
  std::string path;
  const size_t refused = refused_.size();
  int descriptor = -1;
  if (target.empty()) {
    descriptor = Open(name, options, &path);
  } else {
    std::string reason;
    descriptor = OpenFileToRead(target, &reason);
    const auto place = places_.find(private_names_.at(name));
    path = place != places_.end() ? place->second : target;
    if (descriptor < 0) Refuse(path, reason);
  }
  if (descriptor < 0 && (refused_.size() > refused || !target.empty())) {
    return ReadResult::FILE_NOT_FOUND;
  }
  // No file has the name: osgDB reads it as it would (a pseudo-loader's
  // name reads the file inside it by name, through here again).
  if (descriptor < 0) {
    return osgDB::Registry::instance()->readNodeImplementation(name, options);
  }
  struct stat status;
  if (fstat(descriptor, &status) != 0) {
    Refuse(path, std::strerror(errno));
    close(descriptor);
    return ReadResult::FILE_NOT_FOUND;
  }
  const FileIdentity identity = IdentityOf(status);
  // Its root lies at least a level below the root of each file above it.
  const std::string refusal =
      NestingRefusal(identity, path_, static_cast<int>(path_.size()));
  if (!refusal.empty()) {
    Refuse(path, refusal);
    close(descriptor);
    return ReadResult::FILE_NOT_FOUND;
  }
  // A file that several nodes name is read once: files that each name the
  // next twice would otherwise be read twice as often at every level.
  const FileVersion version = VersionOf(status);
  const auto read_before = reads_.find(version);
  if (read_before != reads_.end()) {
    close(descriptor);
    return read_before->second;
  }
  Hold(descriptor, path);
  if (file_opened_) file_opened_(descriptor, path);
  path_.push_back(identity);
  // The names it holds are looked for beside it first, as osgDB does for a
  // file it opens itself.
  const std::string folder = osgDB::getFilePath(path);
  osg::ref_ptr<osgDB::Options> beside =
      options != nullptr ? options->cloneOptions() : new osgDB::Options;
  beside->getDatabasePathList().push_front(folder);
  // osgDB picks the reader by the name's extension, and the reader finds
  // the descriptor by it (FindFile).
  ReadResult result = osgDB::Registry::instance()->readNodeImplementation(
      PrivateNameOf(descriptor, osgDB::getSimpleFileName(path)), beside.get());
  path_.pop_back();
  if (result.getNode() != nullptr) {
    LaterFilesFolder later(folder + "/");
    result.getNode()->accept(later);
  }
  reads_.emplace(version, result);
  return result;
}

bool SceneNamedFiles::Admits(const std::string& name) {
  if (!IsNetworkAddress(name)) return true;
  Refuse(name, kNetworkRefusal);
  return false;
}

std::string SceneNamedFiles::PlaceOf(const std::string& name,
                                     const osgDB::Options* options) {
  if (!Admits(name)) return std::string();
  std::string path;
  const int descriptor = Open(name, options, &path);
  if (descriptor < 0) return std::string();
  close(descriptor);
  return path;
}

std::string SceneNamedFiles::FindFile(const std::string& name,
                                      const osgDB::Options* options) {
  // A name given out before leads to a file held open under the rule.
  const std::string target = PrivateTarget(name);
  if (!target.empty()) return target;
  if (!Admits(name)) return std::string();
  std::string path;
  const int descriptor = Open(name, options, &path);
  if (descriptor < 0) return std::string();
  const std::string found = Hold(descriptor, path);
  if (file_opened_) file_opened_(descriptor, path);
  return found;
}

std::string SceneNamedFiles::Hold(int descriptor, const std::string& path) {
  held_by_read_.back().push_back(descriptor);
  places_[descriptor] = path;
  const std::string name = ProcessDescriptorName(descriptor);
  private_names_[name] = descriptor;
  return name;
}

void SceneNamedFiles::Release(int descriptor) {
  for (auto name = private_names_.begin(); name != private_names_.end();) {
    name = name->second == descriptor ? private_names_.erase(name) : ++name;
  }
  places_.erase(descriptor);
  close(descriptor);
}

int SceneNamedFiles::Open(const std::string& name,
                          const osgDB::Options* options, std::string* path) {
  if (name.empty()) return -1;
  for (const std::string& place : PlacesOf(name, options)) {
    std::string reason;
    const int descriptor = OpenFileToRead(place, &reason);
    if (descriptor >= 0) {
      *path = place;
      return descriptor;
    }
    if (NothingThere(errno)) continue;
    Refuse(place, reason);
    return -1;
  }
  return -1;
}

std::string SceneNamedFiles::PrivateNameOf(int descriptor,
                                           const std::string& file_name) {
  // A descriptor's entry is no folder: nothing lies below it.
  const std::string name = ProcessDescriptorName(descriptor) + "/" + file_name;
  private_names_[name] = descriptor;
  return name;
}

std::string SceneNamedFiles::PrivateTarget(const std::string& name) const {
  const auto found = private_names_.find(name);
  return found == private_names_.end() ? std::string()
                                       : ProcessDescriptorName(found->second);
}

void SceneNamedFiles::Refuse(const std::string& path,
                             const std::string& reason) {
  const bool noted =
      std::any_of(refused_.begin(), refused_.end(),
                  [&](const RefusedFile& file) { return file.path == path; });
  if (!noted) refused_.push_back({path, reason});
}

void SceneNamedFiles::Close() {
  for (const std::vector<int>& held : held_by_read_) {
    for (const int descriptor : held) close(descriptor);
  }
  held_by_read_ = {{}};
  private_names_.clear();
  places_.clear();
  reads_.clear();
}

SceneNamedFiles::~SceneNamedFiles() { Close(); }

SceneNamedFiles::NamedRead::NamedRead(SceneNamedFiles* files) : files_(files) {
  files_->held_by_read_.emplace_back();
}

SceneNamedFiles::NamedRead::~NamedRead() {
  // Close() may have ended every read already.
  if (files_->held_by_read_.size() < 2) return;
  for (const int descriptor : files_->held_by_read_.back()) {
    files_->Release(descriptor);
  }
  files_->held_by_read_.pop_back();
}

}  // namespace zephal
