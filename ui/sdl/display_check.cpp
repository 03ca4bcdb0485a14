/*
 * Decides from SDL's driver name whether a window could be seen, comparing names without regard to
 * case, and words the refusal when it could not.
 */
#include "ui/sdl/display_check.h"

#include <cctype>

namespace zui::sdl {

namespace {

bool sameWord(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

} // namespace

bool isInvisibleVideoDriver(std::string_view driver) {
    return sameWord(driver, "offscreen") || sameWord(driver, "dummy") || sameWord(driver, "evdev");
}

std::string displayRefusal(std::string_view driver, const char* requestedDriver, bool offscreenAllowed) {
    if (!isInvisibleVideoDriver(driver)) return {};
    // The request counts only when it names the driver in use: with "dummy" requested and
    // "offscreen" running, the refusal is still returned, as it is when nothing was requested.
    if (offscreenAllowed && requestedDriver && sameWord(driver, requestedDriver)) return {};
    return "No display to show the window on: start the launcher in a desktop session (DISPLAY or WAYLAND_DISPLAY "
           "must be set). Screenshots and benchmarks can run without one with SDL_VIDEODRIVER=offscreen.";
}

} // namespace zui::sdl
