#include "ui/sdl/display_connection.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <dlfcn.h>

#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xlib.h>
#endif

namespace zui::sdl {
namespace {

#if defined(SDL_VIDEO_DRIVER_X11)
class X11Connection final : public DisplayHooks {
public:
    explicit X11Connection(Display* display) : display_(display) {}
    int fd() override { return XConnectionNumber(display_); }
    // Flushes, then reads whatever already arrived: Xlib may hold events taken off the socket
    // by an earlier round trip (a buffer swap, a property read), which poll() can't see.
    bool beforeBlock() override { return XEventsQueued(display_, QueuedAfterFlush) == 0; }
    void afterBlock() override {}

private:
    Display* display_;
};
#endif

#if defined(SDL_VIDEO_DRIVER_WAYLAND)
// SDL loads libwayland-client itself; its functions are looked up in the copy already loaded
// rather than linking a second reference to it.
class WaylandConnection final : public DisplayHooks {
public:
    using DisplayFn = int (*)(void*);

    static std::unique_ptr<WaylandConnection> open(void* display) {
        void* lib = ::dlopen("libwayland-client.so.0", RTLD_NOW | RTLD_NOLOAD);
        if (!lib) return nullptr;
        auto out = std::unique_ptr<WaylandConnection>(new WaylandConnection);
        out->display_ = display;
        out->getFd_ = reinterpret_cast<DisplayFn>(::dlsym(lib, "wl_display_get_fd"));
        out->prepareRead_ = reinterpret_cast<DisplayFn>(::dlsym(lib, "wl_display_prepare_read"));
        out->cancelRead_ = reinterpret_cast<void (*)(void*)>(::dlsym(lib, "wl_display_cancel_read"));
        out->flush_ = reinterpret_cast<DisplayFn>(::dlsym(lib, "wl_display_flush"));
        ::dlclose(lib); // NOLOAD took a reference; SDL keeps the library loaded
        if (!out->getFd_ || !out->prepareRead_ || !out->cancelRead_ || !out->flush_) return nullptr;
        return out;
    }

    int fd() override { return getFd_(display_); }
    // Wayland's reading protocol: announce the read first, so events queued meanwhile are
    // reported (prepare fails) instead of sitting unseen while this thread sleeps.
    bool beforeBlock() override {
        if (prepareRead_(display_) != 0) return false;
        prepared_ = true;
        flush_(display_);
        return true;
    }
    // The read itself is left to SDL's next pump, which prepares its own.
    void afterBlock() override {
        if (prepared_) cancelRead_(display_);
        prepared_ = false;
    }

private:
    WaylandConnection() = default;
    void* display_ = nullptr;
    DisplayFn getFd_ = nullptr;
    DisplayFn prepareRead_ = nullptr;
    void (*cancelRead_)(void*) = nullptr;
    DisplayFn flush_ = nullptr;
    bool prepared_ = false;
};
#endif

} // namespace

std::unique_ptr<DisplayHooks> displayConnection(SDL_Window* window) {
    SDL_SysWMinfo wm;
    SDL_VERSION(&wm.version);
    if (!SDL_GetWindowWMInfo(window, &wm)) return nullptr;
#if defined(SDL_VIDEO_DRIVER_X11)
    if (wm.subsystem == SDL_SYSWM_X11 && wm.info.x11.display) return std::make_unique<X11Connection>(wm.info.x11.display);
#endif
#if defined(SDL_VIDEO_DRIVER_WAYLAND)
    if (wm.subsystem == SDL_SYSWM_WAYLAND && wm.info.wl.display) return WaylandConnection::open(wm.info.wl.display);
#endif
    return nullptr;
}

} // namespace zui::sdl
