// The application object with a real window, the OpenGL renderer and the real fonts.
#include "core/main_queue.h"
#include "core/thread_pool.h"
#include "core/trace.h"
#include "tests/support/temp_dir.h"
#include "ui/app.h"
#include "ui/sdl/sdl_window.h"
#include "ui/ui.h"
#include "ui/widgets/indicators.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <stb_image.h>

#include <atomic>
#include <cmath>
#include <fstream>
#include <thread>

namespace {

using zui::App;

TEST(AppScale, WindowSizeDisplayScaleAndZoom) {
    struct Case {
        int w, h;
        float display;
        bool autoScale;
        float zoom;
        float expected;
    };
    const Case cases[] = {
        {1440, 900, 1.0f, true, 1.0f, 1.0f},   {2560, 1440, 1.0f, true, 1.0f, 1.44f},
        {3840, 2160, 1.5f, true, 1.0f, 2.16f}, {3840, 2160, 1.5f, false, 1.0f, 1.5f},
        {2560, 1440, 1.0f, true, 1.25f, 1.8f}, {1920, 1080, 1.25f, true, 1.0f, 1.25f},
        {3200, 2000, 1.0f, true, 1.0f, 2.0f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(App::uiScale(c.w, c.h, c.display, c.autoScale, c.zoom), c.expected, 1e-5f) << c.w << "x" << c.h;
    EXPECT_EQ(App::clampZoom(5.0f), 2.0f);
    EXPECT_EQ(App::clampZoom(0.1f), 0.75f);
    EXPECT_EQ(App::clampZoom(std::nanf("")), 1.0f);
}

TEST(AppWithoutWindow, ScreenshotAndShutdownBeforeInit) {
    App app;
    auto shot = app.screenshot("/tmp/never.png");
    ASSERT_FALSE(shot);
    EXPECT_EQ(shot.error().code, "not_ready");
    app.shutdown();
    app.shutdown();
}

class AppTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
        ::unsetenv("ZUI_RENDERER");
        zg::initThreadPools(1, 2);
        config.resourceDir = zg::test::binaryDir() / "app" / "resources";
        config.cacheDir = dir / "images";
        config.vsync = false;
    }
    void TearDown() override {
        app.shutdown();
        zg::shutdownThreadPools();
        zg::mainQueue().drain();
    }
    std::unique_ptr<zui::Window> makeWindow() {
        zui::sdl::WindowConfig wc;
        wc.title = "app test";
        wc.width = 960;
        wc.height = 600;
        auto made = zui::sdl::createWindow(wc);
        EXPECT_TRUE(made) << made.error().message;
        return made ? std::move(*made) : nullptr;
    }
    void start() {
        auto ok = app.init(makeWindow(), config);
        ASSERT_TRUE(ok) << ok.error().message;
    }
    static void pushQuit() {
        SDL_Event e;
        SDL_zero(e);
        e.type = SDL_QUIT;
        SDL_PushEvent(&e);
    }
    static void pushKey(SDL_Keycode sym) {
        SDL_Event e;
        SDL_zero(e);
        e.type = SDL_KEYDOWN;
        e.key.keysym.sym = sym;
        SDL_PushEvent(&e);
    }

    zg::test::TempDir dir;
    zui::AppConfig config;
    App app;
};

TEST_F(AppTest, StoredZoomIsClampedAndZoomRebuilds) {
    config.zoom = 5.0f;
    start();
    EXPECT_EQ(app.zoom, 2.0f);
    app.pump(5);
    app.setZoom(0.1f);
    EXPECT_EQ(app.zoom, 0.75f);
    EXPECT_TRUE(app.ui->rebuildRequested);
    EXPECT_NEAR(app.ui->scale, App::uiScale(app.ui->width, app.ui->height, app.window->info().scale, true, 0.75f), 1e-5f);
    app.setAutoScale(false);
    EXPECT_FALSE(app.autoScale);
}

TEST_F(AppTest, MissingFontsFailInitAndKeepTheWindow) {
    config.resourceDir = dir / "empty";
    auto failed = app.init(makeWindow(), config);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().code, "font_missing");
    EXPECT_NE(app.window, nullptr);
    EXPECT_EQ(app.ui, nullptr);
    app.shutdown();
    EXPECT_EQ(app.window, nullptr);
    app.shutdown();
}

