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

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <osg/ref_ptr>
#include <osgDB/Options>

#include "gui/scene_read/shared/read_cancel.h"
#include "gui/scene_read/shared/read_result.h"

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

  // On the job's thread: the outcome of `read`, shown when it is still the
  // read that the job wants.
  void Deliver(const std::shared_ptr<Read>& read, const SceneFileRead& outcome);

  SceneReadFunction read_;
  std::shared_ptr<Read> current_;
};

}  // namespace zephal

#endif  // ZEPHAL_GUI_SCENE_READ_WINDOW_READ_JOB_H_
