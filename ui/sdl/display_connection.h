#pragma once
// The display server connection behind an SDL window, as the event wait sees it. Kept apart
// because the X11 headers define macros (None, Bool) that collide with ordinary names.
#include "ui/sdl/event_wait.h"

#include <memory>

struct SDL_Window;

namespace zui::sdl {

// Null when the window's driver has no connection this can watch (off-screen drivers have
// none at all; others keep SDL's own wait).
std::unique_ptr<DisplayHooks> displayConnection(SDL_Window* window);

} // namespace zui::sdl
