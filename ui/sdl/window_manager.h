#pragma once
// Whether a window manager looks after the window, and placing the window when none does.
// Without one (a television box that runs only the X server and this program) nothing acts
// on SDL's full-screen request: SDL reports the display's size while the window keeps its
// own, so the window is sized here instead. Kept apart because the X11 headers define
// macros (None, Bool) that collide with ordinary names.
struct SDL_Window;

namespace zui::sdl {

// False only on X11 when no manager announces itself on the root window (the EWMH check
// window that names itself); every other window system places windows on its own.
bool hasWindowManager(SDL_Window* window);

// Moves and resizes the X11 window and returns once the server has done it, so that the
// size SDL reports next is the size the window has. Does nothing on other window systems.
void placeUnmanagedWindow(SDL_Window* window, int x, int y, int width, int height);

} // namespace zui::sdl
