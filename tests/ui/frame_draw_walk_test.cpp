/*
 * Checks what the drawing pass does with a node tree: opacity, hover growth, fade-in, scrollbars,
 * culling, masked text and counters. A test typically builds its tree in the callback given to
 * show(), moves the pointer or clock of the harness, runs frames, then reads the renderer's
 * vertices or the rectangles passed to canvas callbacks. Reduced motion is set outside the
 * harness, so the tests that turn it on turn it off again at the end.
 */
#include <gtest/gtest.h>

#include <optional>

#include "tests/ui/ui_harness.h"
#include "ui/draw_context.h"
#include "ui/theme.h"

using namespace zui;
using zui::test::Harness;

namespace {

// The first quad of the frame whose top-left vertex is at (x, y).
std::optional<UiVertex> quadAt(Renderer const& r, float x, float y, float tolerance = 0.01f) {
    auto const& v = r.vertices();
    for (std::size_t i = 0; i + 3 < v.size(); i += 4) {
        // Fill quads carry an anti-aliasing margin: compare the quad's centre and size.
        float const cx = (v[i].x + v[i + 3].x) / 2, cy = (v[i].y + v[i + 3].y) / 2;
        // The half sizes leave the margin out, so this is the corner the layout gave the box, not
        // the corner of the drawn vertices.
        float const left = cx - v[i].halfW, top = cy - v[i].halfH;
        if (std::abs(left - x) < tolerance && std::abs(top - y) < tolerance) return v[i];
    }
    return std::nullopt;
}

} // namespace

TEST(FrameDrawWalk, DisabledNodesDrawAtReducedOpacity) {
    Harness h;
    h.show([](Ui& ui) {
        ui.begin("half", Style{}.px(200, 200));
        ui.current->opacity = 0.5f;
        Node* d = ui.box("d", Style{}.px(100, 40));
        d->background = kWhite;
        d->clickable = true;
        d->disabled = true;
        d->hoverBackground = theme().accent;
        ui.end();
    });
    auto q = quadAt(h.renderer, 0, 0);
    ASSERT_TRUE(q);
    // The parent's opacity and the disabled factor multiply: 57.375 becomes 57.
    EXPECT_EQ(q->a, 57);  // 255 * 0.5 * 0.45
    // Resting the pointer on it neither hovers nor keeps frames coming.
    h.move(10, 10);
    EXPECT_LE(h.settle(), 1);
    EXPECT_FLOAT_EQ(h.ui.state("root/half/d").hover, 0);
    q = quadAt(h.renderer, 0, 0);
    ASSERT_TRUE(q);
    EXPECT_EQ(q->r, 255);  // no blend towards the hover colour
}

// A scale of 1.035 adds 7 px to the width of 200 and 3.5 px to the height of 100, half on each
// side, so the corner moves out by 3.5 and 1.75. The canvas inside must still be given its
// unscaled position.
TEST(FrameDrawWalk, HoverScaleGrowsTheBoxNotTheContent) {
    Harness h;
    Rect canvasRect;
    h.show([&](Ui& ui) {
        ui.begin("tile", Style{}.px(200, 100).at(100, 100));
        ui.current->clickable = true;
        ui.current->hoverScale = 1.035f;
        ui.current->background = theme().surface;
        ui.canvas("c", Style{}.px(50, 50), [&](DrawContext&, Rect const& r) { canvasRect = r; });
        ui.end();
    });
    h.move(150, 150);
    h.settle();
    EXPECT_TRUE(quadAt(h.renderer, 100 - 3.5f, 100 - 1.75f));
    EXPECT_FLOAT_EQ(canvasRect.x, 100);
    EXPECT_FLOAT_EQ(canvasRect.y, 100);
}

TEST(FrameDrawWalk, FadeInSlidesUpIntoPlace) {
    Harness h;
    std::vector<float> ys;
    h.show([&](Ui& ui) {
        ui.begin("card", Style{}.px(100, 100).at(0, 100));
        ui.current->fadeIn = true;
        ui.canvas("c", Style{}.px(10, 10), [&](DrawContext&, Rect const& r) { ys.push_back(r.y); });
        ui.end();
    });
    int const frames = h.settle();
    ASSERT_FALSE(ys.empty());
    EXPECT_GT(ys.front(), 100 + 7);
    EXPECT_NEAR(ys.back(), 100, 0.05);
    EXPECT_LT(frames, 60);
    setReducedMotion(true);
    ys.clear();
    // Forgetting the node states makes the card new again. With the old state its fade would
    // already be over, and starting at 100 would prove nothing about reduced motion.
    h.ui.states.clear();
    h.ui.rebuildRequested = true;
    h.frame();
    EXPECT_FLOAT_EQ(ys.front(), 100);
    setReducedMotion(false);
}

