#ifndef ZEPHAL_GUI_SCENE_PAGER_H_
#define ZEPHAL_GUI_SCENE_PAGER_H_

// The database pager of a 3D view: OpenSceneGraph's, whose cancel also
// joins the threads it started. OpenSceneGraph's own cancel only waits
// until its threads say they stopped running and never joins them: their
// last steps (releasing the requests they held, the pager's locks) are then
// ordered with what the view frees after them by nothing but that flag,
// and the ended threads are never reaped. The view cancels its pager as it
// goes (osgViewer::Viewer's destructor does, and so does this pager's).

#include <osgDB/DatabasePager>

namespace zephal {

class SceneDatabasePager : public osgDB::DatabasePager {
 public:
  SceneDatabasePager() = default;

  // Stops the threads as OpenSceneGraph does, then joins those that were
  // started; a later request starts them again.
  int cancel() override;

 protected:
  ~SceneDatabasePager() override;
};

}  // namespace zephal

#endif  // ZEPHAL_GUI_SCENE_PAGER_H_
