/*
 * Checks how the renderer builds draw lists, tracks textures, clips, captures and starts, all
 * without a GPU. The fixture hands the renderer a no-op back-end and keeps a raw pointer to it, so
 * a test can read back the uploads, draws and read-backs it recorded. A typical test calls
 * beginFrame, issues draw calls, then either inspects vertices and batches at once or calls
 * endFrame and looks at what reached the back-end. The tests outside the fixture cover a renderer
 * before init, the choice of back-end by environment variable, the colour and rectangle helpers
 * and the byte layout of a colour.
 */
#include "ui/noop/noop_backend.h"
#include "ui/renderer.h"
#include "ui/shaders.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using zui::Color;
using zui::Rect;

class NoopRenderer : public ::testing::Test {
protected:
    void SetUp() override {
        auto backend = std::make_unique<zui::noop::NoopBackend>();
        // The raw pointer has to be taken before the move, which leaves the unique_ptr empty. It
        // stays usable only while the renderer keeps the back-end alive.
        noop = backend.get();
        zui::BackendInit init;
        // The clip and capture tests below expect exactly this 200 by 100 target.
        init.width = 200;
        init.height = 100;
        ASSERT_TRUE(renderer.initWithBackend(std::move(backend), init));
    }
    zui::Renderer renderer;
    zui::noop::NoopBackend* noop = nullptr;
};

TEST_F(NoopRenderer, TextureIdsCarrySlotAndGenerationAndStaleIdsAreIgnored) {
    // An id holds the slot in its low 16 bits and the generation above them: 0x10001 is slot 1,
    // generation 1, taken by the white texture during init.
    EXPECT_EQ(renderer.whiteTexture, 0x10001u);
    const std::vector<std::uint8_t> pixels(4 * 4 * 4, 7);
    const zui::TextureId second = renderer.createTexture(4, 4, false, pixels, false, false);
    EXPECT_EQ(second, 0x10002u);
    renderer.destroyTexture(second);
    // The freed slot 2 is handed out again with its generation raised, giving 0x20002, so the old
    // id 0x10002 no longer matches.
    const zui::TextureId reused = renderer.createTexture(4, 4, false, pixels, false, false);
    EXPECT_EQ(reused, 0x20002u);

    const auto uploads = noop->record.textureUploads;
    renderer.updateTexture(second, 0, 0, 1, 1, pixels);
    EXPECT_EQ(noop->record.textureUploads, uploads);
    renderer.destroyTexture(second); // stale: the reused slot stays live
    int w = 0, h = 0;
    EXPECT_TRUE(renderer.textureSize(reused, w, h));
    EXPECT_FALSE(renderer.textureSize(second, w, h));

    renderer.beginFrame(Color{});
    // Drawing with a stale id must add no geometry, rather than show whatever now lives in the
    // slot.
    renderer.drawImage(Rect{0, 0, 10, 10}, second, Color::rgb(0xFFFFFF), 0, {});
    EXPECT_TRUE(renderer.vertices().empty());

    // Id 0 is the failure value, returned here because the width is zero.
    EXPECT_EQ(renderer.createTexture(0, 4, false, {}, false, false), 0u);
    // Slot 1 exists but its generation is not 0x7FFF, so this call has to be ignored like any
    // other stale id.
    renderer.destroyTexture(0x7FFF0001u);
}

TEST_F(NoopRenderer, TextureBytesFollowFormat) {
    // The white texture is already counted, so the checks compare differences from this base.
    const std::uint64_t base = renderer.textureBytes;
    const zui::TextureId r8 = renderer.createTexture(256, 128, true, {}, true, true);
    // One byte per pixel gives 256 * 128 = 32768; the four-channel texture below adds 256 * 128 *
    // 4 = 131072.
    EXPECT_EQ(renderer.textureBytes - base, 32768u);
    const zui::TextureId rgba = renderer.createTexture(256, 128, false, {}, true, true);
    EXPECT_EQ(renderer.textureBytes - base, 32768u + 131072u);
    renderer.destroyTexture(r8);
    renderer.destroyTexture(rgba);
    EXPECT_EQ(renderer.textureBytes, base);
    renderer.beginFrame(Color{});
    renderer.endFrame();
    // The one texture left is the renderer's own white texture.
    EXPECT_EQ(renderer.textureCount, 1u);
}

