#pragma once
// zui::App: owns the window, renderer, fonts, image cache and UI context; runs the
// event-driven loop that sleeps until input, a posted task or a UI timer wakes it.
#include "core/error.h"
#include "ui/fonts.h"
#include "ui/image_cache.h"
#include "ui/input_event.h"
#include "ui/renderer.h"
#include "ui/window.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>

namespace zui {

class Ui;

struct AppConfig {
    std::filesystem::path resourceDir; // fonts in zenvarui/fonts; "res:" images below it
    std::filesystem::path cacheDir;    // image disk cache
    ImageFetcher fetcher;              // may be empty: URL images then fail
    bool vsync = true;
    bool lowPowerGpu = true;
    float zoom = 1.0f;
    bool autoScale = true;
    std::uint64_t imageBudgetBytes = 201326592;
};

// True when the filter consumed the event.
using EventFilter = std::function<bool(const InputEvent&)>;

class App {
public:
    App();
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    zg::Result<void> init(std::unique_ptr<Window> window, const AppConfig& config);
    int run(const EventFilter& filter = {});
    void pump(std::int32_t iterations);
    // Handles the input and the posted work waiting now, then draws a frame if anything
    // changed; never waits. True when it drew.
    bool step();
    void handleEvent(const InputEvent& event, const EventFilter& filter);
    void updateViewport();
    void setZoom(float zoom);
    void setAutoScale(bool on);
    // Writes the next presented frame as an 8-bit RGBA PNG.
    zg::Result<void> screenshot(const std::filesystem::path& path);
    static double nowMs();
    void shutdown();

    std::unique_ptr<Window> window;
    Renderer renderer;
    Fonts fonts;
    std::unique_ptr<ImageCache> images;
    std::unique_ptr<Ui> ui;

    bool running = false;
    float zoom = 1.0f;
    bool autoScale = true;
    std::uint64_t frameCount = 0;
    std::uint64_t eventCount = 0;
    std::uint64_t wakeCount = 0;
    double lastFrameMs = 0;
    double avgFrameMs = 0;
    double worstFrameMs = 0;
    double firstFrameMs = -1;

    static constexpr float kMinZoom = 0.75f;
    static constexpr float kMaxZoom = 2.0f;
    // UI scale for a drawable size, display scale and zoom.
    static float uiScale(int width, int height, float displayScale, bool autoScale, float zoom);
    static float clampZoom(float zoom);

    // A rebuild, layout, redraw or animation is still to come.
    bool uiBusy() const;

private:
    // One UI frame; true when it drew.
    bool frame(double t0);
    // How long the loop may wait before a frame that only moves an animation on.
    int animationWaitMs(double now) const;
    bool atlasResetLastFrame_ = false;
    double lastFrameAtMs_ = -1;
    double refreshIntervalMs_ = 1000.0 / 60;
};

} // namespace zui
