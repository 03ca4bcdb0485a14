#pragma once
// Whether the right Alt key is AltGr on the keyboard's layout: on a German or a French layout
// it chooses a key's third character ("@" on Q), on a US one it is a plain Alt whose chords
// type nothing. Kept apart because the X11 headers define macros (None, Bool) that collide
// with ordinary names.
struct SDL_Window;

namespace zui::sdl {

// On X11 the symbol the layout puts on the right Alt key, in the keyboard's group now,
// decides (asked of the server each time: a player may switch layouts while typing). Where
// the window system can't be asked, the key is taken to be AltGr.
bool rightAltIsAltGr(SDL_Window* window);

} // namespace zui::sdl
