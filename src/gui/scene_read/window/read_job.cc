#include "gui/scene_read/window/read_job.h"

#include <glog/logging.h>

#include <QCoreApplication>
#include <QPointer>
#include <QRunnable>
#include <QThreadPool>
#include <mutex>
#include <utility>

#include "gui/scene_read/window/read_file.h"

namespace zephal {
namespace {

// Reads let go may still run for a moment before they see that they were
// asked to stop; a new read should not queue behind them.
constexpr int kReadingThreads = 16;

}  // namespace

// Made on first use as a child of the application: destroying the
// application waits for the reads that still run, before the program's
// static objects (OpenSceneGraph's reader registry among them) go.
QThreadPool* SceneReadingThreads() {
  static QPointer<QThreadPool> pool;
  if (pool == nullptr) {
    QCoreApplication* application = QCoreApplication::instance();
    CHECK(application != nullptr) << "a scene read needs the application";
    pool = new QThreadPool(application);
    pool->setMaxThreadCount(kReadingThreads);
  }
  return pool;
}

SceneFileRead ReadSceneFileToShow(const QString& path,
                                  const osgDB::Options* options,
                                  const SceneReadCancel* cancel) {
  return ReadSceneFile(path, options, SceneCheckOptions(), cancel);
}

struct SceneReadJob::Read {
  QString path;
  osg::ref_ptr<const osgDB::Options> options;
  SceneReadCancel cancel;
  // The job that wants the outcome; null once it let the read go. The
  // reading thread posts the outcome to it only under the mutex, and the
  // job clears it under the mutex before it goes, so that nothing is ever
  // posted to a job being destroyed.
  std::mutex mutex;
  SceneReadJob* owner = nullptr;
};

SceneReadJob::SceneReadJob(SceneReadFunction read, QObject* parent)
    : QObject(parent),
      read_(read != nullptr ? std::move(read) : ReadSceneFileToShow) {}

SceneReadJob::~SceneReadJob() { Cancel(); }

void SceneReadJob::Start(const QString& path, const osgDB::Options* options) {
  Cancel();
  auto read = std::make_shared<Read>();
  read->path = path;
  read->options = options;
  read->owner = this;
  current_ = read;
  // The thread holds the read and the function, not the job.
  const SceneReadFunction function = read_;
  SceneReadingThreads()->start(QRunnable::create([read, function] {
    SceneFileRead outcome =
        function(read->path, read->options.get(), &read->cancel);
    const std::lock_guard<std::mutex> lock(read->mutex);
    SceneReadJob* owner = read->owner;
    // A read let go is dropped here, on this thread.
    if (owner == nullptr) return;
    QMetaObject::invokeMethod(
        owner,
        [owner, read, outcome = std::move(outcome)] {
          owner->Deliver(read, outcome);
        },
        Qt::QueuedConnection);
  }));
}

void SceneReadJob::Cancel() {
  if (current_ == nullptr) return;
  {
    const std::lock_guard<std::mutex> lock(current_->mutex);
    current_->owner = nullptr;
  }
  current_->cancel.Cancel();
  current_ = nullptr;
}

QString SceneReadJob::path() const {
  return current_ != nullptr ? current_->path : QString();
}

void SceneReadJob::Deliver(const std::shared_ptr<Read>& read,
                           const SceneFileRead& outcome) {
  // Let go after its outcome was posted.
  if (read != current_) return;
  current_ = nullptr;
  emit Finished(read->path, outcome);
}

}  // namespace zephal
