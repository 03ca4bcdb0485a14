#pragma once
// Refusing to run on a video driver that shows nothing. SDL falls back to such drivers
// quietly when no display can be opened, which would leave a launcher running where
// nobody can see or close it.
#include <string>
#include <string_view>

namespace zui::sdl {

// "offscreen" and "dummy" draw into memory only; "evdev" has no output at all.
bool isInvisibleVideoDriver(std::string_view driver);

// Empty when a window may open on `driver`; otherwise the sentence to report. An
// invisible driver is accepted only when off-screen use is allowed (screenshots,
// benchmarks) and the user asked for that very driver through SDL_VIDEODRIVER.
std::string displayRefusal(std::string_view driver, const char* requestedDriver, bool offscreenAllowed);

} // namespace zui::sdl
