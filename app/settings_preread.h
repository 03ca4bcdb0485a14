#pragma once
// The few stored settings start-up needs before the application model exists.
#include <optional>
#include <string>

namespace zg::app {

struct WindowSettings {
    bool startFullscreen = false;
    float uiScale = 1.0f;
    bool fitToDisplay = true;
};

// `stored` is the text under "launcher.settings", if any; wrong types keep the defaults.
WindowSettings readWindowSettings(const std::optional<std::string>& stored);
std::string readLibraryDir(const std::optional<std::string>& stored);

} // namespace zg::app