TEST(FrameDrawWalk, ScrollbarFadesAfterTheLastScroll) {
    Harness h;
    setReducedMotion(true);
    h.show([](Ui& ui) {
        ui.begin("list", Style{}.px(300, 200).scrollY());
        ui.box("x", Style{}.h(1000));
        ui.end();
        // This list overflows by a single pixel, 201 against 200, and shares the x range of the
        // first one, so a thumb drawn for it would also be found by thumbAlpha.
        ui.begin("barely", Style{}.px(300, 200).scrollY());
        ui.box("x", Style{}.h(201));
        ui.end();
    });
    h.wheel(10, 10, -1);
    double const scrolled = h.ui.lastScrollMs;
    // Looks for a quad whose left edge is at 300 - 6 = 294, at any height, and gives its alpha, or
    // -1 when there is no such quad.
    auto thumbAlpha = [&]() -> int {
        for (std::size_t i = 0; i + 3 < h.renderer.vertices().size(); i += 4) {
            auto const& v = h.renderer.vertices()[i];
            float const cx = (v.x + h.renderer.vertices()[i + 3].x) / 2;
            if (std::abs(cx - v.halfW - (300 - 6)) < 0.01f) return v.a;
        }
        return -1;
    };
    h.frame();
    EXPECT_EQ(thumbAlpha(), 70);
    // The frame below makes up the 16 ms held back here, so it draws at 1000 ms. The expected 47
    // is two thirds of 70, as in a linear fade from 900 to 1200 ms.
    h.now = scrolled + 1000 - 16;
    h.ui.redrawRequested = true;
    h.frame();
    EXPECT_EQ(thumbAlpha(), 47);
    // The fade keeps frames coming on its own, and ends by 1200 ms.
    int drawn = 0;
    while (h.now < scrolled + 1400 && drawn < 100) drawn += h.frame(20) ? 1 : 0;
    EXPECT_GT(drawn, 0);
    // Forces one more draw, so the vertices read next come from a frame after the end of the fade.
    h.ui.redrawRequested = true;
    h.frame();
    EXPECT_EQ(thumbAlpha(), -1);
    setReducedMotion(false);
}

TEST(FrameDrawWalk, CullingSkipsFarNodesButWalksOpenBoxes) {
    Harness h(400, 300);
    // Counts over all frames, so the expected 7 also means that the rows were drawn just once.
    int drawnCanvases = 0;
    h.show([&](Ui& ui) {
        ui.begin("list", Style{}.h(300).scrollY());
        for (int i = 0; i < 100; ++i)
            ui.canvas("c" + std::to_string(i), Style{}.h(50), [&](DrawContext&, Rect const&) { ++drawnCanvases; });
        ui.end();
    });
    // Six rows are visible, and the one just below is within the 32 px margin.
    EXPECT_EQ(drawnCanvases, 7);
}

// One bullet, three bytes long, stands for each character and not each byte: the last two input
// bytes form one UTF-8 character, so four bytes give three bullets.
TEST(FrameDrawWalk, MaskText) {
    EXPECT_EQ(maskText("ab\xC3\xA9"), "\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2");
    EXPECT_EQ(maskText(""), "");
}

TEST(FrameDrawWalk, StatisticsAfterADraw) {
    Harness h;
    h.show([](Ui& ui) {
        for (int i = 0; i < 5; ++i) ui.box("b" + std::to_string(i))->clickable = true;
    });
    // The root counts as a node beside the five boxes, but only the clickable boxes hold a state.
    EXPECT_EQ(h.ui.nodeCount, 6u);
    EXPECT_EQ(h.ui.stateCount, 5u);
    EXPECT_EQ(h.ui.draws, 1u);
    EXPECT_GE(h.ui.drawMs, 0);
}
