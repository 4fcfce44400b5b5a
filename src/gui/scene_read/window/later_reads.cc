#include "gui/scene_read/window/later_reads.h"

#include <sys/stat.h>

#include <QFile>
#include <algorithm>
#include <map>
#include <mutex>
#include <osg/NodeVisitor>
#include <osg/PagedLOD>
#include <osg/ProxyNode>
#include <set>
#include <utility>

#include "gui/scene_read/shared/data.h"
#include "gui/scene_read/shared/file_nesting.h"
#include "gui/scene_read/window/read_file.h"

namespace zephal {
namespace {

// Gives each node that reads files later the options with the reads of
// its place: a shallow copy of the options per depth below the scene.
class LaterReadGuard : public osg::NodeVisitor {
 public:
  LaterReadGuard(osgDB::Options* options, const std::string& file)
      : osg::NodeVisitor(TRAVERSE_ALL_CHILDREN),
        options_(options),
        reads_(
            dynamic_cast<LaterReadsUnderRule*>(options->getReadFileCallback())),
        file_(file) {}

  void apply(osg::PagedLOD& node) override {
    node.setDatabaseOptions(OptionsHere());
    traverse(node);
  }
  void apply(osg::ProxyNode& node) override {
    node.setDatabaseOptions(OptionsHere());
    traverse(node);
  }

 private:
  // The options of the node being visited, whose children lie a level
  // below it.
  osgDB::Options* OptionsHere() {
    if (reads_ == nullptr) return options_;
    const int below = static_cast<int>(getNodePath().size());
    osg::ref_ptr<osgDB::Options>& options = by_depth_[below];
    if (!options.valid()) {
      options = static_cast<osgDB::Options*>(
          options_->clone(osg::CopyOp::SHALLOW_COPY));
      options->setReadFileCallback(reads_->Below(below, file_));
    }
    return options.get();
  }

  osgDB::Options* options_;
  LaterReadsUnderRule* reads_;
  const std::string file_;
  std::map<int, osg::ref_ptr<osgDB::Options>> by_depth_;
};

// The reads of the first node met that has some.
class LaterReadsFinder : public osg::NodeVisitor {
 public:
  LaterReadsFinder() : osg::NodeVisitor(TRAVERSE_ALL_CHILDREN) {}

  void apply(osg::PagedLOD& node) override {
    Look(node, node.getDatabaseOptions());
  }
  void apply(osg::ProxyNode& node) override {
    Look(node, node.getDatabaseOptions());
  }

  LaterReadsUnderRule* found = nullptr;

 private:
  void Look(osg::Group& node, osg::Referenced* database) {
    auto* options = dynamic_cast<osgDB::Options*>(database);
    if (options != nullptr) {
      found =
          dynamic_cast<LaterReadsUnderRule*>(options->getReadFileCallback());
    }
    if (found == nullptr) traverse(node);
  }
};

// How many levels the deepest node lies below the root.
class NestingMeter : public osg::NodeVisitor {
 public:
  NestingMeter() : osg::NodeVisitor(TRAVERSE_ALL_CHILDREN) {}

  void apply(osg::Node& node) override {
    deepest = std::max(deepest, static_cast<int>(getNodePath().size()) - 1);
    traverse(node);
  }

  int deepest = 0;
};

// Cancels the later reads of the nodes it meets.
class LaterReadCancel : public osg::NodeVisitor {
 public:
  LaterReadCancel() : osg::NodeVisitor(TRAVERSE_ALL_CHILDREN) {}

  void apply(osg::PagedLOD& node) override {
    Cancel(node.getDatabaseOptions());
    traverse(node);
  }
  void apply(osg::ProxyNode& node) override {
    Cancel(node.getDatabaseOptions());
    traverse(node);
  }

