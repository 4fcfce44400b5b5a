#ifndef ZEPHAL_UTIL_OPENGL_UTILS_H_
#define ZEPHAL_UTIL_OPENGL_UTILS_H_

// An offscreen OpenGL context that a worker thread can borrow.
//
// The engine has no window, and Qt creates offscreen surfaces and contexts
// only on the application's main thread. The manager creates both there and
// lends the context to a worker on request: the main thread releases it and
// moves it to the worker inside its event loop, while the worker waits.
//
//   QApplication app(argc, argv);
//   OpenGLContextManager manager;        // on the main thread
//   Worker worker(&manager);              // Run() calls manager.MakeCurrent()
//   RunThreadWithEventLoop(&worker);      // serves the hand-over
//   // delete the manager before the application object goes away
//
// The context is not handed back: it stays with the last thread that asked.
// One hand-over at a time: two workers must not ask concurrently.

#include <QObject>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QThread>
#include <memory>

#include "util/threading.h"

namespace zephal {

class OpenGLContextManager : public QObject {
 public:
  // Creates the surface and the context and makes the context current on
  // this thread. An application object must exist and this must be its
  // thread; a context that cannot be created is fatal.
  OpenGLContextManager();
  ~OpenGLContextManager() override;

  // Moves the context to the calling worker thread and makes it current
  // there. Blocks until the main thread's event loop has released it; a
  // request made before the loop runs waits for it. Never call this on the
  // main thread: it would wait for its own event loop.
  void MakeCurrent();

 private:
  // Runs on the main thread on behalf of MakeCurrent.
  void HandOverToRequestingThread();

  std::unique_ptr<QOffscreenSurface> surface_;
  std::unique_ptr<QOpenGLContext> context_;
  QThread* current_thread_ = nullptr;
};

// Runs `thread` to completion on its own system thread while the calling
// (main) thread runs the application's event loop, so that the thread's
// requests to the main thread (such as MakeCurrent) are served. Returns once
// the thread has finished, also when it finishes before the loop starts.
void RunThreadWithEventLoop(Thread* thread);

// Writes every pending OpenGL error of the current context to standard
// error as "OpenGL error [file, line N]: GL_NAME", without line ends.
void PrintGLError(const char* file, int line);

}  // namespace zephal

#endif  // ZEPHAL_UTIL_OPENGL_UTILS_H_
