#pragma once
// The desktop's own scale setting, for window systems whose pixels are the window units
// (X11, Xwayland): there SDL reports a pixel ratio of 1 even on a 200 % desktop.
#include <optional>
#include <string>
#include <string_view>

struct SDL_Window;

namespace zui::sdl {

// What the desktop says about its scale; an empty text or a zero DPI means "not said".
struct DesktopScaleSources {
    std::string gdkScale;      // GDK_SCALE
    std::string gdkDpiScale;   // GDK_DPI_SCALE
    std::string qtScaleFactor; // QT_SCALE_FACTOR
    std::string xResources;    // the X resource string (RESOURCE_MANAGER)
    float displayDpi = 0;      // the display's own DPI, trusted least
};

// The first source that gives a scale, in the order of the record; rounded to 0.25 and
// held between 1 and 4. 1 when no source says anything.
float desktopContentScale(const DesktopScaleSources& sources);

// "Xft.dpi" of an X resource string, when present and positive.
std::optional<float> xftDpi(std::string_view resources);

// Whether to ask SDL for native Wayland first: a Wayland display is there and the user
// has not chosen a video driver.
bool preferWayland(const char* waylandDisplay, const char* videoDriver);

// The sources as this process and the window's display see them.
DesktopScaleSources readDesktopScaleSources(SDL_Window* window);

} // namespace zui::sdl
