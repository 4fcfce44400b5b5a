#include "gui/scene_pager.h"

#include <OpenThreads/ScopedLock>

namespace zephal {

int SceneDatabasePager::cancel() {
  bool started = false;
  {
    const OpenThreads::ScopedLock<OpenThreads::Mutex> lock(_run_mutex);
    started = _startThreadCalled;
  }
  const int result = osgDB::DatabasePager::cancel();
  if (started) {
    for (unsigned int i = 0; i < getNumDatabaseThreads(); ++i) {
      getDatabaseThread(i)->join();
    }
  }
  return result;
}

SceneDatabasePager::~SceneDatabasePager() {
  // The base's destructor would call only its own cancel.
  cancel();
}

}  // namespace zephal
