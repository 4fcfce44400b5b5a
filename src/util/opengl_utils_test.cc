/*
 * Tests the OpenGL context hand-over and the event-loop runner, using one application object for
 * the whole process. Tests that need a real context skip themselves when there is no display or no
 * usable OpenGL; the rest run with a core application. In the hand-over tests, a worker borrows
 * the context through MakeCurrent and records what it saw, and the main thread checks the record
 * after the loop ends. Death tests cover the fatal preconditions: an application object must
 * exist, the manager must be built on the application's thread, and MakeCurrent must be called
 * from a worker.
 */
#include "util/opengl_utils.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QOpenGLFunctions>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>

namespace zephal {
namespace {

// The application object of this test program, created on first use on the
// main thread and kept until the process ends (managers are deleted before).
// Without a display only a core application can be made.
QCoreApplication* TestApplication() {
  // Built on the first caller's thread, which must be the main thread, because the manager checks
  // that it runs on the application's thread. argc and argv are static because Qt needs them to
  // stay valid while the application exists.
  static QCoreApplication* application = []() -> QCoreApplication* {
    static int argc = 1;
    static char name[] = "zephal_util_test";
    static char* argv[] = {name, nullptr};
    // Either variable names a display, so a GUI application, which offscreen surfaces need, can be
    // made.
    if (std::getenv("DISPLAY") != nullptr ||
        std::getenv("WAYLAND_DISPLAY") != nullptr) {
      return new QGuiApplication(argc, argv);
    }
    return new QCoreApplication(argc, argv);
  }();
  return application;
}

// Why no OpenGL context can be made here, or empty when one can.
std::string OpenGLUnavailableReason() {
  // A core application cannot create offscreen surfaces, so that alone rules OpenGL out.
  if (qobject_cast<QGuiApplication*>(TestApplication()) == nullptr) {
    return "no display (DISPLAY is unset); run the tests under xvfb-run -a";
  }
  // The probe's surface and context are local and released before returning, so later tests start
  // with no context current.
  QOffscreenSurface surface;
  surface.create();
  QOpenGLContext context;
  if (!surface.isValid() || !context.create() ||
      !context.makeCurrent(&surface)) {
    return "the display offers no OpenGL context (is Mesa installed?)";
  }
  context.doneCurrent();
  return "";
}

// The do/while makes the macro one statement; GTEST_SKIP returns from the test body, so nothing
// after it runs.
#define SKIP_WITHOUT_OPENGL()                                      \
  do {                                                             \
    const std::string reason = OpenGLUnavailableReason();          \
    if (!reason.empty()) {                                         \
      GTEST_SKIP() << "No OpenGL context can be made: " << reason; \
    }                                                              \
  } while (false)

// Adapts a lambda to Thread so tests can pass it to RunThreadWithEventLoop; each run of the thread
// calls the body once.
class FunctionThread : public Thread {
 public:
  explicit FunctionThread(std::function<void()> body)
      : body_(std::move(body)) {}

