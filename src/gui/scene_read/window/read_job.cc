#include "gui/scene_read/window/read_job.h"

#include <glog/logging.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QPointer>
#include <QRunnable>
#include <QSocketNotifier>
#include <QThreadPool>
#include <QTimer>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <utility>

#include "gui/scene_read/shared/scene_release.h"
#include "gui/scene_read/window/read_file.h"

namespace zephal {
namespace {

// Reads let go may still run for a moment before they see that they were
// asked to stop; a new read should not queue behind them.
constexpr int kReadingThreads = 16;

// From a reading thread. A write refused because the count is full leaves
// the descriptor readable all the same.
void Wake(int descriptor) {
  const uint64_t one = 1;
  while (::write(descriptor, &one, sizeof(one)) < 0 && errno == EINTR) {
  }
}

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
  // Set before the read goes to its thread, unchanged after.
  QString path;
  osg::ref_ptr<const osgDB::Options> options;
  SceneReadFunction function;
  SceneReadCancel cancel;
  // Under the mutex: the job's descriptor to wake it once the outcome is
  // in, -1 once the job let the read go (the job clears it before its
  // descriptor is closed, so that no other file is ever written to); and
  // the outcome, once in.
  std::mutex mutex;
  int wake = -1;
  bool ended = false;
  SceneFileRead outcome;
};

SceneReadJob::SceneReadJob(SceneReadFunction read, QObject* parent)
    : QObject(parent),
      read_(read != nullptr ? std::move(read) : ReadSceneFileToShow) {
  std::string reason;
  // Without a descriptor now, Start tries again and names the failure.
  MakeWake(&reason);
}

SceneReadJob::~SceneReadJob() {
  Cancel();
  wakeNotifier_.reset();
  if (wake_ >= 0) close(wake_);
}

bool SceneReadJob::MakeWake(std::string* reason) {
  if (wake_ >= 0) return true;
  wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake_ < 0) {
    *reason = std::strerror(errno);
    return false;
  }
  wakeNotifier_ =
      std::make_unique<QSocketNotifier>(wake_, QSocketNotifier::Read);
  connect(wakeNotifier_.get(), &QSocketNotifier::activated, this, [this] {
    uint64_t count = 0;
    // Empty already when a read let go woke the job before it was let go.
    while (::read(wake_, &count, sizeof(count)) < 0 && errno == EINTR) {
    }
    DeliverEnded();
  });
  return true;
}

void SceneReadJob::Start(const QString& path, const osgDB::Options* options) {
  Cancel();
  auto read = std::make_shared<Read>();
  read->path = path;
  read->options = options;
  read->function = read_;
  current_ = read;
  std::string reason;
  if (!MakeWake(&reason)) {
    // Delivered from the event loop, as a read's outcome is.
    read->ended = true;
    read->outcome.reason = "cannot read it apart from the window: " + reason;
    QTimer::singleShot(0, this, &SceneReadJob::DeliverEnded);
    return;
  }
  {
    // Also orders what was set above before the reading thread's first
    // look at it.
    const std::lock_guard<std::mutex> lock(read->mutex);
    read->wake = wake_;
  }
  // The thread holds the read, not the job.
  SceneReadingThreads()->start(QRunnable::create([read] {
    SceneReadFunction function;
    {
      const std::lock_guard<std::mutex> lock(read->mutex);
      function = read->function;
    }
    // A read let go is dropped on this thread, after the lock below is
    // released.
    SceneFileRead outcome =
        function(read->path, read->options.get(), &read->cancel);
    {
      const std::lock_guard<std::mutex> lock(read->mutex);
      if (read->wake >= 0) {
        read->outcome = std::move(outcome);
        read->ended = true;
        Wake(read->wake);
        return;
      }
    }
    // Let go of in a time that grows with what it holds: the application's
    // end waits for this thread.
    ReleaseScene(&outcome.scene);
  }));
}

void SceneReadJob::Cancel() {
  if (current_ == nullptr) return;
  {
    const std::lock_guard<std::mutex> lock(current_->mutex);
    current_->wake = -1;
  }
  current_->cancel.Cancel();
  current_ = nullptr;
}

QString SceneReadJob::path() const {
  return current_ != nullptr ? current_->path : QString();
}

void SceneReadJob::DeliverEnded() {
  if (current_ == nullptr) return;
  SceneFileRead outcome;
  {
    const std::lock_guard<std::mutex> lock(current_->mutex);
    if (!current_->ended) return;
    outcome = std::move(current_->outcome);
  }
  const std::shared_ptr<Read> read = std::move(current_);
  current_ = nullptr;
  emit Finished(read->path, outcome);
}

}  // namespace zephal
