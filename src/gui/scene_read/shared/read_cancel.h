#ifndef ZEPHAL_GUI_SCENE_READ_SHARED_READ_CANCEL_H_
#define ZEPHAL_GUI_SCENE_READ_SHARED_READ_CANCEL_H_

// A request that a read of a scene file (gui/scene_read/window/read_file.h)
// stop: the window asks it when the user cancels, selects another
// reconstruction or closes the window, from its own thread while the read goes
// on in another.

#include <atomic>

namespace zephal {

class SceneReadCancel {
 public:
  SceneReadCancel() = default;
  virtual ~SceneReadCancel() = default;
  SceneReadCancel(const SceneReadCancel&) = delete;
  SceneReadCancel& operator=(const SceneReadCancel&) = delete;

  // May be called from any thread, any number of times.
  void Cancel() { cancelled_.store(true); }
  // Whether the read is asked to stop. A test's cancel may be asked at a
  // look it chooses, so that what a read does once asked is arranged
  // rather than raced.
  virtual bool cancelled() const { return cancelled_.load(); }

 private:
  std::atomic<bool> cancelled_{false};
};

// The reason of a read that stopped because it was asked to.
inline constexpr char kSceneReadCancelledReason[] = "the read was cancelled";

}  // namespace zephal

#endif  // ZEPHAL_GUI_SCENE_READ_SHARED_READ_CANCEL_H_
