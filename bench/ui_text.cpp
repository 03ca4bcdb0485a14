// Shaping cache hit and miss cost, and wrapping a 20,000-byte description, with the real fonts.
#include "ui/fonts.h"
#include "ui/noop/noop_backend.h"
#include "ui/renderer.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

namespace {

// Starts from the running binary rather than the working directory: with the binary at /b/bench/x,
// the result is /b/app/resources/zenvarui/fonts.
std::filesystem::path fontsDir() {
    const auto exe = std::filesystem::read_symlink("/proc/self/exe");
    return exe.parent_path().parent_path() / "app" / "resources" / "zenvarui" / "fonts";
}

struct TextBench {
    zui::Renderer renderer;
    zui::Fonts fonts;
    bool ok = false;
    TextBench() {
        zui::BackendInit init;
        init.width = 800;
        init.height = 600;
        // The && skips the font loading when the renderer fails, so `ok` is true only when both
        // are ready; each benchmark checks it first.
        ok = renderer.initWithBackend(std::make_unique<zui::noop::NoopBackend>(), init) &&
             fonts.init(renderer, fontsDir());
    }
};

void BM_ShapeCacheHit(benchmark::State& state) {
    TextBench t;
    if (!t.ok) return state.SkipWithError("fonts not found");
    const std::string text = "Continue playing where you left off";
    // Shaped once before the loop, so the first timed call already repeats an earlier one.
    t.fonts.shape(text, 0, 16);
    for (auto _ : state) benchmark::DoNotOptimize(t.fonts.shape(text, 0, 16).width);
}

void BM_ShapeCacheMiss(benchmark::State& state) {
    TextBench t;
    if (!t.ok) return state.SkipWithError("fonts not found");
    std::uint64_t n = 0;
    std::string text;
    for (auto _ : state) {
        // The counter makes each text new, so no iteration repeats an earlier one.
        text = "Achievement unlocked " + std::to_string(n++);
        benchmark::DoNotOptimize(t.fonts.shape(text, 0, 16).width);
        // Trims after each 4096 texts, with the clock stopped so that the trimming is not counted.
        if ((n & 4095) == 0) {
            state.PauseTiming();
            t.fonts.trimShapeCache();
            state.ResumeTiming();
        }
    }
}

std::string description() {
    const std::string sentence =
        "Explore a sprawling archipelago of floating islands, trade with wandering merchants, and rebuild the "
        "lighthouse network that once guided every airship home. ";
    std::string out;
    // The sentence is 157 bytes, so the first newline comes after seven of them (1099 bytes) and
    // then after every second one. This ends at exactly 20000, and the resize below holds that
    // size if the sentence changes.
    while (out.size() + sentence.size() <= 20000) {
        out += sentence;
        if (out.size() % 7 == 0) out += "\n";
    }
    out.resize(20000, 'a');
    return out;
}

void BM_WrapDescriptionCold(benchmark::State& state) {
    TextBench t;
    if (!t.ok) return state.SkipWithError("fonts not found");
    const std::string text = description();
    std::size_t lines = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Shapes "0" to "8192" and trims before each wrap, outside the timing, to push out what
        // the previous wrap left behind.
        for (int i = 0; i < 8193; ++i) t.fonts.shape(std::to_string(i), 0, 1);
        t.fonts.trimShapeCache();
        state.ResumeTiming();
        lines = t.fonts.wrap(text, 0, 15, 720, 0).size();
    }
    state.counters["lines"] = double(lines);
}

void BM_WrapDescriptionCached(benchmark::State& state) {
    TextBench t;
    if (!t.ok) return state.SkipWithError("fonts not found");
    const std::string text = description();
    // Wraps the same text with the same arguments once, so the loop measures repeats only.
    t.fonts.wrap(text, 0, 15, 720, 0);
    for (auto _ : state) benchmark::DoNotOptimize(t.fonts.wrap(text, 0, 15, 720, 0).size());
}

BENCHMARK(BM_ShapeCacheHit);
BENCHMARK(BM_ShapeCacheMiss);
BENCHMARK(BM_WrapDescriptionCold)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WrapDescriptionCached)->Unit(benchmark::kMillisecond);

} // namespace
