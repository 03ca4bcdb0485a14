#include "ui/sdl/right_alt.h"

#include <SDL.h>
#include <SDL_syswm.h>

#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <cstring>
#endif

namespace zui::sdl {

bool rightAltIsAltGr(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11)
    SDL_SysWMinfo wm;
    SDL_VERSION(&wm.version);
    if (!window || !SDL_GetWindowWMInfo(window, &wm) || wm.subsystem != SDL_SYSWM_X11 || !wm.info.x11.display)
        return true;
    Display* display = wm.info.x11.display;
    XkbDescPtr xkb = XkbGetMap(display, XkbKeySymsMask, XkbUseCoreKbd);
    if (!xkb) return true;
    // The key by its place on the keyboard ("RALT"), whatever the layout puts on it.
    KeyCode key = 0;
    if (XkbGetNames(display, XkbKeyNamesMask, xkb) == Success && xkb->names && xkb->names->keys)
        for (int k = xkb->min_key_code; k <= xkb->max_key_code && !key; ++k)
            if (std::strncmp(xkb->names->keys[k].name, "RALT", XkbKeyNameLength) == 0) key = static_cast<KeyCode>(k);
    bool altGr = true;
    XkbStateRec state{};
    if (key && XkbGetState(display, XkbUseCoreKbd, &state) == Success && XkbKeyNumGroups(xkb, key) > 0) {
        // A group beyond the key's own wraps round to one it has, as the server does by default.
        const int group = state.group % XkbKeyNumGroups(xkb, key);
        const KeySym sym = XkbKeySymEntry(xkb, key, 0, group);
        altGr = sym == XK_ISO_Level3_Shift || sym == XK_ISO_Level3_Latch || sym == XK_ISO_Level3_Lock ||
                sym == XK_Mode_switch || sym == XK_ISO_Level5_Shift;
    }
    XkbFreeKeyboard(xkb, 0, True);
    return altGr;
#else
    (void)window;
    return true;
#endif
}

} // namespace zui::sdl
