// Frames drawn by the OpenGL back-end in a real window, read back and checked at chosen pixels.
#include "tests/support/temp_dir.h"
#include "ui/fonts.h"
#include "ui/renderer.h"
#include "ui/sdl/sdl_window.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using zui::Color;
using zui::Rect;

struct Pixel {
    int r, g, b;
};

// Each test opens its own window and starts the renderer on that window's native handles. Tests
// draw between beginFrame and frame(), and look at pixels only after frame() has filled the shot.
class GlPixels : public ::testing::Test {
protected:
    void SetUp() override {
        // Without a display there is no window to draw in, so the test is skipped instead of
        // failed.
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
        ::unsetenv("ZUI_RENDERER");
        zui::sdl::WindowConfig config;
        config.title = "pixels";
        config.width = 960;
        config.height = 600;
        auto made = zui::sdl::createWindow(config);
        ASSERT_TRUE(made) << made.error().message;
        window = std::move(*made);
        window->show();
        const zui::WindowInfo info = window->info();
        auto started = renderer.init(info.osWindow, info.osDisplay, info.width, info.height, false, true,
                                     info.osHandleType, info.glSurface);
        ASSERT_TRUE(started) << started.error().message;
        // The pixel checks are meant for OpenGL, so a start on any other back-end must stop the
        // test here.
        ASSERT_EQ(renderer.backendName, "OpenGL");
    }
    // GoogleTest runs this even when SetUp skipped or failed, so shutdown is also called on a
    // renderer that never started.
    void TearDown() override { renderer.shutdown(); }

    // Ends the frame, then captures it, setting w, h and shot together. The size check keeps the
    // index computed in at() meaningful.
    void frame() {
        renderer.endFrame();
        auto pixels = renderer.capture(w, h);
        ASSERT_TRUE(pixels) << pixels.error().message;
        shot = std::move(*pixels);
        ASSERT_EQ(shot.size(), std::size_t(w) * std::size_t(h) * 4);
    }
    // Rows are stored top first with four bytes per pixel; with w = 960, at(5, 5) reads from byte
    // (5 * 960 + 5) * 4 = 19220. Alpha is left out and nothing checks the range, so x must stay
    // below w and y below h.
    Pixel at(int x, int y) const {
        const std::size_t i = (std::size_t(y) * std::size_t(w) + std::size_t(x)) * 4;
        return Pixel{shot[i], shot[i + 1], shot[i + 2]};
    }
    static void expectNear(Pixel p, Pixel q, int tolerance = 2) {
        EXPECT_NEAR(p.r, q.r, tolerance);
        EXPECT_NEAR(p.g, q.g, tolerance);
        EXPECT_NEAR(p.b, q.b, tolerance);
    }

    // Declared before the renderer so that it is destroyed after it; the renderer draws into this
    // window.
    std::unique_ptr<zui::Window> window;
    zui::Renderer renderer;
    std::vector<std::uint8_t> shot;
    int w = 0, h = 0;
};

TEST_F(GlPixels, FillClearAndCaptureOrientation) {
    renderer.beginFrame(Color::rgb(0x102030));
    // Only the top-left corner: a capture that is upside down puts it at the bottom.
    renderer.fillRect(Rect{0, 0, 40, 30}, Color::rgb(0xFF0000), 0);
    renderer.fillRect(Rect{100, 100, 200, 100}, Color::rgb(0x00C040), 0);
    frame();
    expectNear(at(5, 5), {255, 0, 0});
    // Near the bottom edge only the clear colour may appear; red here would mean a flipped
    // capture.
    expectNear(at(5, h - 5), {0x10, 0x20, 0x30});
    expectNear(at(150, 150), {0, 0xC0, 0x40});
    expectNear(at(350, 150), {0x10, 0x20, 0x30});
    EXPECT_EQ(shot[3], 255);
    EXPECT_GT(renderer.drawCalls, 0u);
}

TEST_F(GlPixels, EdgesAreAntiAliasedWithinOnePixel) {
    renderer.beginFrame(Color::rgb(0x000000));
    // A left edge half-way through pixel column 100.
    renderer.fillRect(Rect{100.5f, 100, 100, 50}, Color::rgb(0xFFFFFF), 0);
    renderer.fillRect(Rect{300, 100, 100, 100}, Color::rgb(0xFFFFFF), 30);
    frame();
    expectNear(at(99, 120), {0, 0, 0});
    // Half of this pixel is covered, so it should be near 128. The wider tolerance leaves room for
    // how the shader rounds coverage.
    expectNear(at(100, 120), {128, 128, 128}, 12);
    expectNear(at(101, 120), {255, 255, 255});
    // Rounded corner: the corner pixel stays background, the middle is filled, and the
    // arc has intermediate values.
    expectNear(at(300, 100), {0, 0, 0});
    expectNear(at(350, 150), {255, 255, 255});
    bool partial = false;
    // Walks the diagonal from the corner. With radius 30 the arc crosses it about 30 - 30 / 1.414
    // = 8.8 pixels in, so 30 steps are enough to pass over the blended edge.
    for (int d = 0; d < 30; ++d) {
        const int v = at(300 + d, 100 + d).r;
        partial = partial || (v > 20 && v < 235);
    }
    EXPECT_TRUE(partial);
}

