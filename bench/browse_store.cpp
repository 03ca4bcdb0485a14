// The store page with 500 games on the no-op renderer: the CPU of a frame (build, layout and
// draw list) when the page changes and while its grid scrolls, and the resident memory once
// the visible covers are decoded. Covers come from a fetcher that makes one PNG per game.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/main_queue.h"
#include "core/thread_pool.h"
#include "features/model/app_model.h"
#include "features/shell/shell.h"
#include "ui/app.h"
#include "ui/image_cache.h"
#include "ui/ui.h"
#include "ui/window.h"

#include <stb_image_write.h>

namespace {

// Stands in for a real window: a fixed 1440x900 at scale 1 that delivers no input, so frames come
// from the benchmark's own calls and have the same size on every machine.
class QuietWindow final : public zui::Window {
public:
    zui::WindowInfo info() override {
        zui::WindowInfo i;
        i.width = 1440;
        i.height = 900;
        i.scale = 1;
        return i;
    }
    bool waitEvent(zui::InputEvent&, std::int32_t) override { return false; }
    bool pollEvent(zui::InputEvent&) override { return false; }
    void wake() override {}
    void setFullscreen(zui::FullscreenMode) override {}
    zui::FullscreenMode fullscreenMode() override { return zui::FullscreenMode::Windowed; }
    void setTitle(const std::string&) override {}
    void startTextInput() override {}
    void stopTextInput() override {}
    void setClipboardText(const std::string&) override {}
    std::string clipboardText() override { return {}; }
    void setCursor(zui::CursorKind) override {}
    void show() override {}
    void rumble(float, std::uint32_t) override {}
    // Answers at once with an empty choice, so a caller waiting for the callback is not left
    // hanging.
    void pickFolder(const std::string&, std::function<void(zui::FolderChoice)> done) override { done({}); }
};

// Goes up two levels from the running program: /b/bench/x gives /b, under which app/resources is
// expected. Depends on Linux's /proc; if the link can't be read the result is an empty path.
std::filesystem::path binaryDir() {
    std::error_code ec;
    return std::filesystem::read_symlink("/proc/self/exe", ec).parent_path().parent_path();
}

// A 240x320 cover PNG, the size the local platform serves.
std::vector<std::uint8_t> coverPng() {
    std::vector<std::uint8_t> pixels(240 * 320 * 4);
    // Byte 35 is 245 and byte 36 wraps to 1 (252 % 251). The pattern repeats every 251 bytes,
    // which is no multiple of the 4-byte pixel, so neighbouring pixels differ and alpha varies
    // too.
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>((i * 7) % 251);
    std::vector<std::uint8_t> png;
    // The writer hands its output to this callback, with &png passed through as `out`; appending
    // works however many pieces arrive.
    stbi_write_png_to_func([](void* out, void* data, int size) {
        auto* bytes = static_cast<std::uint8_t*>(data);
        static_cast<std::vector<std::uint8_t>*>(out)->insert(static_cast<std::vector<std::uint8_t>*>(out)->end(), bytes, bytes + size);
    }, &png, 240, 320, 4, pixels.data(), 240 * 4);
    return png;
}

// Scans the status file key by key, skipping the rest of each line that isn't VmRSS. The kernel
// gives the value in kB; 0 means the entry was not found.
long residentKiB() {
    std::ifstream status("/proc/self/status");
    std::string key;
    long value = 0;
    while (status >> key) {
        if (key == "VmRSS:") {
            status >> value;
            return value;
        }
        status.ignore(1 << 12, '\n');
    }
    return 0;
}

// A complete store page without a display or a platform: the app, a model filled by hand and the
// shell that draws it. The shell refers to the other two, so it is built last and released first.
struct StoreWorld {
    zui::App app;
    std::unique_ptr<zg::features::AppModel> model;
    std::unique_ptr<zg::features::Shell> shell;
    double now = 1000;

