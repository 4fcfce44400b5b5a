#include "gui/scene_read/window/later_reads.h"

#include <QFile>
#include <algorithm>
#include <osg/NodeVisitor>
#include <osg/PagedLOD>
#include <osg/ProxyNode>

#include "gui/scene_read/window/read_file.h"

namespace zephal {
namespace {

class LaterReadGuard : public osg::NodeVisitor {
 public:
  explicit LaterReadGuard(osgDB::Options* options)
      : osg::NodeVisitor(TRAVERSE_ALL_CHILDREN), options_(options) {}

  void apply(osg::PagedLOD& node) override {
    node.setDatabaseOptions(options_);
    traverse(node);
  }
  void apply(osg::ProxyNode& node) override {
    node.setDatabaseOptions(options_);
    traverse(node);
  }

 private:
  osgDB::Options* options_;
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

}  // namespace

LaterReadsUnderRule::ReadResult LaterReadsUnderRule::readNode(
    const std::string& name, const osgDB::Options* options) {
  const osg::ref_ptr<SceneNamedFiles> files = new SceneNamedFiles;
  const std::string place = files->PlaceOf(name, options);
  if (place.empty()) {
    Note(files->refused());
    return ReadResult::FILE_NOT_FOUND;
  }
  SceneFileRead read = ReadSceneFile(QFile::decodeName(place.c_str()), options,
                                     check_, &cancel_);
  if (read.cancelled) return ReadResult(read.reason);
  if (read.scene == nullptr) read.refused.push_back({place, read.reason});
  Note(read.refused);
  if (read.scene == nullptr) return ReadResult(read.reason);
  return ReadResult(read.scene.get());
}

void LaterReadsUnderRule::Note(const std::vector<RefusedFile>& refused) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The pager asks again at every frame for a child it did not get.
  for (const RefusedFile& file : refused) {
    const bool noted = std::any_of(
        refused_.begin(), refused_.end(), [&](const RefusedFile& other) {
          return other.path == file.path && other.reason == file.reason;
        });
    if (!noted) refused_.push_back(file);
  }
}

std::vector<RefusedFile> LaterReadsUnderRule::refused() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return refused_;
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

void GuardLaterReads(osg::Node* scene, osgDB::Options* options) {
  if (scene == nullptr) return;
  LaterReadGuard guard(options);
  scene->accept(guard);
}

void CancelLaterReads(osg::Node* scene) {
  if (scene == nullptr) return;
  LaterReadCancel cancel;
  scene->accept(cancel);
}

}  // namespace zephal
