// Build, layout and draw-list cost of the toolkit's node tree, headless (no-op renderer,
// fixed-advance text).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "core/main_queue.h"
#include "core/thread_pool.h"
#include "ui/fonts.h"
#include "ui/image_cache.h"
#include "ui/noop/noop_backend.h"
#include "ui/renderer.h"
#include "ui/theme.h"
#include "ui/ui.h"
#include "ui/window.h"

namespace {

using namespace zui;

// A window that does nothing: it yields no events, reports default info and ignores requests, so a
// Ui can run without a display.
class QuietWindow final : public Window {
public:
    WindowInfo info() override { return {}; }
    bool waitEvent(InputEvent&, std::int32_t) override { return false; }
    bool pollEvent(InputEvent&) override { return false; }
    void wake() override {}
    void setFullscreen(FullscreenMode) override {}
    FullscreenMode fullscreenMode() override { return FullscreenMode::Windowed; }
    void setTitle(const std::string&) override {}
    void startTextInput() override {}
    void stopTextInput() override {}
    void setClipboardText(const std::string&) override {}
    std::string clipboardText() override { return {}; }
    void setCursor(CursorKind) override {}
    void show() override {}
    void rumble(float, std::uint32_t) override {}
    // The callback runs before the call returns, with a default choice, so a caller is never left
    // waiting for an answer.
    void pickFolder(const std::string&, std::function<void(FolderChoice)> done) override { done({}); }
};

// The fonts built beside the program: <build>/app/resources/zenvarui/fonts.
std::filesystem::path fontsDir() {
    // With the error code, an unreadable link gives an empty path instead of an exception, and the
    // result is then a relative path.
    std::error_code ec;
    auto const exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return exe.parent_path().parent_path() / "app" / "resources" / "zenvarui" / "fonts";
}

// Ties the thread pools to a scope. The main queue is drained after the pools shut down, so what
// their last jobs posted does not stay behind for the next benchmark.
struct PoolScope {
    PoolScope() { zg::initThreadPools(1, 1); }
    ~PoolScope() {
        zg::shutdownThreadPools();
        zg::mainQueue().drain();
    }
};

// Image source for the cache that fails every request, so no benchmark reads or downloads artwork.
zg::Result<std::vector<std::uint8_t>> noImages(std::string const&) {
    return zg::fail(zg::Error::Kind::NotFound, "not_found", "No images in benchmarks.");
}

// The whole toolkit without a screen. Members are built in the order declared and destroyed in
// reverse: the pools come first and go last, and images and ui take references to members above
// them. Keep that order when adding one.
struct Headless {
    PoolScope pools;
    Renderer renderer;
    Fonts fonts;
    ImageCache images{renderer, noImages, {}, 1u << 20, 1024};
    QuietWindow window;
    Ui ui{renderer, fonts, images, window};
    double now = 1000;
    Headless() {
        BackendInit init;
        init.width = 1440;
        init.height = 900;
        (void)renderer.initWithBackend(noop::createNoopBackend(), init);
        ui.textMeasure = fixedAdvanceMeasure();
        // The clock reads the member through this, so a Headless has to stay where it was built; a
        // copy's Ui would still read the first object's time.
        ui.clock = [this] { return now; };
        ui.setViewport(1440, 900, 1);
        setReducedMotion(true);
    }
    // This body runs before any member is destroyed, and the fonts, which were set up with the
    // renderer, are shut down ahead of it.
    ~Headless() {
        fonts.shutdown();
        renderer.shutdown();
    }
    // Replaces the fixed-advance measure only when the fonts load; on failure the earlier measure
    // stays in place and the caller decides whether to skip.
    bool useRealFonts() {
        if (!fonts.init(renderer, fontsDir())) return false;
        ui.textMeasure = fontsMeasure(fonts);
        return true;
    }
    // Time moves by a fixed 16 per frame, so the first frame runs at 1016 however long the work
    // really takes.
    void frame() {
        now += 16;
        ui.frame(now);
    }
};

// A page of `count` cards, each a row with an icon, two texts and four buttons: 20 nodes each.
void cardPage(Ui& ui, int count) {
    Theme const& t = theme();
    ui.begin("page", Style{}.fill().scrollY().pad(24).spacing(8));
    for (int i = 0; i < count; ++i) {
        // The index keeps sibling names distinct and makes them the same on every rebuild.
        Node* card = ui.begin("c" + std::to_string(i), Style{}.row().pad(12).spacing(12).alignItems(Align::Center));
        card->background = t.surface;
        card->radius = 10;
        ui.icon("icon", 0xE0FE, 18, t.text);
        ui.begin("text", Style{}.wGrow().spacing(3));
        ui.text("title", "Card title number " + std::to_string(i), 14, 1, t.text);
        ui.text("sub", "A subtitle that is a little longer than the title", 12, 0, t.textMuted, 2);
        ui.end();
        for (int k = 0; k < 4; ++k) {
            Node* b = ui.begin("b" + std::to_string(k), Style{}.row().h(32).pad(12, 0).alignItems(Align::Center));
            b->clickable = b->focusable = true;
            b->background = t.surfaceRaised;
            ui.text("l", "Act", 13, 2, t.text);
            ui.icon("i", 0xE04C, 14, t.text);
            ui.end();
        }
        // These three bring a card to 20 nodes: the card, icon, text column and two texts make 5,
        // and four buttons with a label and an icon each make 12. BM_RebuildAtSize divides by 20,
        // so the two must change together.
        ui.box("tail", Style{}.px(8, 8));
        ui.box("tail2", Style{}.px(8, 8));
        ui.box("tail3", Style{}.px(8, 8));
        ui.end();
    }
    ui.end();
}

// 100 cards of 20 nodes make the 2000 in the benchmark's name; the page itself comes on top.
void cards(Ui& ui) { cardPage(ui, 100); }

void BM_Rebuild2000Nodes(benchmark::State& state) {
    Headless h;
    if (state.range(0) == 1 && !h.useRealFonts()) {
        state.SkipWithError("fonts not found");
        return;
    }
    h.ui.buildHook = cards;
    // The first frame is off the clock: it creates the tree, so the loop measures rebuilding one
    // that already exists.
    h.frame();
    std::uint64_t const nodes = h.ui.ids.size();
    for (auto _ : state) {
        h.ui.rebuildRequested = true;
        h.frame();
    }
    state.counters["nodes"] = static_cast<double>(nodes);
    // These three are read once after the loop and so show the last frame, where BM_RebuildAtSize
    // averages over all its frames.
    state.counters["build_us"] = h.ui.buildMs * 1000;
    state.counters["layout_us"] = h.ui.layoutMs * 1000;
    // The flags multiply the node count by the iterations, divide by the time and invert the
    // result. A 500 us frame of 2000 nodes gives 250 ns per node.
    state.counters["draw_us"] = h.ui.drawMs * 1000;
    // Shown in seconds per node (for example 250n).
    state.counters["per_node"] = benchmark::Counter(static_cast<double>(nodes),
                                                    benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
// Argument 0: fixed-advance text; 1: the real fonts (shaping cache warm after the first frame).
BENCHMARK(BM_Rebuild2000Nodes)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Rebuild, layout and draw list of one tree at a chosen size: cost per node should stay flat
// as the tree grows (nodes are reused between rebuilds, the id table keeps its size).
void BM_RebuildAtSize(benchmark::State& state) {
    Headless h;
    // 500 becomes 25 cards and 32000 becomes 1600. The page adds to that, so the real count is
    // read from the id table below.
    const int cardsWanted = int(state.range(0)) / 20;
    h.ui.buildHook = [cardsWanted](Ui& ui) { cardPage(ui, cardsWanted); };
    h.frame();
    std::uint64_t const nodes = h.ui.ids.size();
    double build = 0, layout = 0, draw = 0;
    for (auto _ : state) {
        h.ui.rebuildRequested = true;
        h.frame();
        build += h.ui.buildMs;
        layout += h.ui.layoutMs;
        draw += h.ui.drawMs;
    }
    const double n = double(state.iterations());
    state.counters["nodes"] = static_cast<double>(nodes);
    state.counters["build_us"] = build / n * 1000;
    state.counters["layout_us"] = layout / n * 1000;
    state.counters["draw_us"] = draw / n * 1000;
    // Compare with the nodes counter: a total far above it would mean that rebuilds make new nodes
    // instead of reusing them.
    state.counters["nodes_made"] = static_cast<double>(h.ui.nodePool.created());
    state.counters["extras_made"] = static_cast<double>(h.ui.nodePool.extrasCreated());
    state.counters["node_bytes"] = static_cast<double>(sizeof(Node));
    state.counters["per_node"] = benchmark::Counter(static_cast<double>(nodes),
                                                    benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_RebuildAtSize)->Arg(500)->Arg(2000)->Arg(8000)->Arg(32000)->Unit(benchmark::kMicrosecond);

void BM_VirtualGridScrolled(benchmark::State& state) {
    Headless h;
    h.ui.buildHook = [](Ui& ui) {
        ui.begin("page", Style{}.fill().scrollY());
        GridSpec spec;
        spec.itemAspect = 16.0f / 9.0f;
        spec.extraHeight = 48;
        ui.virtualGrid("grid", Style{}.pad(24), spec, 1000, [&ui](int i) {
            Node* art = ui.box("art", Style{}.hGrow());
            art->background = theme().surface;
            art->clickable = true;
            ui.text("title", "Game " + std::to_string(i), 14, 2, theme().text);
        });
        ui.end();
    };
    h.frame();
    float y = 0;
    for (auto _ : state) {
        // The position wraps to the top on the 174th step, since 173 * 173 = 29929 still fits and
        // 30102 does not.
        y += 173;  // a little more than a row per frame
        if (y > 30000) y = 0;
        // The path is that of the "page" node from the hook. No rebuild is requested by hand here,
        // so any that happens comes from the scrolling.
        h.ui.scrollTo("root/page", y, false);
        h.frame();
    }
    // Counted after the loop, so it is the tree at the last scroll position.
    state.counters["nodes"] = static_cast<double>(h.ui.ids.size());
    state.counters["grid_passes"] = static_cast<double>(h.ui.gridPasses);
}
BENCHMARK(BM_VirtualGridScrolled)->Unit(benchmark::kMicrosecond);

// Each level adds a row and a side box and the innermost adds one text, so depth 10 makes 21
// nodes. The repeated names do not clash because each sits under a different parent.
void nested(Ui& ui, int depth) {
    if (depth == 0) {
        ui.text("t", "Leaf text that wraps when the row is narrow", 14, 0, theme().text, 0);
        return;
    }
    ui.begin("n", Style{}.row().spacing(4).pad(2));
    ui.box("side", Style{}.px(10, 10));
    nested(ui, depth - 1);
    ui.end();
}

void BM_NestedRows(benchmark::State& state) {
    Headless h;
    int const depth = static_cast<int>(state.range(0));
    h.ui.buildHook = [depth](Ui& ui) { nested(ui, depth); };
    h.frame();
    std::uint64_t const nodes = h.ui.ids.size();
    for (auto _ : state) {
        h.ui.rebuildRequested = true;
        h.frame();
    }
    state.counters["nodes"] = static_cast<double>(nodes);
    state.counters["per_node"] = benchmark::Counter(static_cast<double>(nodes),
                                                    benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
// Doubling the depth takes the tree from 11 nodes to 21 below the root. A per_node that climbs
// between the two means that layout cost grows faster than the node count.
BENCHMARK(BM_NestedRows)->Arg(5)->Arg(10)->Unit(benchmark::kMicrosecond);

} // namespace
