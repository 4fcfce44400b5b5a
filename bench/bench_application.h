#ifndef ZEPHAL_BENCH_BENCH_APPLICATION_H_
#define ZEPHAL_BENCH_BENCH_APPLICATION_H_

// What the benches of the 3D views share: the one application of their
// widgets, skipping a bench without a display, and a clock in
// milliseconds.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCoreApplication>
#include <chrono>
#include <cstdlib>

namespace zephal {

using BenchClock = std::chrono::steady_clock;

inline double MsSince(BenchClock::time_point start) {
  return std::chrono::duration<double, std::milli>(BenchClock::now() - start)
      .count();
}

// The application of the benches' widgets, on the X display; made by the
// first bench that needs it, since a process has one. Null without a
// display.
inline QApplication* Application() {
  static int argc = 1;
  static char name[] = "zephal_bench";
  static char* argv[] = {name, nullptr};
  if (auto* made = qobject_cast<QApplication*>(QCoreApplication::instance())) {
    return made;
  }
  if (std::getenv("DISPLAY") == nullptr) return nullptr;
  setenv("QT_QPA_PLATFORM", "xcb", 0);
  return new QApplication(argc, argv);
}

// The application, or null with `state` skipped for want of a display.
inline QApplication* ApplicationOrSkip(benchmark::State& state) {
  QApplication* application = Application();
  if (application == nullptr) {
    state.SkipWithError("no X display: run under xvfb-run");
  }
  return application;
}

}  // namespace zephal

#endif  // ZEPHAL_BENCH_BENCH_APPLICATION_H_
