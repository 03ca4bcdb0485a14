#pragma once
// The window-system handles behind an SDL window, kept apart because the X11 headers
// define macros (None, Bool) that collide with ordinary names.
struct SDL_Window;

namespace zui::sdl {

void windowHandles(SDL_Window* window, void*& osWindow, void*& osDisplay);

} // namespace zui::sdl
