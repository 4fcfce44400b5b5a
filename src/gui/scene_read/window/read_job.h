#ifndef ZEPHAL_GUI_SCENE_READ_WINDOW_READ_JOB_H_
#define ZEPHAL_GUI_SCENE_READ_WINDOW_READ_JOB_H_

// A read of the file a 3D view shows, made on a reading thread so that the
// window's thread never waits on it: the reading program takes seconds for
// a large product or on a busy machine, and a damaged file can keep it
// until it is stopped. The window starts a read, may cancel it or start
// another in its place, and gets the outcome of the read it still wants
// by a signal on its own thread.
//
// The job never waits for a reading thread. A read let go is asked to stop
// (gui/scene_read/shared/read_cancel.h) and whatever it gives later is dropped
// on its own thread, so a job, and the window that owns it, may go while a read
// goes on. The reading threads belong to a pool that the application waits
// for as it ends, after its windows have gone.
//
// A reading thread touches nothing of Qt's: it leaves the outcome under a
// mutex of the read's own and wakes the job through a descriptor of the
// job's, which its thread's event loop watches. What the two threads share
// is then ordered by that mutex alone, where the thread sanitizer sees it
// (it cannot see the order of Qt's own cross-thread posts).

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <osg/ref_ptr>
#include <osgDB/Options>
#include <string>

#include "gui/scene_read/shared/read_cancel.h"
#include "gui/scene_read/shared/read_result.h"

class QSocketNotifier;
class QThreadPool;

namespace zephal {

// Reads the scene file at `path` with `options`, ending soon without a
// scene once `cancel` is asked to stop. Called on a reading thread.
using SceneReadFunction = std::function<SceneFileRead(
    const QString& path, const osgDB::Options* options,
    const SceneReadCancel* cancel)>;

// ReadSceneFile (gui/scene_read/window/read_file.h) with the gate's default
// options.
SceneFileRead ReadSceneFileToShow(const QString& path,
                                  const osgDB::Options* options,
                                  const SceneReadCancel* cancel);

// The reading threads: a pool that the application waits for as it ends.
QThreadPool* SceneReadingThreads();

class SceneReadJob : public QObject {
  Q_OBJECT

 public:
  // Reads with `read`; null: ReadSceneFileToShow.
  explicit SceneReadJob(SceneReadFunction read = nullptr,
                        QObject* parent = nullptr);
  // Lets a read that goes on go (Cancel), without waiting for it.
  ~SceneReadJob() override;
  SceneReadJob(const SceneReadJob&) = delete;
  SceneReadJob& operator=(const SceneReadJob&) = delete;

  // Reads the file at `path` with `options` (held until the read ends) on
  // a reading thread, after letting a read that goes on go.
  void Start(const QString& path, const osgDB::Options* options);
  // Asks the read that goes on to stop and drops its outcome: Finished
  // never comes for it. Nothing when no read goes on.
  void Cancel();

  bool reading() const { return current_ != nullptr; }
  // The file being read; empty when no read goes on.
  QString path() const;

 signals:
  // The read of `path` ended, on the job's thread.
  void Finished(const QString& path, const SceneFileRead& read);

 private:
  // What the job and the reading thread share of one read.
  struct Read;

  // Makes the descriptor that wakes the job and its notifier, when not yet
  // made; false, with the reason, when the system gives no descriptor.
  bool MakeWake(std::string* reason);
  // On the job's thread, once woken: delivers the outcome of the read the
  // job still wants, when it is in.
  void DeliverEnded();

  SceneReadFunction read_;
  std::shared_ptr<Read> current_;
  // An eventfd; -1 until made.
  int wake_ = -1;
  std::unique_ptr<QSocketNotifier> wakeNotifier_;
};

}  // namespace zephal

#endif  // ZEPHAL_GUI_SCENE_READ_WINDOW_READ_JOB_H_
