/*
 * Hands out the native window and display behind an SDL window as untyped pointers, both null when
 * SDL cannot tell or the window system is neither X11 nor Wayland.
 */
#include "ui/sdl/wm_handles.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <cstdint>

namespace zui::sdl {

void windowHandles(SDL_Window* window, void*& osWindow, void*& osDisplay) {
    osWindow = nullptr;
    osDisplay = nullptr;
    SDL_SysWMinfo wm;
    SDL_VERSION(&wm.version);
    if (!SDL_GetWindowWMInfo(window, &wm)) return;
#if defined(SDL_VIDEO_DRIVER_X11)
    if (wm.subsystem == SDL_SYSWM_X11) {
        // An X11 window is an integer id, not an address: the receiver must cast it back and never
        // dereference it.
        osWindow = reinterpret_cast<void*>(static_cast<std::uintptr_t>(wm.info.x11.window));
        osDisplay = wm.info.x11.display;
    }
#endif
#if defined(SDL_VIDEO_DRIVER_WAYLAND)
    if (wm.subsystem == SDL_SYSWM_WAYLAND) {
        osWindow = wm.info.wl.surface;
        osDisplay = wm.info.wl.display;
    }
#endif
}

} // namespace zui::sdl
