/*
 * Works out how much to enlarge the interface on this desktop. readDesktopScaleSources gathers the
 * raw hints from the environment, the X resources and SDL; desktopContentScale then picks from
 * those values alone, without asking the system again. Text that does not parse to a positive
 * number counts as absent, so the next source gets its turn.
 */
#include "ui/sdl/desktop_scale.h"

#include <SDL.h>
#include <SDL_syswm.h>
#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xlib.h>
#endif

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace zui::sdl {
namespace {

// Only the leading number counts: "1.5x" gives 1.5, as what follows it is ignored.
std::optional<float> positiveNumber(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    // from_chars skips no blanks itself, hence the loop above, and ignores the locale, so the
    // decimal mark is always a point.
    float value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
    if (ec != std::errc() || !std::isfinite(value) || value <= 0) return std::nullopt;
    return value;
}

// Quarter steps from 1 to 4: 1.3 becomes 5.2, rounds to 5 and gives 1.25, while 0.5 is raised to
// 1.
float roundedAndClamped(float scale) { return std::clamp(std::round(scale * 4.0f) / 4.0f, 1.0f, 4.0f); }

std::string envText(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

} // namespace

std::optional<float> xftDpi(std::string_view resources) {
    constexpr std::string_view key = "Xft.dpi:";
    std::size_t at = 0;
    while (at < resources.size()) {
        std::size_t end = resources.find('\n', at);
        if (end == std::string_view::npos) end = resources.size();
        const std::string_view line = resources.substr(at, end - at);
        // The first matching line decides, even if its value is unusable.
        if (line.starts_with(key)) return positiveNumber(line.substr(key.size()));
        at = end + 1;
    }
    return std::nullopt;
}

float desktopContentScale(const DesktopScaleSources& s) {
    const auto gdk = positiveNumber(s.gdkScale);
    const auto gdkDpi = positiveNumber(s.gdkDpiScale);
    // The two multiply, a missing one counting as 1: 2 and 0.5 give 1, and Qt's factor is not
    // consulted.
    if (gdk || gdkDpi) return roundedAndClamped(gdk.value_or(1.0f) * gdkDpi.value_or(1.0f));
    if (const auto qt = positiveNumber(s.qtScaleFactor)) return roundedAndClamped(*qt);
    if (const auto dpi = xftDpi(s.xResources)) return roundedAndClamped(*dpi / 96.0f);
    if (s.displayDpi > 0 && std::isfinite(s.displayDpi)) return roundedAndClamped(s.displayDpi / 96.0f);
    return 1.0f;
}

bool preferWayland(const char* waylandDisplay, const char* videoDriver) {
    return waylandDisplay && *waylandDisplay && !(videoDriver && *videoDriver);
}

DesktopScaleSources readDesktopScaleSources(SDL_Window* window) {
    DesktopScaleSources out;
    out.gdkScale = envText("GDK_SCALE");
    out.gdkDpiScale = envText("GDK_DPI_SCALE");
    out.qtScaleFactor = envText("QT_SCALE_FACTOR");
#if defined(SDL_VIDEO_DRIVER_X11)
    SDL_SysWMinfo wm;
    // SDL needs the version filled in before the call below.
    SDL_VERSION(&wm.version);
    if (window && SDL_GetWindowWMInfo(window, &wm) && wm.subsystem == SDL_SYSWM_X11 && wm.info.x11.display) {
        // The resource string the display connection read when it was opened.
        if (const char* text = XResourceManagerString(wm.info.x11.display)) out.xResources = text;
    }
#endif
    float ddpi = 0;
    // A failed lookup returns a negative index, which falls back to display 0.
    const int display = window ? SDL_GetWindowDisplayIndex(window) : 0;
    if (SDL_GetDisplayDPI(std::max(display, 0), &ddpi, nullptr, nullptr) == 0) out.displayDpi = ddpi;
    return out;
}

} // namespace zui::sdl
