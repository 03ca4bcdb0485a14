// A sheet of widgets drawn by the OpenGL back-end in a real window and checked at
// chosen pixels.
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/main_queue.h"
#include "core/thread_pool.h"
#include "tests/support/temp_dir.h"
#include "ui/fonts.h"
#include "ui/image_cache.h"
#include "ui/renderer.h"
#include "ui/sdl/sdl_window.h"
#include "ui/theme.h"
#include "ui/ui.h"
#include "ui/widgets/button.h"
#include "ui/widgets/indicators.h"
#include "ui/widgets/text_field.h"
#include "ui/widgets/toggle.h"

using namespace zui;

namespace {

struct Pixel {
    int r, g, b;
};

// SetUp builds the window first, then the renderer, fonts, image cache and Ui on top of it.
// Members are destroyed in reverse order, so the window declared ahead of the renderer outlives
// it.
class WidgetSheet : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping here, or a failed ASSERT below, leaves SetUp early and the test body is not
        // run, but gtest still calls TearDown, which then meets null pointers and parts that were
        // never started.
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
        ::unsetenv("ZUI_RENDERER");
        sdl::WindowConfig config;
        config.title = "widget sheet";
        config.width = 800;
        config.height = 600;
        auto made = sdl::createWindow(config);
        ASSERT_TRUE(made) << made.error().message;
        window = std::move(*made);
        window->show();
        WindowInfo const info = window->info();
        auto started = renderer.init(info.osWindow, info.osDisplay, info.width, info.height, false, true,
                                     info.osHandleType, info.glSurface);
        ASSERT_TRUE(started) << started.error().message;
        auto loaded = fonts.init(renderer, zg::test::binaryDir() / "app" / "resources" / "zenvarui" / "fonts");
        ASSERT_TRUE(loaded) << loaded.error().message;
        zg::initThreadPools(1, 1);
        images = std::make_unique<ImageCache>(
            renderer,
            [](std::string const&) -> zg::Result<std::vector<std::uint8_t>> {
                // Every load fails, so the sheet can't depend on image data.
                return zg::fail(zg::Error::Kind::NotFound, "not_found", "No images in this test.");
            },
            cache.path(), 1u << 20, 1024);
        ui = std::make_unique<Ui>(renderer, fonts, *images, *window);
        // The renderer and the viewport get the same size and the scale is 1, which lets the test
        // use layout coordinates directly as pixel indices.
        ui->setViewport(info.width, info.height, 1);
    }
    void TearDown() override {
        // The Ui goes first because it was built on everything below. The queue is drained once
        // the pools have stopped, while the image cache still exists, and the renderer goes after
        // the fonts that were initialised with it.
        ui.reset();
        zg::shutdownThreadPools();
        zg::mainQueue().drain();
        images.reset();
        fonts.shutdown();
        renderer.shutdown();
    }
    void capture() {
        auto pixels = renderer.capture(w, h);
        ASSERT_TRUE(pixels) << pixels.error().message;
        shot = std::move(*pixels);
    }
    Pixel at(float x, float y) const {
        // Four bytes per pixel, row by row, with fractions cut off: at(700, 500) in an 800 wide
        // capture starts at byte (500 * 800 + 700) * 4 = 1602800. Needs a prior capture() and a
        // point inside it.
        std::size_t const i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)) * 4;
        return Pixel{shot[i], shot[i + 1], shot[i + 2]};
    }
    static void expectColor(Pixel p, Color c, int tolerance = 3) {
        EXPECT_NEAR(p.r, c.r, tolerance);
        EXPECT_NEAR(p.g, c.g, tolerance);
        EXPECT_NEAR(p.b, c.b, tolerance);
    }
    Rect rectOf(char const* id) { return ui->screenRect(ui->find(id)); }

    zg::test::TempDir cache;
    std::unique_ptr<Window> window;
    Renderer renderer;
    Fonts fonts;
    std::unique_ptr<ImageCache> images;
    std::unique_ptr<Ui> ui;
    std::vector<std::uint8_t> shot;
    int w = 0, h = 0;
};

} // namespace

TEST_F(WidgetSheet, ColoursLandWhereTheLayoutPutThem) {
    bool on = true;
    std::string query;
    // The hook refers to the locals above, so frames may run only while this test body is active.
    // Nested begin ids form the slash-separated paths looked up below.
    ui->buildHook = [&](Ui& u) {
        u.begin("sheet", Style{}.pad(32).spacing(20));
        u.begin("buttons", Style{}.row().spacing(12));
        ButtonOptions primary;
        primary.variant = ButtonVariant::Primary;
        button(u, "play", "Play", [] {}, primary);
        button(u, "more", "More", [] {}, {});
        chip(u, "chip", 0, "Action", true, [] {});
        u.end();
        u.begin("narrow", Style{}.w(320).spacing(20));
        toggle(u, "motion", "Reduce motion", "", &on, {});
        TextFieldOptions o;
        o.placeholder = "Search the store";
        textField(u, "search", &query, o);
        u.end();
        u.begin("bar", Style{}.w(200));
        progressBar(u, "progress", 0.5f, 8, theme().accent);
        u.end();
        u.end();
    };
    ASSERT_TRUE(ui->frame(1000));
    capture();
    // With a different width, layout positions would index the wrong pixels.
    ASSERT_EQ(w, ui->width);
    Theme const& t = theme();
    expectColor(at(700, 500), t.background);
    Rect const play = rectOf("root/sheet/buttons/play");
    expectColor(at(play.x + 6, play.y + play.h / 2), t.accent);
    Rect const more = rectOf("root/sheet/buttons/more");
    expectColor(at(more.x + 6, more.y + more.h / 2), t.surfaceRaised);
    Rect const chipRect = rectOf("root/sheet/buttons/chip");
    expectColor(at(chipRect.x + 6, chipRect.y + chipRect.h / 2), t.text);
    Rect const sw = rectOf("root/sheet/narrow/motion/switch");
    // The switch is on, so its left part shows the track and its right part the knob.
    expectColor(at(sw.x + 8, sw.y + sw.h / 2), t.accent);
    expectColor(at(sw.x + sw.w - 12, sw.y + sw.h / 2), t.onAccent);
    Rect const field = rectOf("root/sheet/narrow/search/field");
    expectColor(at(field.x + 8, field.y + field.h / 2), t.surface);
    Rect const bar = rectOf("root/sheet/bar/progress");
    // Progress is 0.5, so a quarter along is filled and three quarters along is bare track.
    expectColor(at(bar.x + bar.w * 0.25f, bar.y + bar.h / 2), t.accent);
    Pixel const track = at(bar.x + bar.w * 0.75f, bar.y + bar.h / 2);
    // 255 blended over 5 at 0x1A/255: 250 * 26 / 255 is 25 in integers, so red should be 30, give
    // or take 3.
    EXPECT_NEAR(track.r, 5 + (255 - 5) * 0x1A / 255, 3);
    // Text was drawn: the primary button's label has light pixels.
    int light = 0;
    // The margins keep the button's edges out of the count, which tells text from fill only while
    // the accent's green is 200 or less.
    for (float x = play.x + 20; x < play.x + play.w - 20; ++x)
        for (float y = play.y + 12; y < play.y + play.h - 12; ++y)
            if (at(x, y).g > 200) ++light;
    EXPECT_GT(light, 10);
}
