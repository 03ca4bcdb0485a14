#pragma once
// What main hands the Shell: its hooks into the App, the window and the services, and the
// route texts of --route and of UI scripts turned into pages.
#include "features/shell/shell.h"

#include <filesystem>
#include <string>

namespace zui {
class App;
}
namespace zg::platform {
class SecureStore;
}

namespace zg::app {

struct ShellHookSources {
    zui::App* app = nullptr;
    std::filesystem::path dataDir;
    std::string apiBase;
    platform::SecureStore* secureStore = nullptr;
    std::function<std::vector<std::pair<std::string, std::string>>()> diagnostics;
};

// Every hook but the update overlay, which only an update flow gives.
features::Shell::Hooks makeShellHooks(const ShellHookSources& sources);

// The display mode the Shell asks for as the window's full-screen mode.
zui::FullscreenMode fullscreenModeFor(int displayMode);

// Opens the page a route text names (see parseRoute).
void navigateRoute(features::Shell& shell, const std::string& route);

} // namespace zg::app
