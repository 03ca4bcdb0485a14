// Draw-list build and submit: 10,000 rounded quads and 20,000 glyph quads per frame, on the
// no-op back-end and on OpenGL (a real window; needs a display, e.g. under xvfb-run).
#include "ui/noop/noop_backend.h"
#include "ui/renderer.h"
#include "ui/sdl/sdl_window.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>

namespace {

using zui::Color;
using zui::Rect;

// SDL allows one window per process here; it lives until exit.
zui::Window* glWindow() {
    // The initialiser runs once and its result is kept even when it is null, so without a display
    // each OpenGL benchmark gets the same null and no second window is tried.
    static std::unique_ptr<zui::Window> window = [] {
        std::unique_ptr<zui::Window> made;
        if (!std::getenv("DISPLAY")) return made;
        zui::sdl::WindowConfig config;
        config.title = "renderer benchmark";
        config.width = 1600;
        config.height = 1000;
        auto created = zui::sdl::createWindow(config);
        if (created) {
            made = std::move(*created);
            made->show();
        }
        return made;
    }();
    return window.get();
}

// Returns false when the renderer is not usable, and the caller must then leave before its loop.
// On the OpenGL path the reason is already recorded in the state.
bool start(zui::Renderer& renderer, bool gl, benchmark::State& state) {
    if (!gl) {
        zui::BackendInit init;
        init.width = 1600;
        init.height = 1000;
        return bool(renderer.initWithBackend(std::make_unique<zui::noop::NoopBackend>(), init));
    }
    zui::Window* window = glWindow();
    if (!window) {
        state.SkipWithError("no display for the OpenGL back-end");
        return false;
    }
    ::unsetenv("ZUI_RENDERER");
    // The renderer works on the native handles of a window it does not own; that window is static,
    // so it outlives each benchmark's renderer.
    const zui::WindowInfo info = window->info();
    auto ok = renderer.init(info.osWindow, info.osDisplay, info.width, info.height, false, true, info.osHandleType,
                            info.glSurface);
    if (!ok) state.SkipWithError(ok.error().message.c_str());
    return bool(ok);
}

// Each run gets its own renderer and one atlas texture made before the loop, so setup stays out of
// the frame times. The draw function only fills the frame between beginFrame and endFrame.
template <class Draw>
void runFrames(benchmark::State& state, bool gl, Draw draw) {
    zui::Renderer renderer;
    if (!start(renderer, gl, state)) return;
    const std::uint8_t coverage[64] = {255};
    const zui::TextureId atlas = renderer.createTexture(8, 8, true, coverage, true, false);
    double cpuMs = 0;
    for (auto _ : state) {
        // A steady clock measures elapsed time, so any waiting inside endFrame is included.
        const auto t0 = std::chrono::steady_clock::now();
        renderer.beginFrame(Color::rgb(0x101418));
        draw(renderer, atlas);
        renderer.endFrame();
        cpuMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    }
    state.counters["cpu_ms_per_frame"] = cpuMs / double(state.iterations());
    // Unlike the average above, these are whatever the renderer holds after the last frame.
    state.counters["submit_ms"] = renderer.submitMs;
    state.counters["gpu_ms"] = renderer.gpuMs;
    state.counters["batches"] = renderer.batchCount;
    state.counters["draw_calls"] = renderer.drawCalls;
    state.counters["vertices"] = renderer.vertexCount;
}

void roundedQuads(zui::Renderer& r, zui::TextureId) {
    for (int i = 0; i < 10000; ++i) {
        // The strides scatter neighbours over the window: i = 100 lands at (580, 500). The moduli
        // keep a 40 x 30 quad inside 1600 x 1000.
        const float x = float((i * 37) % 1560), y = float((i * 53) % 960);
        // A clip change every 500 quads, as scroll areas and cards do.
        if (i % 500 == 0) {
            r.popClip();
            // The height alternates between 900 and 1000, so consecutive clips always differ: i =
            // 500 gives 1000 and i = 1000 gives 900.
            r.pushClip(Rect{0, 0, 1600, float(900 + (i / 500) % 2 * 100)});
        }
        // Every third quad is an outline, which mixes 3334 strokes with 6666 fills in one frame.
        if (i % 3 == 0)
            r.strokeRect(Rect{x, y, 40, 30}, Color::rgb(0x3A4250), 6, 1);
        else
            r.fillRect(Rect{x, y, 40, 30}, Color::rgba(0x5B4BFFE0), 8);
    }
}

void glyphQuads(zui::Renderer& r, zui::TextureId atlas) {
    for (int i = 0; i < 20000; ++i) {
        // Integer division moves down 8 pixels every 176 glyphs: i = 176 is at (1584, 8), and the
        // last glyph is at y = 904.
        const float x = float((i * 9) % 1590), y = float((i / 176) * 8 % 990);
        // All glyphs share one texture and one UV rectangle, the top left quarter of the atlas, so
        // no texture change splits them up.
        r.glyph(Rect{x, y, 7, 9}, atlas, zui::UvRect{0, 0, 0.5f, 0.5f}, Color::rgb(0xE8EAF0));
    }
}

// Both back-ends get the same draw function, so a gap between a Noop result and its Gl partner
// comes from the back-end and not from the scene.
void BM_RoundedQuadsNoop(benchmark::State& s) { runFrames(s, false, roundedQuads); }
void BM_RoundedQuadsGl(benchmark::State& s) { runFrames(s, true, roundedQuads); }
void BM_GlyphQuadsNoop(benchmark::State& s) { runFrames(s, false, glyphQuads); }
void BM_GlyphQuadsGl(benchmark::State& s) { runFrames(s, true, glyphQuads); }

BENCHMARK(BM_RoundedQuadsNoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GlyphQuadsNoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RoundedQuadsGl)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GlyphQuadsGl)->Unit(benchmark::kMillisecond);

} // namespace
