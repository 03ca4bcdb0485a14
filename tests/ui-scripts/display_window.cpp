#include "tests/ui-scripts/display_window.h"

#include "tests/ui-scripts/launcher_window.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <functional>
#include <thread>

namespace zg::uiscript {
namespace {

using Clock = std::chrono::steady_clock;

// Longer than any window manager takes on a loaded machine: only a display that never does
// what was asked waits this long.
constexpr auto kDeadline = std::chrono::seconds(30);

Display* x(void* p) { return static_cast<Display*>(p); }

bool viewable(Display* d, Window w) {
    XWindowAttributes a{};
    return XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable;
}

bool waitFor(Display* d, const std::function<bool()>& done) {
    const auto end = Clock::now() + kDeadline;
    while (true) {
        XSync(d, False);
        if (done()) return true;
        if (Clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Asks the window manager to bring the window to the front and give it the keyboard, as a
// task bar does (source 2: a pager); where there is none, the window takes the keyboard as
// a click would.
void activate(Display* d, Window w) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = 2;
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    XMapRaised(d, w);
    if (waitFor(d, [&] { return viewable(d, w); })) XSetInputFocus(d, w, RevertToPointerRoot, CurrentTime);
    XSync(d, False);
}

// The window manager destroys its frames when it pleases: a window met in a walk of the tree
// may be gone by the next request about it. Xlib's own handler ends the program at such an
// error; here the request just fails, and the walk passes the window by.
int passWindowsGoneBy(Display*, XErrorEvent*) { return 0; }

bool focused(Display* d, Window w) {
    Window at = 0;
    int revert = 0;
    XGetInputFocus(d, &at, &revert);
    return at == w;
}

} // namespace

DisplayWindow::~DisplayWindow() { close(); }

void DisplayWindow::close() {
    if (display_ && cover_) XDestroyWindow(x(display_), cover_);
    if (display_) XCloseDisplay(x(display_));
    display_ = nullptr;
    cover_ = iconified_ = 0;
}

std::string DisplayWindow::open(const std::string& display) {
    Display* d = XOpenDisplay(display.c_str());
    if (!d) return "cannot open display " + display;
    XSetErrorHandler(passWindowsGoneBy);
    display_ = d;
    return {};
}

std::string DisplayWindow::act(const std::string& what) {
    Display* d = x(display_);
    if (!d) return "error the script has no display of its own (#! display)";
    if (what == "iconify") {
        const Window w = launcherWindowOn(d);
        if (!w) return "error no launcher window is shown on the display";
        if (!XIconifyWindow(d, w, DefaultScreen(d))) return "error the iconify request could not be sent";
        if (!waitFor(d, [&] { return !viewable(d, w); }))
            return "error the launcher's window is still shown (iconifying needs #! display WxH openbox)";
        iconified_ = w;
        return "ok iconified";
    }
    if (what == "restore") {
        const Window w = iconified_ ? iconified_ : launcherWindowOn(d);
        if (!w) return "error no launcher window to restore";
        activate(d, w);
        if (!viewable(d, w)) return "error the launcher's window is not shown again";
        iconified_ = 0;
        return "ok restored";
    }
    if (what == "cover") {
        if (cover_) return "error the launcher's window is covered already";
        const int screen = DefaultScreen(d);
        cover_ = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, static_cast<unsigned>(DisplayWidth(d, screen)),
                                     static_cast<unsigned>(DisplayHeight(d, screen)), 0, BlackPixel(d, screen),
                                     BlackPixel(d, screen));
        XStoreName(d, cover_, "Another window");
        activate(d, cover_);
        if (!waitFor(d, [&] { return viewable(d, cover_) && focused(d, cover_); }))
            return "error the covering window did not take the keyboard";
        return "ok covered";
    }
    if (what == "uncover") {
        if (!cover_) return "error the launcher's window is not covered";
        XDestroyWindow(d, cover_);
        cover_ = 0;
        const Window w = launcherWindowOn(d);
        if (!w) return "error no launcher window is shown on the display";
        activate(d, w);
        return "ok uncovered";
    }
    return "error unknown window action " + what + " (iconify, restore, cover, uncover)";
}

} // namespace zg::uiscript
