// Image nodes drawn with cover and contain fits, and their fade-in once decoded.
#include <gtest/gtest.h>

#include <stb_image_write.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "tests/support/temp_dir.h"
#include "tests/ui/ui_harness.h"
#include "ui/theme.h"

using namespace zui;
using zui::test::Harness;

namespace {

// Fills each RGBA byte with 180, so the picture is one flat shade, and returns its path as a
// "file:" source for the image cache.
std::string writePng(std::filesystem::path const& path, int w, int h) {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4, 180);
    stbi_write_png(path.c_str(), w, h, 4, pixels.data(), w * 4);
    return "file:" + path.string();
}

// Waits for the decode on the pool and its delivery through the main-thread queue.
bool loaded(Harness& h, std::string const& source) {
    // Up to 6000 rounds of 10 ms, about a minute. Each round drains the queue first, because the
    // entry turns Ready only once the result has been delivered on this thread.
    for (int i = 0; i < 6000; ++i) {
        zg::mainQueue().drain();
        ImageCache::Entry* e = h.images.get(source);
        if (e && e->state == ImageCache::State::Ready) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

struct ImageQuad {
    float x, y, w, h;
    float u0, v0, u1, v1;
    int alpha;
};

// Finds the first quad of mode 2 and rebuilds its box from the centre of two opposite corners and
// the half sizes stored in the vertex.
std::optional<ImageQuad> imageQuad(Renderer const& r) {
    auto const& v = r.vertices();
    for (std::size_t i = 0; i + 3 < v.size(); i += 4) {
        if (v[i].mode != 2) continue;
        float const cx = (v[i].x + v[i + 3].x) / 2, cy = (v[i].y + v[i + 3].y) / 2;
        return ImageQuad{cx - v[i].halfW, cy - v[i].halfH, v[i].halfW * 2, v[i].halfH * 2,
                         std::min(v[i].u, v[i + 3].u), std::min(v[i].v, v[i + 3].v), std::max(v[i].u, v[i + 3].u),
                         std::max(v[i].v, v[i + 3].v), v[i].a};
    }
    return std::nullopt;
}

} // namespace

// A 200 x 100 picture in a 100 x 100 box. Cover keeps scale 1 and shows 100 of the 200 columns, u
// from 0.25 to 0.75. Contain halves it to 100 x 50 and centres it, so y is (100 - 50) / 2 = 25.
TEST(FrameDrawImages, CoverCropsAndContainFits) {
    zg::test::TempDir dir;
    for (bool contain : {false, true}) {
        Harness h;
        setReducedMotion(true);
        std::string const src = writePng(dir.path() / "wide.png", 200, 100);
        h.show([&](Ui& ui) { ui.image("img", src, Style{}.px(100, 100).at(0, 0), 0, contain); });
        ASSERT_TRUE(loaded(h, src));
        h.ui.redrawRequested = true;
        h.frame();
        auto q = imageQuad(h.renderer);
        ASSERT_TRUE(q);
        if (!contain) {
            // The middle half of the texture fills the box.
            EXPECT_NEAR(q->w, 100, 0.5);
            EXPECT_NEAR(q->u1 - q->u0, 0.5, 0.02);
            EXPECT_NEAR((q->u0 + q->u1) / 2, 0.5, 0.02);
        } else {
            EXPECT_NEAR(q->w, 100, 0.5);
            EXPECT_NEAR(q->h, 50, 0.5);
            EXPECT_NEAR(q->y, 25, 0.5);
            EXPECT_NEAR(q->u1 - q->u0, 1, 0.02);
        }
        setReducedMotion(false);
    }
}

TEST(FrameDrawImages, DecodedImagesFadeIn) {
    zg::test::TempDir dir;
    Harness h;
    std::string const src = writePng(dir.path() / "a.png", 20, 20);
    h.show([&](Ui& ui) { ui.image("img", src, Style{}.px(100, 100), 0, false); });
    ASSERT_TRUE(loaded(h, src));
    h.ui.redrawRequested = true;
    // Ties the clock to the moment of loading, so the 90 ms step lands about half-way through the
    // fade, 255 / 2 = 128, however long the wait took.
    h.now = h.images.get(src)->loadedAt;
    h.frame(90);
    auto q = imageQuad(h.renderer);
    ASSERT_TRUE(q);
    EXPECT_NEAR(q->alpha, 128, 3);
    // The unfinished fade must keep asking for frames, or it would stop short of 255.
    EXPECT_TRUE(h.ui.animating);
    h.settle();
    EXPECT_EQ(imageQuad(h.renderer)->alpha, 255);
}
