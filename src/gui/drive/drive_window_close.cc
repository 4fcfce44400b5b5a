#include "gui/drive/drive_window_close.h"

#include <X11/Xlib.h>
#include <poll.h>

#include <chrono>
#include <utility>

namespace zephal {
namespace {

constexpr int kLookEveryMs = 20;

// Nanoseconds on the steady clock, as DriveWatch::NowNs tells them (its
// header is Qt's, which Xlib's macros break).
int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

Display* DisplayOf(void* display) { return static_cast<Display*>(display); }

// A window manager's message that the user asked `window` to close.
void SendDeleteWindow(Display* display, Window window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] =
      static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &event);
  XFlush(display);
}

// Whether `event` tells that `window` left the screen.
bool IsGone(const XEvent& event, Window window) {
  return (event.type == UnmapNotify && event.xunmap.window == window) ||
         (event.type == DestroyNotify && event.xdestroywindow.window == window);
}

}  // namespace

DriveWindowClose::DriveWindowClose(uint64_t window, std::function<bool()> due)
    : window_(window), due_(std::move(due)) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    error_ = "cannot open the X display of $DISPLAY";
    return;
  }
  display_ = display;
  // Told from now on when the window is unmapped or destroyed.
  XSelectInput(display, static_cast<Window>(window_), StructureNotifyMask);
  XSync(display, False);
  thread_ = std::thread([this] { Run(); });
}

DriveWindowClose::~DriveWindowClose() {
  stopping_ = true;
  if (thread_.joinable()) thread_.join();
  if (display_ != nullptr) XCloseDisplay(DisplayOf(display_));
}

void DriveWindowClose::Run() {
  Display* display = DisplayOf(display_);
  const Window window = static_cast<Window>(window_);
  pollfd connection{ConnectionNumber(display), POLLIN, 0};
  while (!stopping_ && goneNs_ == 0) {
    if (sentNs_ == 0 && (asked_ || due_())) {
      // What the window did before the close is not its answer to it.
      while (XPending(display) > 0) {
        XEvent earlier;
        XNextEvent(display, &earlier);
      }
      sentNs_ = NowNs();
      SendDeleteWindow(display, window);
    }
    poll(&connection, 1, kLookEveryMs);
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (sentNs_ != 0 && IsGone(event, window)) {
        goneNs_ = NowNs();
        break;
      }
    }
  }
}

}  // namespace zephal
