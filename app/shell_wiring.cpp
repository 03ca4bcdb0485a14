/*
 * Connects the Shell to the App, the window and the services through closures, and turns route
 * texts into navigation. The closures run later, when the Shell calls them, so they reach the
 * window and UI through the App pointer at that moment.
 */
#include "app/shell_wiring.h"

#include "app/route.h"
#include "app/screenshot_hotkey.h"
#include "app/version.h"
#include "features/developer/portal/developer_tab.h"
#include "platform/desktop/video_loader.h"
#include "ui/app.h"
#include "ui/ui.h"

namespace zg::app {

// Any number besides 1 and 2, 0 and negatives included, means a plain window.
zui::FullscreenMode fullscreenModeFor(int displayMode) {
    switch (displayMode) {
    case 1: return zui::FullscreenMode::Borderless;
    case 2: return zui::FullscreenMode::Exclusive;
    default: return zui::FullscreenMode::Windowed;
    }
}

features::Shell::Hooks makeShellHooks(const ShellHookSources& s) {
    // The closures capture this pointer by value and not `s`, which may be gone when they run; the
    // App itself must outlive the hooks.
    zui::App* app = s.app;
    features::Shell::Hooks hooks;
    hooks.setZoom = [app](float zoom) { app->setZoom(zoom); };
    hooks.setAutoScale = [app](bool on) { app->setAutoScale(on); };
    // Without a UI the scale reads as 1.0, so the caller gets a usable factor.
    hooks.uiScale = [app] { return app->ui ? app->ui->scale : 1.0f; };
    hooks.setPresentation = [app](int mode) {
        if (!app->window) return;
        app->window->setFullscreen(fullscreenModeFor(mode));
        // Laid out at once for the size the window now has, not at the next resize event.
        app->updateViewport();
    };
    hooks.diagnostics = s.diagnostics;
    hooks.saveScreenshot = [app, dataDir = s.dataDir] { saveScreenshotHotkey(*app, dataDir); };
    hooks.apiBase = s.apiBase;
    hooks.version = kVersion;
    hooks.secureStore = s.secureStore;
    hooks.developerDir = s.dataDir / "developer";
    hooks.makeDeveloperTab = [](zui::App& app, services::ApiClient& client, platform::SecureStore* store,
                                features::DeveloperPortalHooks portal) -> std::unique_ptr<features::DeveloperPortal> {
        // The tab takes the store by reference, so without one there is no tab and the caller gets
        // null.
        if (!store) return nullptr;
        return std::make_unique<features::developer::DeveloperTab>(app, client, *store, std::move(portal));
    };
    hooks.makeVideoPlayer = [] { return platform::desktop::loadVideoPlayer(); };
    return hooks;
}

void navigateRoute(features::Shell& shell, const std::string& route) {
    const Route target = parseRoute(route);
    shell.navigate(target.page, target.parameter);
}

} // namespace zg::app
