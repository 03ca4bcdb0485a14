#pragma once
// The launcher's window on a script's own display, as the X server knows it.

namespace zg::uiscript {

// The shown window that names its process (SDL sets _NET_WM_PID on the windows it makes),
// below the root or inside a window manager's frame; 0 when none is shown. `display` is an
// open X connection (a Display*), the result an X window id.
unsigned long launcherWindowOn(void* display);

} // namespace zg::uiscript