 private:
  void Run() override { body_(); }
  std::function<void()> body_;
};

// What a worker saw right after borrowing the context.
struct BorrowedContext {
  bool current = false;
  bool owned_by_worker = false;
  std::string version;
};

// Blocks in MakeCurrent until the main loop hands the context over, then reads this thread's
// current context; a non-empty GL_VERSION string shows that GL calls work on the worker.
BorrowedContext BorrowContext(OpenGLContextManager* manager) {
  manager->MakeCurrent();
  BorrowedContext seen;
  QOpenGLContext* context = QOpenGLContext::currentContext();
  seen.current = context != nullptr;
  if (context != nullptr) {
    seen.owned_by_worker = context->thread() == QThread::currentThread();
    const GLubyte* version = context->functions()->glGetString(GL_VERSION);
    // A null version string is recorded as empty.
    seen.version = version ? reinterpret_cast<const char*>(version) : "";
  }
  return seen;
}

TEST(OpenGLContextManager, WorkerBorrowsTheContext) {
  SKIP_WITHOUT_OPENGL();
  OpenGLContextManager manager;
  // The constructor leaves the context current on the main thread, which the hand-over must then
  // clear.
  EXPECT_NE(QOpenGLContext::currentContext(), nullptr);

  BorrowedContext seen;
  FunctionThread worker([&]() { seen = BorrowContext(&manager); });
  RunThreadWithEventLoop(&worker);

  EXPECT_TRUE(seen.current);
  EXPECT_TRUE(seen.owned_by_worker);
  EXPECT_FALSE(seen.version.empty());
  // The main thread has given the context away.
  EXPECT_EQ(QOpenGLContext::currentContext(), nullptr);
}

TEST(OpenGLContextManager, RequestBeforeTheEventLoopRunsCompletes) {
  SKIP_WITHOUT_OPENGL();
  OpenGLContextManager manager;

  std::atomic<bool> asking(false);
  BorrowedContext seen;
  // A plain std::thread rather than RunThreadWithEventLoop, so the request is posted before exec
  // starts; the worker ends the loop itself once it holds the context.
  std::thread worker([&]() {
    asking = true;
    seen = BorrowContext(&manager);
    QMetaObject::invokeMethod(
        TestApplication(), []() { QCoreApplication::exit(0); },
        Qt::QueuedConnection);
  });
  // `asking` is set just before MakeCurrent, so spinning on it guarantees the worker has started
  // its request.
  while (!asking) {
    std::this_thread::yield();
  }
  // Let the request wait in the queue before the loop starts.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  QCoreApplication::exec();
  worker.join();

  EXPECT_TRUE(seen.current);
  EXPECT_TRUE(seen.owned_by_worker);
}

TEST(RunThreadWithEventLoop, ReturnsForAThreadThatFinishesAtOnce) {
  // Needs only an application object, not OpenGL, so it also runs without a display.
  TestApplication();
  std::atomic<int> num_runs(0);
  FunctionThread thread([&]() { ++num_runs; });
  RunThreadWithEventLoop(&thread);
  EXPECT_TRUE(thread.IsFinished());
  // And again: each call ends its own loop.
  RunThreadWithEventLoop(&thread);
  EXPECT_EQ(num_runs, 2);
}

TEST(PrintGLError, NamesPendingErrorsWithoutLineEnds) {
  SKIP_WITHOUT_OPENGL();
  OpenGLContextManager manager;  // current on this thread

  testing::internal::CaptureStderr();
  PrintGLError("shader.cc", 12);
  // Right after creation nothing is pending, so nothing is written.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

  // Per the expected output below, glEnable with this value leaves GL_INVALID_ENUM pending.
  QOpenGLContext::currentContext()->functions()->glEnable(0xFFFF);
  testing::internal::CaptureStderr();
  PrintGLError("shader.cc", 12);
  // The expected text ends without a newline.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "OpenGL error [shader.cc, line 12]: GL_INVALID_ENUM");
}

TEST(OpenGLContextManagerDeathTest, NeedsAnApplicationObject) {
  // gtest runs death-test suites before the others, and this test comes first in its suite, so no
  // application object exists yet and both calls fail their null check.
  EXPECT_DEATH(OpenGLContextManager manager,
               "'QCoreApplication::instance\\(\\)' Must be non NULL");
  FunctionThread thread([]() {});
  EXPECT_DEATH(RunThreadWithEventLoop(&thread),
               "'QCoreApplication::instance\\(\\)' Must be non NULL");
}

TEST(OpenGLContextManagerDeathTest, MakeCurrentOnTheMainThread) {
  SKIP_WITHOUT_OPENGL();
  // It would wait for the event loop that it blocks.
  EXPECT_DEATH(
      {
        OpenGLContextManager manager;
        manager.MakeCurrent();
      },
      "MakeCurrent must be called from a worker thread");
}

TEST(OpenGLContextManagerDeathTest, MustBeBuiltOnTheApplicationThread) {
  // Everything happens in the death test's child: the application is made on its main thread, then
  // a second thread builds a manager and fails the thread check.
  EXPECT_DEATH(
      {
        TestApplication();
        std::thread other([]() { OpenGLContextManager manager; });
        other.join();
      },
      "QCoreApplication::instance\\(\\)->thread\\(\\) == "
      "QThread::currentThread\\(\\)");
}

}  // namespace
}  // namespace zephal
