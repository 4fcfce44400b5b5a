#ifndef ZEPHAL_GUI_DRIVE_DRIVE_WINDOW_CLOSE_H_
#define ZEPHAL_GUI_DRIVE_DRIVE_WINDOW_CLOSE_H_

// The desktop drive's close of the window (gui/drive/lumeth_drive_main.cc)
// as a window manager hands over a click on its close button: a
// WM_DELETE_WINDOW message through the X display, sent from a connection
// and a thread of the drive's own, so that it is sent whether or not the
// window's thread answers, and taken by the window as any user's close.
// The same thread sees the window leave the screen (unmapped or
// destroyed), so the time from the close to the window gone is the
// display's, not a function's on the window's thread.

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

namespace zephal {

class DriveWindowClose {
 public:
  // Watches the top-level X window `window` on the display that $DISPLAY
  // names, from now on; sends the close once `due` (asked every 20 ms on
  // the drive's thread, so it reads what another thread may write only
  // through atomics) is true or Send was called.
  DriveWindowClose(uint64_t window, std::function<bool()> due);
  ~DriveWindowClose();
  DriveWindowClose(const DriveWindowClose&) = delete;
  DriveWindowClose& operator=(const DriveWindowClose&) = delete;

  // Why the display could not be reached; empty when it was.
  const std::string& error() const { return error_; }

  // Sends the close at once.
  void Send() { asked_ = true; }

  // Steady-clock nanoseconds (DriveWatch::NowNs) of the close sent and of
  // the window gone from the screen; 0 while not yet.
  int64_t SentNs() const { return sentNs_; }
  int64_t GoneNs() const { return goneNs_; }

 private:
  void Run();

  uint64_t window_;
  std::function<bool()> due_;
  std::string error_;
  std::atomic<bool> asked_{false};
  std::atomic<bool> stopping_{false};
  std::atomic<int64_t> sentNs_{0};
  std::atomic<int64_t> goneNs_{0};
  // The drive's own connection to the display (an Xlib Display).
  void* display_ = nullptr;
  std::thread thread_;
};

}  // namespace zephal

#endif  // ZEPHAL_GUI_DRIVE_DRIVE_WINDOW_CLOSE_H_