TEST_F(AppTest, ScreenshotWritesAPngAndReportsWriteFailures) {
    start();
    app.ui->buildHook = [](zui::Ui& ui) {
        ui.box("swatch", zui::Style{}.w(200).h(100))->background = zui::Color::rgb(0xFF0000);
    };
    app.window->show();
    app.pump(10);
    const auto path = dir / "new" / "folder" / "shot.png";
    auto ok = app.screenshot(path);
    ASSERT_TRUE(ok) << ok.error().message;
    int w = 0, h = 0, n = 0;
    stbi_uc* pixels = stbi_load(path.c_str(), &w, &h, &n, 4);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(w, app.renderer.width);
    EXPECT_EQ(h, app.renderer.height);
    EXPECT_EQ(n, 4);
    stbi_image_free(pixels);

    std::ofstream(dir / "plain") << "x";
    auto failed = app.screenshot(dir / "plain" / "shot.png");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().code, "png_write");
    EXPECT_EQ(failed.error().message, "could not write " + (dir / "plain" / "shot.png").string());
}

TEST_F(AppTest, QuitLeavesLaterEventsQueued) {
    start();
    pushQuit();
    pushKey(SDLK_a);
    pushKey(SDLK_c);
    pushKey(SDLK_v);
    EXPECT_EQ(app.run(), 0);
    EXPECT_FALSE(app.running);
    int left = 0;
    zui::InputEvent e;
    while (app.window->pollEvent(e)) left += e.type == zui::EventType::KeyDown ? 1 : 0;
    EXPECT_EQ(left, 3);
    EXPECT_GE(app.frameCount, 1u);
    EXPECT_GE(app.firstFrameMs, 0);
}

TEST_F(AppTest, FilterCanKeepTheLoopRunning) {
    start();
    pushQuit();
    pushQuit();
    int quits = 0;
    app.run([&](const zui::InputEvent& e) { return e.type == zui::EventType::Quit && ++quits == 1; });
    EXPECT_EQ(quits, 2);
    EXPECT_GE(app.eventCount, 2u);
}

TEST_F(AppTest, PumpDoesNotTouchRunStatistics) {
    start();
    app.window->show();
    pushQuit();
    app.pump(0);
    app.pump(30);
    EXPECT_EQ(app.frameCount, 0u);
    EXPECT_LT(app.firstFrameMs, 0);
    EXPECT_GE(app.eventCount, 1u);
}