 private:
  static void Cancel(osg::Referenced* options) {
    auto* database = dynamic_cast<osgDB::Options*>(options);
    auto* reads = database == nullptr ? nullptr
                                      : dynamic_cast<LaterReadsUnderRule*>(
                                            database->getReadFileCallback());
    if (reads != nullptr) reads->CancelAll();
  }
};

// The file at `path` as it stands (a file written again in place, to the
// same size, is another); false when it cannot be looked at.
bool KeyOf(const std::string& path, FileVersion* key) {
  struct stat status;
  if (path.empty() || stat(path.c_str(), &status) != 0) return false;
  *key = VersionOf(status);
  return true;
}

bool SameFile(const FileVersion& a, const FileVersion& b) {
  return a[0] == b[0] && a[1] == b[1];
}

// Whether a read of the same file, unchanged, is not tried again after one
// failed for `reason`: it was found damaged, or its reader refused it, and
// would be again; or it was stopped at the reads' share of the machine,
// which each request would meet again at the cost of a whole read (the user
// reads the product again to try it anew).
bool FailsAgain(const std::string& reason) {
  return IsDamagedFileReason(reason) || IsSceneReaderRefusalReason(reason) ||
         IsSceneReadMemoryShortReason(reason);
}

// The answer to the pager for a file it does not get, for `why`: a read
// that gave no node, which the pager takes as it takes a failure. The view
// names why in its log pane, once per file (LaterReadsUnderRule::TellNews);
// for any answer that is not a success, the pager prints a line of its own
// at every request, from each of its threads at once.
osgDB::ReaderWriter::ReadResult NotLoaded(const std::string& why) {
  osgDB::ReaderWriter::ReadResult result(
      nullptr, osgDB::ReaderWriter::ReadResult::FILE_LOADED);
  result.message() = why;
  return result;
}

}  // namespace

struct LaterReadsUnderRule::Shared {
  explicit Shared(const SceneCheckOptions& check) : check(check) {}

  // Adds what is not yet named to the news, under the lock.
  void Note(const std::vector<RefusedFile>& files) {
    for (const RefusedFile& file : files) {
      if (named.insert({file.path, file.reason}).second) {
        news.refused.push_back(file);
        refused.push_back(file);
      }
    }
  }
  void NoteUnloaded(const std::string& path, bool above_itself) {
    if (unloaded_named.insert(path).second) {
      news.unloaded.push_back({path, above_itself});
    }
  }
  void NoteLeftOut(const std::string& path,
                   const std::vector<std::string>& left_out) {
    if (!left_out.empty() && left_out_named.insert(path).second) {
      news.left_out.push_back({path, left_out});
    }
  }
  // Tells the news there are, under the lock.
  void Tell() {
    if (tell == nullptr || news.empty()) return;
    tell(std::move(news));
    news = LaterReadNews();
  }

