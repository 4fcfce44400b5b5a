#include "util/opengl_utils.h"

#include <GL/gl.h>
#include <glog/logging.h>

#include <QCoreApplication>
#include <cstdio>
#include <thread>

namespace zephal {
namespace {

const char* GLErrorName(GLenum error) {
  switch (error) {
    case GL_INVALID_ENUM:
      return "INVALID_ENUM";
    case GL_INVALID_VALUE:
      return "INVALID_VALUE";
    case GL_INVALID_OPERATION:
      return "INVALID_OPERATION";
    case GL_OUT_OF_MEMORY:
      return "OUT_OF_MEMORY";
    case GL_INVALID_FRAMEBUFFER_OPERATION:
      return "INVALID_FRAMEBUFFER_OPERATION";
    default:
      return "UNKNOWN_ERROR";
  }
}

}  // namespace

OpenGLContextManager::OpenGLContextManager() {
  CHECK_NOTNULL(QCoreApplication::instance());
  CHECK_EQ(QCoreApplication::instance()->thread(), QThread::currentThread());

  surface_ = std::make_unique<QOffscreenSurface>();
  surface_->create();

  context_ = std::make_unique<QOpenGLContext>();
  CHECK(context_->create());
  context_->makeCurrent(surface_.get());
  CHECK(context_->isValid()) << "Could not create valid OpenGL context";
}

OpenGLContextManager::~OpenGLContextManager() {
  // The context goes before the surface it may still be current on.
  context_.reset();
  surface_.reset();
}

void OpenGLContextManager::MakeCurrent() {
  current_thread_ = QThread::currentThread();
  CHECK_NE(current_thread_, thread())
      << "MakeCurrent must be called from a worker thread";

  // Blocking and queued: runs on the main thread inside its event loop and
  // returns once the context belongs to this thread.
  QMetaObject::invokeMethod(
      this, [this]() { HandOverToRequestingThread(); },
      Qt::BlockingQueuedConnection);

  context_->makeCurrent(surface_.get());
  CHECK(context_->isValid()) << "Could not create valid OpenGL context";
}

void OpenGLContextManager::HandOverToRequestingThread() {
  CHECK_NOTNULL(current_thread_);
  context_->doneCurrent();
  context_->moveToThread(current_thread_);
}

void RunThreadWithEventLoop(Thread* thread) {
  CHECK_NOTNULL(QCoreApplication::instance());

  std::thread relay([thread]() {
    thread->Start();
    thread->Wait();
    // Queued, so that a thread finishing before the main thread entered its
    // event loop still ends that loop once it runs.
    QMetaObject::invokeMethod(
        CHECK_NOTNULL(QCoreApplication::instance()),
        []() { QCoreApplication::exit(0); }, Qt::QueuedConnection);
  });

  QCoreApplication::exec();
  relay.join();
  QCoreApplication::processEvents();
}

void PrintGLError(const char* file, int line) {
  GLenum error;
  while ((error = glGetError()) != GL_NO_ERROR) {
    std::fprintf(stderr, "OpenGL error [%s, line %i]: GL_%s", file, line,
                 GLErrorName(error));
  }
}

}  // namespace zephal
