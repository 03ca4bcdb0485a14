#include "ui/app.h"

#include "core/log.h"
#include "core/main_queue.h"
#include "core/thread_pool.h"
#include "core/trace.h"
#include "ui/ui.h"

#include <stb_image_write.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <ctime>

namespace zui {

App::App() = default;

App::~App() { shutdown(); }

float App::clampZoom(float z) {
    if (!std::isfinite(z)) return 1.0f;
    return std::clamp(z, kMinZoom, kMaxZoom);
}

float App::uiScale(int width, int height, float displayScale, bool autoScaleOn, float z) {
    float s = displayScale;
    if (autoScaleOn) s = std::max(displayScale, std::min(float(height) / 1000.0f, float(width) / 1600.0f));
    return s * z;
}

zg::Result<void> App::init(std::unique_ptr<Window> newWindow, const AppConfig& config) {
    // A second init replaces everything built by the first.
    shutdown();
    window = std::move(newWindow);
    if (!window) return zg::fail(zg::Error::Kind::Internal, "no_window", "no window");
    // A stored zoom gets the same bounds as one set from the settings.
    zoom = clampZoom(config.zoom);
    autoScale = config.autoScale;
    const WindowInfo info = window->info();
    auto started = renderer.init(info.osWindow, info.osDisplay, info.width, info.height, config.vsync,
                                 config.lowPowerGpu, info.osHandleType, info.glSurface);
    if (!started) return zg::fail(started.error());
    zg::traceMark("renderer_ready");
    auto loaded = fonts.init(renderer, config.resourceDir / "zenvarui" / "fonts");
    if (!loaded) return zg::fail(loaded.error());
    zg::traceMark("fonts_ready");
    ImageFetcher fetcher = config.fetcher;
    if (!fetcher) {
        fetcher = [](const std::string&) -> zg::Result<std::vector<std::uint8_t>> {
            return zg::fail(zg::Error::Kind::Unsupported, "no_fetch", "remote images disabled");
        };
    }
    images = std::make_unique<ImageCache>(renderer, std::move(fetcher), config.cacheDir, config.imageBudgetBytes, 2048);
    images->setResourceDir(config.resourceDir);
    ui = std::make_unique<Ui>(renderer, fonts, *images, *window);
    images->setOnLoaded([this] {
        if (ui) ui->redrawRequested = true;
    });
    Window* target = window.get();
    zg::mainQueue().setWakeCallback([target] { target->wake(); });
    updateViewport();
    return {};
}

void App::updateViewport() {
    if (!window || !ui) return;
    const WindowInfo info = window->info();
    renderer.resize(info.width, info.height);
    ui->setViewport(info.width, info.height, uiScale(info.width, info.height, info.scale, autoScale, zoom));
    ui->rebuildRequested = true;
}

// The interface size set by the user (zoom, automatic scaling) keeps the focused control in
// view; so does a resized window or a new desktop scale in keyboard and pad use, where with
// the pointer the scroll positions stay as they are (Ui::setViewport).
void App::setZoom(float z) {
    zoom = clampZoom(z);
    if (ui) ui->revealFocusAfterLayout();
    updateViewport();
}

void App::setAutoScale(bool on) {
    autoScale = on;
    if (ui) ui->revealFocusAfterLayout();
    updateViewport();
}

double App::nowMs() { return zg::traceMs(); }

void App::handleEvent(const InputEvent& event, const EventFilter& filter) {
    ++eventCount;
    if (filter && filter(event)) return;
    switch (event.type) {
    case EventType::Quit: running = false; break;
    case EventType::Resized:
    case EventType::ScaleChanged: updateViewport(); break;
    case EventType::DidEnterForeground:
        if (ui) ui->redrawRequested = true;
        break;
    case EventType::Wake:
        ++wakeCount;
        if (ui) ui->redrawRequested = true;
        break;
    default:
        if (ui) ui->handle(event, zg::traceMs());
        break;
    }
}

bool App::uiBusy() const {
    return ui && (ui->rebuildRequested || ui->layoutDirty || ui->redrawRequested || ui->animating);
}

bool App::frame(double t0) {
    if (!ui) return false;
    const std::uint64_t generation = fonts.atlasGeneration();
    const bool drawn = ui->frame(t0);
    // Quads recorded before a mid-frame atlas reset sample wiped glyphs: draw once more.
    // Only once in a row, so text that cannot fit the atlas does not redraw forever.
    const bool reset = fonts.atlasGeneration() != generation;
    if (reset && !atlasResetLastFrame_) ui->redrawRequested = true;
    atlasResetLastFrame_ = reset;
    return drawn;
}

// Where presenting does not wait for the display (a virtual display, a driver that ignores
// the swap interval), an animation would be drawn as fast as the processor allows: a frame
// that only moves one on waits for the display's next refresh instead. Input, a posted task
// or a request for a new frame still ends the wait at once.
int App::animationWaitMs(double now) const {
    if (!ui->animating || ui->rebuildRequested || ui->layoutDirty || ui->redrawRequested) return 0;
    if (lastFrameAtMs_ < 0) return 0;
    // Rounded up: a wait cut short by a fraction would draw a little faster than the display.
    const double wait = lastFrameAtMs_ + refreshIntervalMs_ - now;
    return wait > 0 ? static_cast<int>(std::ceil(wait)) : 0;
}

int App::run(const EventFilter& filter) {
    if (!window || !ui) return 0;
    running = true;
    window->show();
    const int refreshHz = window->info().refreshHz;
    refreshIntervalMs_ = 1000.0 / (refreshHz > 0 ? refreshHz : 60);
    InputEvent event;
    while (running) {
        const double now = zg::traceMs();
        if (!uiBusy() && zg::mainQueue().empty()) {
            const int delay = ui->nextTimerDelay(now);
            if (delay != 0 && window->waitEvent(event, delay)) handleEvent(event, filter);
        } else if (const int wait = animationWaitMs(now); wait > 0 && zg::mainQueue().empty()) {
            // An event that asks for nothing (another window's, on a shared display) leaves
            // the rest of the wait to run.
            if (window->waitEvent(event, wait)) handleEvent(event, filter);
            else continue;
            if (animationWaitMs(zg::traceMs()) > 0 && zg::mainQueue().empty()) continue;
        }
        while (running && window->pollEvent(event)) handleEvent(event, filter);
        zg::mainQueue().drain();
        const double t0 = zg::traceMs();
        if (frame(t0)) {
            const double dt = zg::traceMs() - t0;
            lastFrameAtMs_ = t0;
            ++frameCount;
            lastFrameMs = dt;
            avgFrameMs = frameCount == 1 ? dt : 0.95 * avgFrameMs + 0.05 * dt;
            worstFrameMs = std::max(worstFrameMs, dt);
            if (firstFrameMs < 0) {
                firstFrameMs = t0 + dt;
                zg::traceMark("first_frame");
            }
        }
    }
    return 0;
}

bool App::step() {
    if (!window || !ui) return false;
    InputEvent event;
    while (window->pollEvent(event)) handleEvent(event, {});
    zg::mainQueue().drain();
    return frame(zg::traceMs());
}

void App::pump(std::int32_t iterations) {
    if (!window || !ui) return;
    int idle = 0;
    for (std::int32_t i = 0; i < iterations; ++i) {
        const double t0 = zg::traceMs();
        step();
        zg::ThreadPool* cpu = zg::cpuPool();
        const bool isIdle = !uiBusy() && zg::mainQueue().empty() && (!cpu || cpu->pending() == 0);
        if (isIdle) {
            if (++idle == 3) return;
        } else {
            idle = 0;
        }
        const double elapsed = zg::traceMs() - t0;
        if (elapsed < 8.0) {
            const long long us = static_cast<long long>((8.0 - elapsed) * 1000.0);
            timespec rest{static_cast<time_t>(us / 1000000), static_cast<long>((us % 1000000) * 1000)};
            while (nanosleep(&rest, &rest) != 0 && errno == EINTR) {
            }
        }
    }
}

zg::Result<void> App::screenshot(const std::filesystem::path& path) {
    int w = 0, h = 0;
    auto pixels = renderer.capture(w, h);
    if (!pixels) return zg::fail(pixels.error());
    std::error_code ec;
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
    if (!stbi_write_png(path.c_str(), w, h, 4, pixels->data(), w * 4))
        return zg::fail(zg::Error::Kind::Io, "png_write", "could not write " + path.string());
    return {};
}

void App::shutdown() {
    if (!window) return;
    // Waits for wake-ups in flight on other threads, so none reaches a destroyed window.
    zg::mainQueue().setWakeCallback({});
    ui.reset();
    images.reset();
    fonts.shutdown();
    renderer.shutdown();
    window.reset();
}

} // namespace zui