  const SceneCheckOptions check;
  SceneReadCancel cancel;
  std::mutex mutex;
  // The pager asks again at every frame for a child it did not get: each
  // file is noted once.
  std::vector<RefusedFile> refused;
  std::set<std::pair<std::string, std::string>> named;
  std::set<std::string> unloaded_named;
  std::set<std::string> left_out_named;
  LaterReadNews news;
  NewsTeller tell;
  // How many levels each file read nests below its root, so that one that
  // cannot lie where it is asked for is not read again for every frame.
  std::map<FileKey, int> nesting;
  // Why each file that a read of it again would fail the same failed, so
  // that the pager's next request for it is answered without reading it.
  std::map<FileKey, std::string> failed;
  int reads = 0;
};

LaterReadsUnderRule::LaterReadsUnderRule(const SceneCheckOptions& check)
    : shared_(std::make_shared<Shared>(check)) {}

LaterReadsUnderRule::LaterReadsUnderRule(std::shared_ptr<Shared> shared,
                                         int depth, std::vector<FileKey> above)
    : shared_(std::move(shared)), depth_(depth), above_(std::move(above)) {}

LaterReadsUnderRule::ReadResult LaterReadsUnderRule::readNode(
    const std::string& name, const osgDB::Options* options) {
  const osg::ref_ptr<SceneNamedFiles> files = new SceneNamedFiles;
  const std::string place = files->PlaceOf(name, options);
  if (place.empty()) {
    const std::vector<RefusedFile> refused = files->refused();
    const std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->Note(refused);
    shared_->Tell();
    // A file that is not there is named by the pager alone.
    if (refused.empty()) return ReadResult::FILE_NOT_FOUND;
    return NotLoaded(refused.front().reason);
  }
  FileKey key;
  const bool known = KeyOf(place, &key);
  if (Unloaded(known ? &key : nullptr, place)) {
    return NotLoaded(
        "the file lies above the node that names it, or would nest the "
        "scene's nodes too deep");
  }
  {
    const std::lock_guard<std::mutex> lock(shared_->mutex);
    const auto failed =
        known ? shared_->failed.find(key) : shared_->failed.end();
    if (failed != shared_->failed.end()) return NotLoaded(failed->second);
    ++shared_->reads;
  }
  SceneFileRead read = ReadSceneFile(QFile::decodeName(place.c_str()), options,
                                     shared_->check, &shared_->cancel);
  if (read.cancelled) {
    // This thread's last use of the reads ends under their lock as every
    // other (see the destructor).
    const std::lock_guard<std::mutex> lock(shared_->mutex);
    return NotLoaded(read.reason);
  }
  int nesting = 0;
  if (read.scene != nullptr) {
    NestingMeter meter;
    read.scene->accept(meter);
    nesting = meter.deepest;
  }
  const std::lock_guard<std::mutex> lock(shared_->mutex);
  if (read.scene != nullptr && NestsTooDeep(depth_ + nesting)) {
    if (known) shared_->nesting[key] = nesting;
    shared_->NoteUnloaded(place, /*above_itself=*/false);
    shared_->Tell();
    return NotLoaded(NotLoadedForNestingReason(/*above_itself=*/false));
  }
  if (read.scene == nullptr && known && FailsAgain(read.reason)) {
    shared_->failed[key] = read.reason;
  }
  if (read.scene == nullptr) read.refused.push_back({place, read.reason});
  shared_->Note(read.refused);
  shared_->NoteLeftOut(place, read.left_out);
  shared_->Tell();
  if (read.scene == nullptr) return NotLoaded(read.reason);
  return ReadResult(read.scene.get());
}

bool LaterReadsUnderRule::Unloaded(const FileKey* key,
                                   const std::string& place) {
  const std::lock_guard<std::mutex> lock(shared_->mutex);
  bool above_itself = false;
  bool too_deep = NestsTooDeep(depth_);
  if (key != nullptr) {
    above_itself = std::any_of(
        above_.begin(), above_.end(),
        [key](const FileKey& above) { return SameFile(above, *key); });
    const auto nesting = shared_->nesting.find(*key);
    too_deep = too_deep || (nesting != shared_->nesting.end() &&
                            NestsTooDeep(depth_ + nesting->second));
  }
  if (!above_itself && !too_deep) return false;
  shared_->NoteUnloaded(place, above_itself);
  shared_->Tell();
  return true;
}

LaterReadsUnderRule::~LaterReadsUnderRule() {
  const std::lock_guard<std::mutex> lock(shared_->mutex);
}

std::vector<RefusedFile> LaterReadsUnderRule::refused() const {
  const std::lock_guard<std::mutex> lock(shared_->mutex);
  return shared_->refused;
}

int LaterReadsUnderRule::reads() const {
  const std::lock_guard<std::mutex> lock(shared_->mutex);
  return shared_->reads;
}

void LaterReadsUnderRule::TellNews(NewsTeller tell) {
  const std::lock_guard<std::mutex> lock(shared_->mutex);
  shared_->tell = std::move(tell);
  shared_->Tell();
}

void LaterReadsUnderRule::CancelAll() {
  shared_->cancel.Cancel();
  const std::lock_guard<std::mutex> lock(shared_->mutex);
  shared_->tell = nullptr;
}

osg::ref_ptr<LaterReadsUnderRule> LaterReadsUnderRule::Below(
    int below, const std::string& file) const {
  std::vector<FileKey> above = above_;
  FileKey key;
  if (KeyOf(file, &key)) above.push_back(key);
  return new LaterReadsUnderRule(shared_, depth_ + below, std::move(above));
}

osg::ref_ptr<osgDB::Options> LaterReadOptions(const osgDB::Options* options,
                                              const std::string& folder,
                                              const SceneCheckOptions& check) {
  osg::ref_ptr<osgDB::Options> copy =
      options != nullptr ? static_cast<osgDB::Options*>(
                               options->clone(osg::CopyOp::SHALLOW_COPY))
                         : new osgDB::Options;
  if (dynamic_cast<LaterReadsUnderRule*>(copy->getReadFileCallback()) ==
      nullptr) {
    copy->setReadFileCallback(new LaterReadsUnderRule(check));
  }
  copy->getDatabasePathList().push_front(folder);
  return copy;
}

void GuardLaterReads(osg::Node* scene, osgDB::Options* options,
                     const std::string& file) {
  if (scene == nullptr) return;
  LaterReadGuard guard(options, file);
  scene->accept(guard);
}

LaterReadsUnderRule* LaterReadsOf(osg::Node* scene) {
  if (scene == nullptr) return nullptr;
  LaterReadsFinder finder;
  scene->accept(finder);
  return finder.found;
}

void CancelLaterReads(osg::Node* scene) {
  if (scene == nullptr) return;
  LaterReadCancel cancel;
  scene->accept(cancel);
}

}  // namespace zephal
