// With the window open and nothing changing, the loop draws no frames and the process sleeps:
// over 30 idle seconds (after the first frames settled) it counts the frames and wake-ups the
// loop saw, and what the OS saw of the whole process: context switches of every thread
// (voluntary and involuntary, from /proc/self/task/*/status), CPU time, threads and resident
// memory. Once with no gamepad and once with a virtual one attached and open.
#include "core/main_queue.h"
#include "core/thread_pool.h"
#include "ui/app.h"
#include "ui/sdl/sdl_window.h"
#include "ui/ui.h"

#include <SDL.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace {

constexpr int kIdleSeconds = 30;

struct ProcessCounters {
    std::uint64_t voluntary = 0;
    std::uint64_t involuntary = 0;
    std::uint64_t threads = 0;
    double cpuSeconds = 0;
    double residentMb = 0;
};

std::uint64_t statusField(const std::filesystem::path& status, const std::string& key) {
    std::ifstream in(status);
    std::string line;
    while (std::getline(in, line))
        if (line.starts_with(key)) return std::strtoull(line.c_str() + key.size(), nullptr, 10);
    return 0;
}

ProcessCounters readCounters() {
    ProcessCounters out;
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
        out.voluntary += statusField(task.path() / "status", "voluntary_ctxt_switches:");
        out.involuntary += statusField(task.path() / "status", "nonvoluntary_ctxt_switches:");
        ++out.threads;
    }
    timespec cpu{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
    out.cpuSeconds = double(cpu.tv_sec) + double(cpu.tv_nsec) / 1e9;
    out.residentMb = double(statusField("/proc/self/status", "VmRSS:")) / 1024.0;
    return out;
}

void idleLoop(benchmark::State& state, bool withGamepad) {
    if (!std::getenv("DISPLAY")) return state.SkipWithError("no display");
    zg::initThreadPools(8, 2); // the program's own pool sizes
    zui::sdl::WindowConfig wc;
    wc.title = "idle";
    auto window = zui::sdl::createWindow(wc);
    if (!window) return state.SkipWithError(window.error().message.c_str());
    SDL_Joystick* virtualPad = nullptr;
    if (withGamepad) {
        const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                                    SDL_CONTROLLER_BUTTON_MAX, 0);
        if (index < 0) return state.SkipWithError(SDL_GetError());
        virtualPad = SDL_JoystickOpen(index);
    }
    zui::App app;
    zui::AppConfig config;
    config.resourceDir = std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "app" / "resources";
    auto ok = app.init(std::move(*window), config);
    if (!ok) return state.SkipWithError(ok.error().message.c_str());
    std::uint64_t frames = 0, wakes = 0, events = 0;
    ProcessCounters before, after;
    for (auto _ : state) {
        std::uint64_t f0 = 0, w0 = 0, e0 = 0;
        std::thread poster([&] {
            std::this_thread::sleep_for(std::chrono::seconds(1));
            zg::mainQueue().post([&] {
                f0 = app.frameCount;
                w0 = app.wakeCount;
                e0 = app.eventCount;
            });
            // The OS counters are read here, not in a post: a post wakes the loop and redraws,
            // and the renderer's own threads would count that frame.
            std::this_thread::sleep_for(std::chrono::seconds(1));
            before = readCounters();
            std::this_thread::sleep_for(std::chrono::seconds(kIdleSeconds));
            after = readCounters();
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
    const double seconds = kIdleSeconds;
    state.counters["idle_frames"] = double(frames);
    state.counters["loop_wakeups"] = double(wakes);
    state.counters["loop_events"] = double(events);
    // The poster thread's own sleep is in these: one switch over the whole span.
    state.counters["os_wakeups_per_s"] = double(after.voluntary - before.voluntary) / seconds;
    state.counters["os_preempted_per_s"] = double(after.involuntary - before.involuntary) / seconds;
    state.counters["cpu_ms_per_idle_min"] = (after.cpuSeconds - before.cpuSeconds) * 1000.0 * 60.0 / seconds;
    state.counters["threads"] = double(after.threads);
    state.counters["resident_mb"] = after.residentMb;
    if (virtualPad) SDL_JoystickClose(virtualPad); // before the window shuts SDL down
    app.shutdown();
    zg::shutdownThreadPools();
}

void BM_IdleLoop(benchmark::State& state) { idleLoop(state, false); }
void BM_IdleLoopWithGamepad(benchmark::State& state) { idleLoop(state, true); }

BENCHMARK(BM_IdleLoop)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_IdleLoopWithGamepad)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