TEST_F(NoopRenderer, UpdatableTextureReceivesSubRectangle) {
    const zui::TextureId id = renderer.createTexture(4, 2, true, {}, false, true);
    const std::uint8_t patch[4] = {1, 2, 3, 4};
    renderer.updateTexture(id, 1, 0, 2, 2, patch);
    // The back-end knows textures by its own handle, so the renderer's id is translated through
    // findTexture first.
    const auto* pixels = noop->texturePixels(renderer.findTexture(id)->handle);
    ASSERT_NE(pixels, nullptr);
    // The patch is tightly packed, two bytes a row: 1, 2 land in row 0 and 3, 4 in row 1, both
    // starting at column 1 of a four-wide texture.
    const std::vector<std::uint8_t> expected = {0, 1, 2, 0, 0, 3, 4, 0};
    EXPECT_EQ(*pixels, expected);
    // A rectangle reaching outside the texture is refused whole.
    renderer.updateTexture(id, 3, 0, 2, 2, patch);
    EXPECT_EQ(*pixels, expected);
}

TEST_F(NoopRenderer, QuadsBatchByTextureAndClip) {
    const zui::TextureId atlas = renderer.createTexture(8, 8, true, {}, true, true);
    renderer.beginFrame(Color::rgb(0x101010));
    renderer.fillRect(Rect{10, 10, 20, 20}, Color::rgb(0xFF0000), 4);
    renderer.fillRect(Rect{40, 10, 20, 20}, Color::rgb(0x00FF00), 4);
    ASSERT_EQ(renderer.batches().size(), 1u);
    // Both fills share texture and clip, so they join one batch of 2 quads * 6 indices.
    EXPECT_EQ(renderer.batches()[0].indexCount, 12u);

    renderer.beginFrame(Color{});
    renderer.fillRect(Rect{10, 10, 20, 20}, Color::rgb(0xFF0000), 4);
    renderer.glyph(Rect{20, 20, 5, 5}, atlas, {}, Color::rgb(0xFFFFFF));
    renderer.fillRect(Rect{40, 10, 20, 20}, Color::rgb(0x00FF00), 4);
    // Drawing order is kept, so the glyph's atlas splits the two fills: the last one cannot rejoin
    // the first batch and starts at index 2 * 6 = 12.
    ASSERT_EQ(renderer.batches().size(), 3u);
    EXPECT_EQ(renderer.batches()[2].firstIndex, 12u);

    renderer.pushClip(Rect{0, 0, 50, 50});
    renderer.fillRect(Rect{1, 1, 5, 5}, Color::rgb(0xFFFFFF), 0);
    // The texture is unchanged here; the new clip alone forces another batch.
    EXPECT_EQ(renderer.batches().size(), 4u);
    renderer.endFrame();
    EXPECT_EQ(renderer.batchCount, 4u);
    EXPECT_EQ(renderer.drawCalls, 4u);
    EXPECT_EQ(renderer.vertexCount, 16u);
    EXPECT_EQ(noop->record.lastDraws.size(), 4u);
    // Only endFrame counts as a frame at the back-end; the first beginFrame above was never ended,
    // and its quads were discarded by the second.
    EXPECT_EQ(noop->record.frames, 1u);
}

TEST_F(NoopRenderer, DegenerateTransparentAndOutsideQuadsAreDropped) {
    renderer.beginFrame(Color{});
    renderer.fillRect(Rect{0, 0, 0, 10}, Color::rgb(0xFFFFFF), 0);
    // The last argument is the outline's width, so this outline has nothing to draw.
    renderer.strokeRect(Rect{0, 0, 10, 10}, Color::rgb(0xFFFFFF), 0, 0);
    renderer.fillRect(Rect{0, 0, 10, 10}, Color::rgba(0xFFFFFF00), 0);
    renderer.pushClip(Rect{50, 0, 50, 50});
    renderer.drawImage(Rect{0, 0, 50, 10}, renderer.whiteTexture, Color::rgb(0xFFFFFF), 0, {}); // touches x0 only
    renderer.fillRect(Rect{0, 0, 20, 10}, Color::rgb(0xFFFFFF), 0);                               // left of the clip
    // 0.001 * 255 is about 0.26, which rounds to an alpha of zero, so the fill is dropped although
    // it lies inside the clip.
    renderer.opacity = 0.001f;
    renderer.fillRect(Rect{60, 10, 10, 10}, Color::rgb(0xFFFFFF), 0);
    EXPECT_TRUE(renderer.vertices().empty());

    renderer.opacity = 0.5f;
    renderer.fillRect(Rect{60, 10, 10, 10}, Color::rgb(0xFFFFFF), 0);
    ASSERT_EQ(renderer.vertices().size(), 4u);
    // 0.5 * 255 = 127.5 is rounded up, not truncated.
    EXPECT_EQ(renderer.vertices()[0].a, 128);
}

