// With the window open and nothing changing, the loop draws no frames and wakes up for
// nothing: frames and wake-ups are counted over 5 s after the first frames settled.
#include "core/main_queue.h"
#include "core/thread_pool.h"
#include "ui/app.h"
#include "ui/sdl/sdl_window.h"
#include "ui/ui.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace {

void BM_IdleLoop(benchmark::State& state) {
    if (!std::getenv("DISPLAY")) return state.SkipWithError("no display");
    zg::initThreadPools(1, 2);
    zui::sdl::WindowConfig wc;
    wc.title = "idle";
    auto window = zui::sdl::createWindow(wc);
    if (!window) return state.SkipWithError(window.error().message.c_str());
    zui::App app;
    zui::AppConfig config;
    config.resourceDir = std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "app" / "resources";
    auto ok = app.init(std::move(*window), config);
    if (!ok) return state.SkipWithError(ok.error().message.c_str());
    std::uint64_t frames = 0, wakes = 0, events = 0;
    for (auto _ : state) {
        std::uint64_t f0 = 0, w0 = 0, e0 = 0;
        std::thread poster([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            zg::mainQueue().post([&] {
                f0 = app.frameCount;
                w0 = app.wakeCount;
                e0 = app.eventCount;
            });
            std::this_thread::sleep_for(std::chrono::seconds(5));
            zg::mainQueue().post([&] {
                // The first post's own wake-up and redraw are not idle activity.
                frames = app.frameCount - f0 - 1;
                wakes = app.wakeCount - w0 - 1;
                events = app.eventCount - e0 - 1;
                app.running = false;
            });
        });
        app.run();
        poster.join();
    }
    state.counters["idle_frames_5s"] = double(frames);
    state.counters["idle_wakeups_5s"] = double(wakes);
    state.counters["idle_events_5s"] = double(events);
    app.shutdown();
    zg::shutdownThreadPools();
}

BENCHMARK(BM_IdleLoop)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