TEST_F(GlPixels, OutlineLiesInsideTheRect) {
    renderer.beginFrame(Color::rgb(0x000000));
    renderer.strokeRect(Rect{100, 100, 100, 100}, Color::rgb(0x00FF00), 0, 4);
    frame();
    // The 4 pixel outline covers x from 100 to 104, so 101 is lit, while 98 outside and 150 in the
    // middle stay black.
    expectNear(at(101, 150), {0, 255, 0});
    expectNear(at(150, 150), {0, 0, 0});
    expectNear(at(98, 150), {0, 0, 0});
}

TEST_F(GlPixels, ScissorClipsFromTheTop) {
    renderer.beginFrame(Color::rgb(0x000000));
    renderer.pushClip(Rect{0, 0, 50, 40});
    renderer.fillRect(Rect{0, 0, 200, 200}, Color::rgb(0xFFFF00), 0);
    // The fill keeps the clip that was active when it was drawn; popping before the frame is
    // submitted does not widen it.
    renderer.popClip();
    frame();
    expectNear(at(25, 20), {255, 255, 0});
    expectNear(at(75, 20), {0, 0, 0});
    expectNear(at(25, 60), {0, 0, 0});
    // OpenGL counts scissor rows from the bottom. Without a conversion the lit area would appear
    // here instead of at the top.
    expectNear(at(25, h - 20), {0, 0, 0});
}

TEST_F(GlPixels, TextureUploadKeepsTexelOrder) {
    // 2x2 texels: red, green on the top row; blue, white below.
    const std::uint8_t texels[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    const zui::TextureId image = renderer.createTexture(2, 2, false, texels, false, false);
    ASSERT_NE(image, 0u);
    // Created without data, so its coverage is zero wherever the update below does not write.
    const zui::TextureId atlas = renderer.createTexture(4, 4, true, {}, false, true);
    const std::uint8_t full[4] = {255, 255, 255, 255};
    renderer.updateTexture(atlas, 2, 2, 2, 2, full);

    renderer.beginFrame(Color::rgb(0x000000));
    renderer.drawImage(Rect{200, 200, 100, 100}, image, Color::rgb(0xFFFFFF), 0, {0, 0, 1, 1});
    renderer.glyph(Rect{400, 200, 40, 40}, atlas, {0, 0, 1, 1}, Color::rgb(0xFF8000));
    frame();
    // Each texel is stretched to 50 by 50 pixels, and the four samples sit at the texel centres,
    // away from the borders between them.
    expectNear(at(225, 225), {255, 0, 0});
    expectNear(at(275, 225), {0, 255, 0});
    expectNear(at(225, 275), {0, 0, 255});
    expectNear(at(275, 275), {255, 255, 255});
    // Only the updated bottom-right quarter of the glyph texture has coverage.
    expectNear(at(430, 230), {255, 128, 0});
    expectNear(at(410, 210), {0, 0, 0});
    renderer.destroyTexture(image);
    renderer.destroyTexture(atlas);
}

TEST_F(GlPixels, TextFromTheGlyphAtlas) {
    zui::Fonts fonts;
    // The fonts are given the renderer at init, so it must be running by now; they are shut down
    // at the end of the test, before TearDown stops it.
    auto loaded = fonts.init(renderer, zg::test::binaryDir() / "app" / "resources" / "zenvarui" / "fonts");
    ASSERT_TRUE(loaded) << loaded.error().message;
    renderer.beginFrame(Color::rgb(0x000000));
    const zui::ShapedRun& run = fonts.shape("HHHH", zui::kFontBold, 48);
    const zui::FontMetrics m = fonts.metrics(zui::kFontBold, 48);
    // The y of 200 is the baseline, so the text rises from there and a row half an ascender higher
    // crosses the stems.
    fonts.drawRun(run, 100, 200, Color::rgb(0x40FF80));
    frame();
    // Stems of the H are solid; above the ascender nothing is drawn.
    int lit = 0;
    for (int x = 100; x < 100 + int(run.width); ++x) {
        const Pixel p = at(x, 200 - int(m.ascender / 2));
        // Accepts only pixels close to the full text colour, red 64 and green 255; blended edge
        // pixels fall outside these limits.
        if (p.g > 240 && p.r > 50 && p.r < 80) ++lit;
    }
    // Four letters have eight stems, so the row must hold more than one solid column per stem.
    EXPECT_GT(lit, 8);
    for (int x = 100; x < 100 + int(run.width); ++x) expectNear(at(x, 200 - int(m.ascender) - 4), {0, 0, 0});
    fonts.shutdown();
}

TEST_F(GlPixels, ResizeAndStatistics) {
    renderer.beginFrame(Color::rgb(0x000000));
    for (int i = 0; i < 100; ++i) renderer.fillRect(Rect{float(i), 0, 5, 5}, Color::rgb(0xFFFFFF), 2);
    renderer.endFrame();
    // 100 quads of 4 vertices, all with the same texture and clip, go out in a single draw call.
    EXPECT_EQ(renderer.vertexCount, 400u);
    EXPECT_EQ(renderer.drawCalls, 1u);
    EXPECT_GE(renderer.submitMs, 0);
    EXPECT_EQ(renderer.textureCount, 1u);
    renderer.resize(renderer.width, renderer.height);
    // A zero width, as a minimized window may report, must not replace the last usable size.
    renderer.resize(0, 10);
    EXPECT_GT(renderer.width, 0);
}

} // namespace