TEST_F(NoopRenderer, QuadGeometryRadiusClampAndMargin) {
    renderer.beginFrame(Color{});
    // The radius of 50 is clamped to half the shorter side, 20 / 2 = 10. The quad grows by one
    // pixel on each side, so x runs from 9 to 51 and y from 19 to 41.
    renderer.fillRect(Rect{10, 20, 40, 20}, Color::rgb(0xFFFFFF), 50);
    ASSERT_EQ(renderer.vertices().size(), 4u);
    const auto& tl = renderer.vertices()[0];
    const auto& br = renderer.vertices()[3];
    EXPECT_FLOAT_EQ(tl.x, 9);
    EXPECT_FLOAT_EQ(tl.y, 19);
    EXPECT_FLOAT_EQ(br.x, 51);
    EXPECT_FLOAT_EQ(br.y, 41);
    EXPECT_FLOAT_EQ(tl.radius, 10);
    // Local coordinates are measured from the rectangle's centre: 9 - 30 = -21, one pixel beyond
    // halfW.
    EXPECT_FLOAT_EQ(tl.localX, -21);
    EXPECT_FLOAT_EQ(tl.halfW, 20);
    EXPECT_FLOAT_EQ(tl.halfH, 10);
    // Texture coordinates are extended over the margin, one pixel of 40 across and one of 20 down,
    // so 0 to 1 still spans the rectangle itself.
    EXPECT_FLOAT_EQ(tl.u, -1.0f / 40);
    EXPECT_FLOAT_EQ(br.v, 1 + 1.0f / 20);

    renderer.beginFrame(Color{});
    // Images get no margin. The last argument is x, y, width and height in texture space, so the
    // right edge is at 0.25 + 0.5 = 0.75.
    renderer.drawImage(Rect{0, 0, 10, 10}, renderer.whiteTexture, Color::rgb(0xFFFFFF), 0, {0.25f, 0, 0.5f, 1});
    ASSERT_EQ(renderer.vertices().size(), 4u);
    EXPECT_FLOAT_EQ(renderer.vertices()[0].x, 0);
    EXPECT_FLOAT_EQ(renderer.vertices()[1].u, 0.75f);
    EXPECT_FLOAT_EQ(renderer.vertices()[0].mode, 2);
}

TEST_F(NoopRenderer, ClipStackAndScissor) {
    EXPECT_EQ(renderer.clipRect(), (Rect{0, 0, 200, 100}));
    renderer.beginFrame(Color{});
    // Popping an empty stack is harmless and leaves the whole target as the clip.
    renderer.popClip();
    EXPECT_EQ(renderer.clipRect(), (Rect{0, 0, 200, 100}));
    renderer.pushClip(Rect{10.5f, 20.2f, 100.25f, 50});
    // A nested clip is intersected with its parent, so this larger one changes nothing.
    renderer.pushClip(Rect{-50, -50, 500, 500});
    EXPECT_FLOAT_EQ(renderer.clipRect().x, 10.5f);
    EXPECT_FLOAT_EQ(renderer.clipRect().w, 100.25f);
    EXPECT_NEAR(renderer.clipRect().h, 50, 1e-4);
    renderer.fillRect(Rect{20, 30, 10, 10}, Color::rgb(0xFFFFFF), 0);
    renderer.endFrame();
    ASSERT_EQ(noop->record.lastDraws.size(), 1u);
    const auto& d = noop->record.lastDraws[0];
    EXPECT_EQ(d.scissorX, 10);
    EXPECT_EQ(d.scissorY, 20);
    // The scissor is widened outwards to whole pixels: 10.5 to 110.75 becomes 10 to 111, and 20.2
    // to 70.2 becomes 20 to 71, hence 101 by 51.
    EXPECT_EQ(d.scissorW, 101);
    EXPECT_EQ(d.scissorH, 51);

    renderer.beginFrame(Color{});
    renderer.pushClip(Rect{300, 300, 10, 10});
    EXPECT_EQ(renderer.clipRect().w, 0);
    renderer.fillRect(Rect{300, 300, 5, 5}, Color::rgb(0xFFFFFF), 0);
    EXPECT_TRUE(renderer.vertices().empty());
}