TEST_F(AppTest, IdleLoopDrawsOnlyWhenSomethingHappens) {
    start();
    // The first look comes once the loop has built its first frame, however late it runs:
    // a post that came before the loop would be taken ahead of that frame.
    std::atomic<bool> built{false};
    app.ui->buildHook = [&](zui::Ui&) { built = true; };
    std::uint64_t framesA = 0, eventsA = 0, framesB = 0, eventsB = 0;
    std::thread poster([&] {
        for (int waited = 0; waited < 60000 && !built; ++waited) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        zg::mainQueue().post([&] {
            framesA = app.frameCount;
            eventsA = app.eventCount;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
        zg::mainQueue().post([&] {
            framesB = app.frameCount;
            eventsB = app.eventCount;
            app.running = false;
        });
    });
    app.run();
    poster.join();
    // Between the two posts every frame has a cause: the first post's wake-up, and any
    // window events that other windows on a shared display may cause. A loop that spins
    // would draw hundreds.
    EXPECT_GE(framesA, 1u);
    EXPECT_GE(eventsB - eventsA, 1u); // the second post's wake-up
    EXPECT_LE(framesB - framesA, eventsB - eventsA);
    EXPECT_LT(eventsB - eventsA, 50u);
}

// Where presenting does not wait for the display (vsync is off here), a running animation
// is still drawn at the display's pace, not as fast as the processor allows.
TEST_F(AppTest, AnAnimationIsDrawnAtTheDisplaysPace) {
    start();
    // The loop ends after a number of frames, not of milliseconds: a busy machine then only
    // takes longer, and the bound below grows with the time it took.
    constexpr int kFrames = 10;
    int drawn = 0;
    app.ui->buildHook = [&](zui::Ui& ui) {
        zui::spinner(ui, "spin", 24);
        ui.canvas("count", zui::Style{}.px(1, 1), [&](zui::DrawContext&, zui::Rect const&) {
            if (++drawn == kFrames) app.running = false;
        });
    };
    app.ui->rebuildRequested = true;
    const int refreshHz = app.window->info().refreshHz > 0 ? app.window->info().refreshHz : 60;
    // Only for an animation that stops drawing, which would otherwise leave the loop waiting.
    app.ui->after(60, [&] { app.running = false; });
    const double started = zg::traceMs();
    app.run();
    const double elapsed = zg::traceMs() - started;
    // A slow machine draws fewer; a loop that spins would draw a frame every millisecond or two.
    // Besides the paced frames, the window's first exposures and posted tasks each end a wait
    // at once, as they should: a busy display server sends more of them.
    EXPECT_GE(app.frameCount, 2u);
    EXPECT_LE(app.frameCount, static_cast<std::uint64_t>(elapsed * refreshHz / 1000.0) + 4) << elapsed << " ms";
}

TEST_F(AppTest, FinishedImageLoadRequestsARedraw) {
    start();
    app.window->show();
    app.pump(5);
    zui::ImageCache::Entry* e = app.images->get("res:zenvarui/brand/zenvar-games-mark-flat-256.png");
    ASSERT_NE(e, nullptr);
    for (int i = 0; i < 5000 && e->state == zui::ImageCache::State::Loading; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        app.ui->redrawRequested = false;
        zg::mainQueue().drain();
    }
    EXPECT_EQ(e->state, zui::ImageCache::State::Ready);
    EXPECT_EQ(e->width, 256);
    EXPECT_TRUE(app.ui->redrawRequested);
}

TEST_F(AppTest, AtlasResetDuringAFrameDrawsOnceMore) {
    start();
    app.window->show();
    app.pump(3);
    // Fill the atlas with glyphs the frame never uses until the current shelf starts in
    // the last 240 rows; glyphs at these sizes are under 80 rows tall, so none resets yet.
    const std::uint64_t resets = app.fonts.stats().atlasResets;
    int shelfTop = 0;
    for (int px = 60; px < 80 && shelfTop <= 2047 - 240; ++px) {
        for (std::uint32_t gid = 1; gid < 4000 && shelfTop <= 2047 - 240; ++gid) {
            zui::ShapedRun run;
            run.font = 3;
            run.px = px;
            run.glyphs = {zui::ShapedGlyph{gid, 0, 0}};
            app.fonts.drawRun(run, 0, 0, zui::Color::rgb(0xFFFFFF));
            if (const zui::AtlasGlyph* g = app.fonts.atlasGlyph(3, px, gid); g && g->height > 0)
                shelfTop = int(g->v0 * 2048);
        }
    }
    ASSERT_GT(shelfTop, 2047 - 240);
    ASSERT_EQ(app.fonts.stats().atlasResets, resets) << "the atlas filled up while preparing";
    app.ui->buildHook = [](zui::Ui& ui) { ui.text("big", "MW", 400, 2, zui::Color::rgb(0xFFFFFF)); };
    app.ui->rebuildRequested = true;
    app.pump(1);
    ASSERT_GT(app.fonts.stats().atlasResets, resets);
    EXPECT_TRUE(app.ui->redrawRequested);
    app.pump(1);
    EXPECT_FALSE(app.ui->redrawRequested);
}

TEST_F(AppTest, ShutdownWhileAnotherThreadPosts) {
    start();
    std::atomic<bool> stop{false};
    std::thread poster([&] {
        while (!stop) {
            zg::mainQueue().post([] {});
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    app.pump(3);
    app.shutdown();
    stop = true;
    poster.join();
    zg::mainQueue().drain();
    EXPECT_EQ(app.window, nullptr);
}

} // namespace
