/*
 * Searches the window tree from the root, topmost windows first, for a viewable window that
 * carries the process id property, going down into those without it.
 */
#include "tests/ui-scripts/launcher_window.h"

#include <X11/Xlib.h>

namespace zg::uiscript {
namespace {

bool hasProperty(Display* d, Window w, Atom property) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, left = 0;
    unsigned char* data = nullptr;
    // A missing property still returns Success, with type 0, so both are checked.
    const bool found = XGetWindowProperty(d, w, property, 0, 1, False, AnyPropertyType, &type, &format, &count, &left,
                                          &data) == Success &&
                       type != 0;
    if (data) XFree(data);
    return found;
}

Window launcherWindowUnder(Display* d, Window under, Atom pid) {
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(d, under, &root, &parent, &children, &count)) return 0;
    Window found = 0;
    // XQueryTree lists children from bottom to top; counting down finds the front window first.
    // Hidden children are skipped together with everything inside them.
    for (unsigned i = count; i-- > 0 && !found;) {
        XWindowAttributes a{};
        if (!XGetWindowAttributes(d, children[i], &a) || a.map_state != IsViewable) continue;
        found = hasProperty(d, children[i], pid) ? children[i] : launcherWindowUnder(d, children[i], pid);
    }
    if (children) XFree(children);
    return found;
}

} // namespace

unsigned long launcherWindowOn(void* display) {
    Display* d = static_cast<Display*>(display);
    return launcherWindowUnder(d, DefaultRootWindow(d), XInternAtom(d, "_NET_WM_PID", False));
}

} // namespace zg::uiscript