TEST_F(NoopRenderer, OversizedFrameIsSkippedWhole) {
    renderer.beginFrame(Color{});
    // 20500 quads make 82000 vertices, more than one frame may submit. The frame is dropped
    // entirely, not cut short, yet vertexCount still reports what was asked for.
    for (int i = 0; i < 20500; ++i) renderer.fillRect(Rect{1, 1, 5, 5}, Color::rgb(0xFFFFFF), 0);
    const auto submits = noop->record.drawSubmits;
    renderer.endFrame();
    EXPECT_EQ(noop->record.drawSubmits, submits);
    EXPECT_EQ(renderer.drawCalls, 0u);
    EXPECT_EQ(renderer.vertexCount, 82000u);

    renderer.beginFrame(Color{});
    // 80000 vertices still fit, which also shows that an oversized frame does not spoil the next
    // one.
    for (int i = 0; i < 20000; ++i) renderer.fillRect(Rect{1, 1, 5, 5}, Color::rgb(0xFFFFFF), 0);
    renderer.endFrame();
    EXPECT_EQ(renderer.drawCalls, 1u);
}

TEST_F(NoopRenderer, CaptureDeliversOrFailsAfterRetries) {
    renderer.beginFrame(Color::rgb(0x336699));
    renderer.endFrame();
    int w = 0, h = 0;
    auto pixels = renderer.capture(w, h);
    ASSERT_TRUE(pixels);
    EXPECT_EQ(w, 200);
    EXPECT_EQ(h, 100);
    EXPECT_EQ((*pixels)[0], 0x33);
    EXPECT_EQ((*pixels)[3], 255);

    noop->record.deliverCaptures = false;
    const auto before = noop->record.readBacks;
    auto failed = renderer.capture(w, h);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().code, "capture_failed");
    EXPECT_EQ(failed.error().message, "screenshot not delivered");
    // Each attempt reads back once, so capture gives up after four tries.
    EXPECT_EQ(noop->record.readBacks - before, 4u);
}

TEST(Renderer, NotReadyBeforeInit) {
    zui::Renderer renderer;
    int w = 0, h = 0;
    auto pixels = renderer.capture(w, h);
    ASSERT_FALSE(pixels);
    EXPECT_EQ(pixels.error().code, "not_ready");
    EXPECT_EQ(pixels.error().message, "renderer not initialized");
    renderer.beginFrame(Color{});
    renderer.fillRect(Rect{0, 0, 10, 10}, Color::rgb(0xFFFFFF), 0);
    EXPECT_TRUE(renderer.vertices().empty());
    EXPECT_EQ(renderer.createTexture(1, 1, false, {}, false, false), 0u);
}

TEST(Renderer, EnvironmentSelectsNoopAndForeignNamesFallBack) {
    ::setenv("ZUI_RENDERER", "noop", 1);
    zui::Renderer renderer;
    ASSERT_TRUE(renderer.init(nullptr, nullptr, 64, 32, true, true, 0));
    EXPECT_EQ(renderer.backendName, "Noop");
    // The same object is started again below, so shutdown has to leave it ready for another init.
    renderer.shutdown();
    // Without a GL-capable window the default back-end cannot start.
    ::setenv("ZUI_RENDERER", "d3d11", 1);
    auto failed = renderer.init(nullptr, nullptr, 64, 32, true, true, 0);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().code, "gpu_init");
    ::unsetenv("ZUI_RENDERER");
}

TEST(DrawMath, LerpIntersectAndShaderTable) {
    // A factor above 1 is clamped to the end colour.
    EXPECT_EQ(zui::lerpColor(Color::rgb(0), Color::rgb(0xFFFFFF), 1.5f), Color::rgb(0xFFFFFF));
    EXPECT_EQ(zui::lerpColor(Color::rgba(0), Color::rgba(0xFFFFFFFF), 0.5f).r, 128);
    // Rectangles that miss each other in x give width 0, never a negative one, while y still
    // overlaps from 5 to 10.
    EXPECT_EQ(zui::intersect(Rect{0, 0, 10, 10}, Rect{20, 5, 5, 5}), (Rect{20, 5, 0, 5}));
    EXPECT_NE(zui::findShader("vs_ui", "glsl"), nullptr);
    EXPECT_NE(zui::findShader("fs_ui", "glsl"), nullptr);
    // Lookup needs an exact match of name and language, case included; otherwise it returns null.
    EXPECT_EQ(zui::findShader("vs_ui", "metal"), nullptr);
    EXPECT_EQ(zui::findShader("VS_UI", "glsl"), nullptr);
}

TEST(ColorType, BytesInMemoryAreRgba) {
    const Color c = Color::rgba(0x11223344);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&c);
    EXPECT_EQ(bytes[0], 0x11);
    EXPECT_EQ(bytes[3], 0x44);
    // Red sits in the lowest byte of the word, so 0x11223344 written as RGBA reads back as
    // 0x44332211 on a little-endian machine.
    EXPECT_EQ(c.word(), 0x44332211u);
    EXPECT_EQ(Color::fromWord(c.word()), c);
}

} // namespace
