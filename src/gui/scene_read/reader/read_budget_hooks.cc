#include "gui/scene_read/reader/read_budget_hooks.h"

#include <istream>
#include <mutex>
#include <osgDB/InputStream>
#include <osgDB/ObjectWrapper>
#include <osgDB/Registry>
#include <string>
#include <utility>

#include "gui/scene_read/reader/inside_count_state.h"
#include "gui/scene_read/reader/inside_inflation.h"
#include "gui/scene_read/reader/inside_lists.h"
#include "gui/scene_read/reader/inside_pictures.h"
#include "gui/scene_read/shared/read_budget.h"

namespace zephal {
namespace {

using inside::Count;
using inside::CountLock;
using inside::Damage;
using inside::Met;
using inside::ObjectsMet;

// The objects an OSGB stream makes between two words to the count.
constexpr int64_t kObjectsAhead = 1024;

// Counts each object an OSGB stream makes, as its reader makes it, and
// tells what they may take a step ahead.
class CountObjectMade : public osgDB::FinishedObjectReadCallback {
 public:
  void objectRead(osgDB::InputStream& input, osg::Object&) override {
    const std::lock_guard<std::mutex> hold(CountLock());
    if (!Count()) return;
    std::istream* stream = inside::StreamRead::Of(input);
    const std::streamoff at = inside::PlaceIn(stream);
    if (at < 0) return;
    inside::StreamMet met(*stream);
    if (at <= met.furthest()) return;
    met.set_furthest(at);
    if (++Met().objects > Met().told) {
      Count()(StreamObjectsMemory(kObjectsAhead), 0);
      Met().told += kObjectsAhead;
    }
  }
};

// Every object an OSGB stream makes is an osg::Object first: its wrapper
// is told of each (and loads the wrappers' plugin).
void CountObjectsMade() {
  osgDB::ObjectWrapper* object =
      osgDB::Registry::instance()->getObjectWrapperManager()->findWrapper(
          "osg::Object");
  if (object != nullptr) {
    object->addFinishedObjectReadCallback(new CountObjectMade);
  }
}

// Forgets the objects met, under CountLock, and gives what is met next a
// count number of its own.
void AfreshForTheNextCount() {
  const int64_t next = Met().count + 1;
  Met() = ObjectsMet();
  Met().count = next;
}

}  // namespace

void CountWhatScenesHoldInside() {
  static std::once_flag once;
  std::call_once(once, [] {
    // The registry first, so that what it wraps is let go before it.
    osgDB::Registry::instance();
    inside::Wrapped();
    inside::WrapEachReaderLookedFor();
    inside::InflateOsgbInSteps();
    CountObjectsMade();
    inside::CountListsFirst();
  });
}

std::string TakeDamageMetInside() {
  const std::lock_guard<std::mutex> hold(CountLock());
  std::string damage;
  damage.swap(Damage());
  return damage;
}

std::vector<RefusedFile> TakePicturesLeftOut() {
  const std::lock_guard<std::mutex> hold(CountLock());
  std::vector<RefusedFile> left_out;
  left_out.swap(inside::PicturesLeftOut());
  return left_out;
}

InsideCount::InsideCount(MoreInside more) {
  // The wrappers of kinds that the last reads named, loaded since.
  inside::CountListsFirst();
  const std::lock_guard<std::mutex> hold(CountLock());
  Count() = std::move(more);
  AfreshForTheNextCount();
  Damage().clear();
  inside::PicturesLeftOut().clear();
}

InsideCount::~InsideCount() {
  const std::lock_guard<std::mutex> hold(CountLock());
  Count() = nullptr;
  AfreshForTheNextCount();
}

}  // namespace zephal
