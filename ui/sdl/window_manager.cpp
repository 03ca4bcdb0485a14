/*
 * Asks the X server whether a window manager is running, and positions and sizes a window directly
 * when told to. Both public functions go through x11Window first, which yields a display and
 * window id only when SDL drives the window through X11. Without them the query answers true and
 * the placement does nothing.
 */
#include "ui/sdl/window_manager.h"

#include <SDL.h>
#include <SDL_syswm.h>

#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#endif

#include <optional>

namespace zui::sdl {
namespace {

#if defined(SDL_VIDEO_DRIVER_X11)
struct X11Window {
    Display* display = nullptr;
    Window window = 0;
};

std::optional<X11Window> x11Window(SDL_Window* window) {
    SDL_SysWMinfo wm;
    // SDL reads the version out of wm to know which struct layout the caller was built with, so it
    // must be set before the call.
    SDL_VERSION(&wm.version);
    if (!SDL_GetWindowWMInfo(window, &wm) || wm.subsystem != SDL_SYSWM_X11 || !wm.info.x11.display)
        return std::nullopt;
    return X11Window{wm.info.x11.display, wm.info.x11.window};
}

// A check window left behind by a manager that has ended no longer exists: reading it is
// an error, which must not end the program.
int ignoreError(Display*, XErrorEvent*) { return 0; }

std::optional<Window> windowProperty(Display* display, Window owner, Atom name) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, left = 0;
    unsigned char* data = nullptr;
    std::optional<Window> out;
    // For format 32 Xlib hands back longs whatever their size on this machine, so the one item can
    // be read as a Window.
    if (XGetWindowProperty(display, owner, name, 0, 1, False, XA_WINDOW, &type, &format, &count, &left, &data) ==
            Success &&
        type == XA_WINDOW && format == 32 && count == 1 && data)
        out = *reinterpret_cast<Window*>(data);
    if (data) XFree(data);
    return out;
}
#endif

} // namespace

bool hasWindowManager(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11)
    const std::optional<X11Window> x = x11Window(window);
    if (!x) return true;
    const Atom check = XInternAtom(x->display, "_NET_SUPPORTING_WM_CHECK", True);
    // The atom is looked up without creating it: zero means no client has ever named it, so no
    // manager can have set the property.
    if (check == 0) return false;
    // The error handler is process-wide and errors arrive late. This sync delivers those of
    // earlier requests to the previous handler; the one before the restore collects those of the
    // two reads.
    XSync(x->display, False);
    auto* previous = XSetErrorHandler(ignoreError);
    bool managed = false;
    if (const std::optional<Window> child = windowProperty(x->display, DefaultRootWindow(x->display), check)) {
        const std::optional<Window> self = windowProperty(x->display, *child, check);
        managed = self && *self == *child;
    }
    XSync(x->display, False);
    XSetErrorHandler(previous);
    return managed;
#else
    (void)window;
    return true;
#endif
}

void placeUnmanagedWindow(SDL_Window* window, int x, int y, int width, int height) {
#if defined(SDL_VIDEO_DRIVER_X11)
    const std::optional<X11Window> w = x11Window(window);
    // X refuses a zero size, and a negative one would turn into a huge unsigned number in the
    // casts below.
    if (!w || width <= 0 || height <= 0) return;
    XMoveResizeWindow(w->display, w->window, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XSync(w->display, False);
#else
    (void)window, (void)x, (void)y, (void)width, (void)height;
#endif
}

} // namespace zui::sdl