    StoreWorld() {
        ::setenv("ZUI_RENDERER", "noop", 1);
        zg::initThreadPools(2, 2);
        zui::AppConfig config;
        config.resourceDir = binaryDir() / "app" / "resources";
        config.cacheDir = std::filesystem::temp_directory_path() / "zg-bench-browse-images";
        config.vsync = false;
        config.autoScale = false;
        std::vector<std::uint8_t> const png = coverPng();
        // The lambda holds its own copy of the PNG and returns it for whatever address is asked.
        // The 500 cover addresses differ, though the bytes behind them are the same.
        config.fetcher = [png](std::string const&) -> zg::Result<std::vector<std::uint8_t>> { return png; };
        if (auto ready = app.init(std::make_unique<QuietWindow>(), config); !ready) {
            std::fprintf(stderr, "bench: %s\n", ready.error().message.c_str());
            std::exit(1);
        }
        // The interface takes its time from `now`, which moves in frame() alone, so animations
        // advance by the same steps however fast the machine is.
        app.ui->clock = [this] { return now; };
        model = std::make_unique<zg::features::AppModel>(zg::features::AppModel::Services{}, [this] {
            app.ui->rebuildRequested = true;
        });
        zg::features::Shell::Hooks hooks;
        hooks.apiBase = "http://127.0.0.1:9";
        shell = std::make_unique<zg::features::Shell>(app, *model, std::move(hooks));
        app.ui->buildHook = [this](zui::Ui& ui) { shell->build(ui); };
        shell->offlineBrowsing = true;
        shell->history = {{zg::features::Shell::Page::Store, {}}};
        // Names, addresses and prices differ from game to game (999 for the first, 1498 for the
        // last), while 17 studios and two categories repeat.
        for (int i = 0; i < 500; ++i) {
            zg::model::GameSummary g;
            g.id = "g_" + std::to_string(i);
            g.name = "Game number " + std::to_string(i);
            g.developer = "Studio " + std::to_string(i % 17);
            g.cover_url = "/v1/media/games/" + g.id + "/cover.png";
            g.categories = {i % 2 ? "puzzle" : "racing"};
            g.price = zg::model::Price{999 + i, "EUR", "prod_" + g.id};
            model->catalog.value.push_back(g);
        }
        model->catalog.ready = true;
        // Matches the 500 games made above.
        model->catalogQuery.limit = 500;
        // Builds the tree once, so page() has a node to find before the first measured scroll.
        frame();
    }
    // The pools stop before the last drain, so no job can post after it. The queue is shared by
    // the process, and leftovers would otherwise run in the next benchmark's world.
    ~StoreWorld() {
        shell.reset();
        model.reset();
        app.shutdown();
        zg::shutdownThreadPools();
        zg::mainQueue().drain();
    }
    void frame(double stepMs = 16) {
        now += stepMs;
        // Drained before drawing, so results posted by background jobs show in this frame.
        zg::mainQueue().drain();
        app.ui->frame(now);
    }
    zui::Node* page() const { return app.ui->find("root/shell/main/page-2"); }
};

// A changed page: the whole tree rebuilt, laid out and drawn.
void BM_StorePageChange(benchmark::State& state) {
    // Built outside the timed loop, so the set-up does not count in the result.
    StoreWorld world;
    int sort = 0;
    for (auto _ : state) {
        // Runs through 0, 1, 2, 3 and back to 0, so each pass has another order than the one
        // before. The rebuild is requested by hand after the field is set.
        world.shell->storeSort = sort++ % 4;
        world.app.ui->rebuildRequested = true;
        world.frame();
    }
}
BENCHMARK(BM_StorePageChange)->Unit(benchmark::kMillisecond);

// Scrolling the grid: the page moves by 40 px a frame, down and back.
void BM_StorePageScroll(benchmark::State& state) {
    StoreWorld world;
    float dy = 40;
    int steps = 0;
    for (auto _ : state) {
        // The sign flips before the scroll: steps 1 to 199 go down 7960 px, steps 200 to 399 go
        // up, and so on in runs of 200.
        if (++steps % 200 == 0) dy = -dy;
        world.app.ui->scrollBy(world.page(), 0, dy);
        world.frame();
    }
}
BENCHMARK(BM_StorePageScroll)->Unit(benchmark::kMillisecond);

// Resident memory after scrolling through the whole grid with every cover decoded.
void BM_StorePageMemory(benchmark::State& state) {
    // Taken before the world exists, so the growth figure includes the app, the model and the
    // caches, not the covers alone.
    long const before = residentKiB();
    StoreWorld world;
    for (auto _ : state) {
        // 400 frames of 60 px ask for 24000 px of travel.
        for (int i = 0; i < 400; ++i) {
            world.app.ui->scrollBy(world.page(), 0, 60);
            world.frame();
        }
    }
    for (int i = 0; i < 200; ++i) world.frame();  // let decoded covers arrive
    // VmRSS is in KiB and is divided once, so 204800 becomes 200 MiB; the image cache reports
    // bytes and is divided twice.
    state.counters["rss_MiB"] = static_cast<double>(residentKiB()) / 1024.0;
    state.counters["rss_growth_MiB"] = static_cast<double>(residentKiB() - before) / 1024.0;
    state.counters["image_cache_MiB"] = static_cast<double>(world.app.images->memoryBytes()) / (1024.0 * 1024.0);
    state.counters["images"] = static_cast<double>(world.app.images->entryCount());
}
// One pass is fixed because the scroll goes down and does not return: a repeat would start where
// the first one ended.
BENCHMARK(BM_StorePageMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
