// Fonts, glyph atlas, shaping and wrapping with the real font files of the resource folder.
#include "tests/support/temp_dir.h"
#include "ui/fonts.h"
#include "ui/icons.h"
#include "ui/middle_cut.h"
#include "ui/noop/noop_backend.h"
#include "ui/renderer.h"
#include "ui/utf8.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

namespace {

using zui::Color;

// Built from binaryDir() rather than the working directory, so the tests need the app's resource
// folder to be in place below it.
std::filesystem::path fontsDir() { return zg::test::binaryDir() / "app" / "resources" / "zenvarui" / "fonts"; }

// gtest makes a new fixture for each test, so caches, atlas and counters start fresh and exact
// counts can be compared. SetUp leaves a frame open and no test begins another, so the vertices of
// several draws add up.
class FontsTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto backend = std::make_unique<zui::noop::NoopBackend>();
        // Taken before the move below, because the unique_ptr is null afterwards. The renderer
        // then owns the backend; noop just reads its records.
        noop = backend.get();
        zui::BackendInit init;
        init.width = 800;
        init.height = 600;
        ASSERT_TRUE(renderer.initWithBackend(std::move(backend), init));
        auto loaded = fonts.init(renderer, fontsDir());
        ASSERT_TRUE(loaded) << loaded.error().message;
        renderer.beginFrame(Color{});
    }
    // Lets tests derive limits from the same font instead of writing glyph widths down. A new text
    // adds a run to the shape cache, so count shapedRuns before calling this.
    float W(std::string_view s, std::uint8_t font = 0, float px = 16) { return fonts.shape(s, font, px).width; }
    std::vector<std::string> texts(const std::vector<zui::TextLine>& lines) {
        std::vector<std::string> out;
        for (const auto& l : lines) out.push_back(l.text);
        return out;
    }

    zui::Renderer renderer;
    zui::noop::NoopBackend* noop = nullptr;
    zui::Fonts fonts;
};

TEST_F(FontsTest, MetricsUseTheIntegerSize) {
    // The heights agree with 1.4 times the whole size, rounded: 14 gives 19.6 and so 20, 12 gives
    // 16.8 and so 17, 24 gives 33.6 and so 34. Size 0 counts as 1, hence 1.4 and a height of 1.
    EXPECT_FLOAT_EQ(fonts.metrics(0, 14).lineHeight, 20);
    EXPECT_FLOAT_EQ(fonts.metrics(0, 12).lineHeight, 17);
    EXPECT_FLOAT_EQ(fonts.metrics(0, 24).lineHeight, 34);
    EXPECT_FLOAT_EQ(fonts.metrics(0, 0).lineHeight, 1);
    const zui::FontMetrics m = fonts.metrics(3, 16);
    EXPECT_GT(m.ascender, 10);
    EXPECT_LT(m.ascender, 20);
    EXPECT_GT(m.descender, 2);
    EXPECT_EQ(zui::pixelSize(16.5f), 17);
    EXPECT_EQ(zui::pixelSize(0.3f), 1);
}

TEST_F(FontsTest, ShapingIsCachedPerFontAndIntegerSize) {
    const zui::ShapedRun& empty = fonts.shape("", 0, 16);
    EXPECT_TRUE(empty.glyphs.empty());
    EXPECT_EQ(empty.width, 0);
    EXPECT_EQ(fonts.stats().shapedRuns, 1u);

    // 16.4 and 15.6 both round to 16, so the second call has to return the same object. The
    // reference is read again at the end, after more texts were shaped, so adding runs must not
    // move cached ones.
    const zui::ShapedRun& a = fonts.shape("Library", 0, 16.4f);
    const zui::ShapedRun& b = fonts.shape("Library", 0, 15.6f);
    EXPECT_EQ(&a, &b);
    EXPECT_EQ(a.px, 16);
    EXPECT_EQ(a.glyphs.size(), 7u);
    EXPECT_EQ(a.width, std::ceil(a.width));
    EXPECT_GT(a.width, 40);
    EXPECT_LT(a.width, 70);
    EXPECT_EQ(fonts.stats().shapedRuns, 2u);
    // Heavier weights and larger sizes are wider.
    EXPECT_GT(W("Library", 3), W("Library", 0));
    EXPECT_GT(W("Library", 0, 32), W("Library", 0, 16) * 1.8f);
    EXPECT_EQ(fonts.shape("x", 0, 0.3f).px, 1);
    // Glyph x positions grow along the run.
    for (std::size_t i = 1; i < a.glyphs.size(); ++i) EXPECT_GT(a.glyphs[i].x, a.glyphs[i - 1].x);
}

TEST_F(FontsTest, ShapeCacheIsDroppedWholeAboveItsLimit) {
    // The loop watches the counter instead of i, so it stops at exactly 8192 runs; each number is
    // a new text and adds one.
    for (int i = 0; fonts.stats().shapedRuns < 8192; ++i) fonts.shape(std::to_string(i), 0, 12);
    fonts.trimShapeCache();
    EXPECT_EQ(fonts.stats().shapedRuns, 8192u);
    // 8192 runs are still allowed. This one makes 8193, and the next trim empties the cache
    // instead of removing single entries.
    fonts.shape("one more", 0, 12);
    fonts.trimShapeCache();
    EXPECT_EQ(fonts.stats().shapedRuns, 0u);
}

TEST_F(FontsTest, IconFontHoldsTheTableCodePoints) {
    for (const char* name : {"activity", "toilet", "arrow-right", "zoom-out"}) {
        const int cp = zui::iconByName(name);
        ASSERT_NE(cp, 0) << name;
        const zui::ShapedRun& run = fonts.shape(zui::encodeUtf8(std::uint32_t(cp)), zui::kFontIcons, 24);
        // Glyph 0 is what a TrueType font gives for a character it lacks, so a nonzero index shows
        // that the font really holds the icon.
        ASSERT_EQ(run.glyphs.size(), 1u) << name;
        EXPECT_NE(run.glyphs[0].glyph, 0u) << name;
    }
}

TEST_F(FontsTest, DrawingRasterisesOnceAndPacksShelves) {
    const zui::ShapedRun& run = fonts.shape("Ab c", 0, 20);
    fonts.drawRun(run, 10, 50, Color::rgba(0xFFFFFF00));
    EXPECT_EQ(fonts.stats().glyphs, 0u);
    EXPECT_TRUE(renderer.vertices().empty());

    const auto uploadsBefore = noop->record.textureUploads;
    fonts.drawRun(run, 10, 50, Color::rgb(0xFFFFFF));
    EXPECT_EQ(fonts.stats().glyphs, 4u);
    EXPECT_EQ(renderer.vertices().size(), 3u * 4u); // the space draws nothing
    // The new glyphs of a run go up in one upload, not one each.
    EXPECT_EQ(noop->record.textureUploads, uploadsBefore + 1);

    const zui::AtlasGlyph* first = fonts.atlasGlyph(0, 20, run.glyphs[0].glyph);
    const zui::AtlasGlyph* second = fonts.atlasGlyph(0, 20, run.glyphs[1].glyph);
    const zui::AtlasGlyph* space = fonts.atlasGlyph(0, 20, run.glyphs[2].glyph);
    ASSERT_TRUE(first && second && space);
    // Multiplying by the atlas side of 2048 turns texture coordinates into texels. The first glyph
    // starts at texel 1 and the next leaves a gap of one texel: with a width of 14 the second
    // starts at 1 + 14 + 1 = 16.
    EXPECT_FLOAT_EQ(first->u0 * 2048, 1);
    EXPECT_FLOAT_EQ(first->v0 * 2048, 1);
    EXPECT_FLOAT_EQ(second->u0 * 2048, 1 + first->width + 1);
    EXPECT_EQ(space->width, 0);
    EXPECT_EQ(space->u0, 0);
    EXPECT_EQ(space->u1, 0);
    // Glyph quads sit on whole pixels, one texel per pixel.
    const zui::UiVertex& tl = renderer.vertices()[0];
    EXPECT_EQ(tl.x, std::round(tl.x));
    EXPECT_FLOAT_EQ(renderer.vertices()[1].x - tl.x, float(first->width));

    fonts.drawRun(run, 10, 80, Color::rgb(0xFFFFFF));
    EXPECT_EQ(noop->record.textureUploads, uploadsBefore + 1);
    EXPECT_EQ(renderer.vertices().size(), 6u * 4u);

    // The same glyph at another integer size is a second entry.
    fonts.drawRun(fonts.shape("A", 0, 21), 0, 0, Color::rgb(0xFFFFFF));
    EXPECT_NE(fonts.atlasGlyph(0, 21, run.glyphs[0].glyph), nullptr);
}

TEST_F(FontsTest, FullAtlasResetsAndRefills) {
    const std::uint64_t generation = fonts.atlasGeneration();
    // Thirteen capitals at this size do not fit into 2048 x 2048 texels together, so a single
    // drawRun has to run out of room and start the atlas again. The generation is read first, as
    // the mark to compare with.
    const zui::ShapedRun& big = fonts.shape("MWQOBDHKNUXYZ", 3, 700);
    const auto bytesBefore = noop->record.uploadedBytes;
    fonts.drawRun(big, 0, 700, Color::rgb(0xFFFFFF));
    EXPECT_GE(fonts.stats().atlasResets, 1u);
    EXPECT_TRUE(fonts.atlasResetSince(generation));
    // The whole atlas went up in that call.
    EXPECT_GE(noop->record.uploadedBytes - bytesBefore, 2048u * 2048u);
    // The glyph that caused the reset sits at the atlas origin.
    bool atOrigin = false;
    // Which letter meets the full atlas depends on the glyph shapes, so any of them may sit at
    // texel (1, 1). The exact comparison works because 1/2048 is a power of two and has no
    // rounding error in a float.
    for (const auto& g : big.glyphs) {
        const zui::AtlasGlyph* e = fonts.atlasGlyph(3, 700, g.glyph);
        if (e && e->u0 * 2048 == 1 && e->v0 * 2048 == 1) atOrigin = true;
    }
    EXPECT_TRUE(atOrigin);
}

TEST_F(FontsTest, WrapBreaksLinesAsExpected) {
    const float ab = W("alpha beta");
    struct Case {
        const char* name;
        std::string text;
        float maxWidth;
        // 0 means no limit.
        int maxLines;
        std::vector<std::string> expected;
    };
    // At width 0 each word still gets its own line, reduced to the ellipsis, while the blank
    // paragraph stays empty, which makes four lines. With a limit of one line the line feed turns
    // into a space, and the ellipsis is added although the text is narrower than 500 px.
    const std::vector<Case> cases = {
        {"empty", "", 100, 0, {""}},
        {"trailing line feed", "alpha\n", 500, 0, {"alpha", ""}},
        {"blank line between", "alpha\n\nbeta", 500, 0, {"alpha", "", "beta"}},
        {"spaces collapse", "  alpha   beta  ", ab, 0, {"alpha beta"}},
        {"word per line", "alpha beta", ab - 1, 0, {"alpha", "beta"}},
        {"zero width", "alpha beta\n\ngamma", 0, 0, {"\xE2\x80\xA6", "\xE2\x80\xA6", "", "\xE2\x80\xA6"}},
        {"one line limit joins paragraphs", "alpha\nbeta", 500, 1, {"alpha beta\xE2\x80\xA6"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(texts(fonts.wrap(c.text, 0, 16, c.maxWidth, c.maxLines)), c.expected) << c.name;
    }
}

TEST_F(FontsTest, WrapCutsLongWordsAndLimitsLines) {
    const std::string word = "Supercalifragilisticexpialidocious";
    const float maxWidth = W(word) / 3;
    const auto lines = fonts.wrap(word + " end", 0, 16, maxWidth, 0);
    ASSERT_GE(lines.size(), 3u);
    std::string rejoined;
    // The last line is left out because it holds the rest of the long word plus the next one.
    // Joined, the lines must give back the input, so a cut neither loses nor adds a character.
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        EXPECT_FALSE(lines[i].text.empty());
        EXPECT_LE(lines[i].width, maxWidth);
        EXPECT_EQ(lines[i].width, W(lines[i].text));
        rejoined += lines[i].text;
    }
    EXPECT_EQ(rejoined + lines.back().text, word + " end");
    EXPECT_NE(lines.back().text.find("end"), std::string::npos);

    // A single character wider than the limit stands alone and becomes the ellipsis.
    const auto narrow = fonts.wrap("WW", 0, 16, 2, 0);
    EXPECT_EQ(texts(narrow), (std::vector<std::string>{"\xE2\x80\xA6", "\xE2\x80\xA6"}));

    const std::string four = "one two three four";
    const float w = W("three") + 1;
    ASSERT_EQ(fonts.wrap(four, 0, 16, w, 0).size(), 4u);
    // The second line takes up the remaining text and is cut until the ellipsis fits too. How much
    // of "two" survives depends on the font, so the check stops at "tw".
    const auto limited = fonts.wrap(four, 0, 16, w, 2);
    ASSERT_EQ(limited.size(), 2u);
    EXPECT_EQ(limited[0].text, "one");
    EXPECT_TRUE(limited[1].text.ends_with("\xE2\x80\xA6"));
    EXPECT_TRUE(limited[1].text.starts_with("tw"));
    EXPECT_LE(limited[1].width, w);
}

TEST_F(FontsTest, EllipsisFitting) {
    const std::string text = "Installing the game files";
    const zui::ShapedRun& whole = fonts.shape(text, 0, 16);
    EXPECT_EQ(&fonts.shapeEllipsized(text, 0, 16, whole.width), &whole);
    // A limit of 0 means no limit here, whereas wrap reduces each word to an ellipsis at width 0.
    EXPECT_EQ(&fonts.shapeEllipsized(text, 0, 16, 0), &whole);

    // Cut right after "Installing the ": the space is dropped before the ellipsis.
    const float limit = W("Installing the \xE2\x80\xA6");
    const auto lines = fonts.wrap(text, 0, 16, limit, 1);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, "Installing the\xE2\x80\xA6");
    const zui::ShapedRun& cut = fonts.shapeEllipsized(text, 0, 16, limit);
    EXPECT_EQ(cut.width, W("Installing the\xE2\x80\xA6"));

    // A line that already ends with the ellipsis keeps a single one after cutting.
    const std::string already = "Downloading update\xE2\x80\xA6";
    const auto again = fonts.wrap(already, 0, 16, W("Downloading\xE2\x80\xA6") + 1, 1);
    EXPECT_EQ(again[0].text, "Downloading\xE2\x80\xA6");
}

TEST_F(FontsTest, MiddleCutKeepsStartAndEnd) {
    auto width = [&](std::string_view s) { return W(s, 0, 12); };
    const std::string id = "zgc_seed_0123456789_matchmaker";
    const std::string greek = "\xCE\xB1\xCE\xB2\xCE\xB3\xCE\xB4\xCE\xB5\xCE\xB6\xCE\xB7\xCE\xB8\xCE\xB9\xCE\xBA\xCE\xBB\xCE\xBC";
    // The literals are split because a hex escape swallows every hex digit after it: \xAC directly
    // before b would be read as one longer escape.
    const std::string euros = "a\xE2\x82\xAC" "b\xE2\x82\xAC" "c\xE2\x82\xAC" "d\xE2\x82\xAC" "e\xE2\x82\xAC" "f";
    struct Case {
        const char* name;
        std::string text;
        float maxWidth;
        std::string expected;
    };
    // Apart from the 1 px case, the cutting cases use the width of their expected result as the
    // limit. Room for ten characters gives "zgc_s" and "maker", and an eleventh goes to the start.
    // At 1 px the ellipsis still comes back, although it is too wide.
    const Case cases[] = {
        {"fits exactly", id, width(id), id},
        {"fits with room", id, width(id) + 40, id},
        {"empty", "", 0, ""},
        {"ascii, even split", id, width("zgc_s\xE2\x80\xA6" "maker"), "zgc_s\xE2\x80\xA6" "maker"},
        {"ascii, the start takes the odd one", id, width("zgc_se\xE2\x80\xA6" "maker"), "zgc_se\xE2\x80\xA6" "maker"},
        {"two-byte code points", greek, width("\xCE\xB1\xCE\xB2\xCE\xB3\xE2\x80\xA6\xCE\xBA\xCE\xBB\xCE\xBC"),
         "\xCE\xB1\xCE\xB2\xCE\xB3\xE2\x80\xA6\xCE\xBA\xCE\xBB\xCE\xBC"},
        {"three-byte code points at both cuts", euros, width("a\xE2\x82\xAC\xE2\x80\xA6\xE2\x82\xAC" "f"),
         "a\xE2\x82\xAC\xE2\x80\xA6\xE2\x82\xAC" "f"},
        {"room for one code point", id, width("z\xE2\x80\xA6"), "z\xE2\x80\xA6"},
        {"room for the ellipsis only", id, width("\xE2\x80\xA6"), "\xE2\x80\xA6"},
        {"narrower than the ellipsis", id, 1, "\xE2\x80\xA6"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string cut = zui::middleCut(c.text, c.maxWidth, width);
        EXPECT_EQ(cut, c.expected);
        if (cut == c.text) continue;
        // Whatever the width: one ellipsis, a whole start and end of the text around it.
        const std::size_t at = cut.find(zui::kEllipsis);
        ASSERT_NE(at, std::string::npos);
        const std::string_view head = std::string_view(cut).substr(0, at);
        const std::string_view tail = std::string_view(cut).substr(at + zui::kEllipsis.size());
        EXPECT_TRUE(c.text.starts_with(head));
        EXPECT_TRUE(c.text.ends_with(tail));
        EXPECT_EQ(tail.find(zui::kEllipsis), std::string_view::npos);
        // Bytes of the form 10xxxxxx continue a code point, so finding one right after the head or
        // first in the tail means a character was split. A euro sign is E2 82 AC, and 82 & C0 is
        // 80.
        if (head.size() > 0) EXPECT_NE(static_cast<unsigned char>(c.text[head.size()]) & 0xC0, 0x80);
        if (tail.size() > 0) EXPECT_NE(static_cast<unsigned char>(tail.front()) & 0xC0, 0x80);
        // The lone ellipsis is exempt, because it is returned even when it is wider than the
        // limit.
        if (head.size() + tail.size() > 0) EXPECT_LE(width(cut), c.maxWidth);
    }
}

TEST(FontsLoading, MissingAndInvalidFiles) {
    zui::Renderer renderer;
    zui::BackendInit init;
    init.width = 64;
    init.height = 64;
    ASSERT_TRUE(renderer.initWithBackend(std::make_unique<zui::noop::NoopBackend>(), init));
    zg::test::TempDir dir;
    for (const char* name : {"Inter-Regular.ttf", "Inter-Medium.ttf", "Inter-SemiBold.ttf"})
        std::filesystem::copy_file(fontsDir() / name, dir / name);
    {
        zui::Fonts fonts;
        auto loaded = fonts.init(renderer, dir.path());
        ASSERT_FALSE(loaded);
        EXPECT_EQ(loaded.error().kind, zg::Error::Kind::NotFound);
        EXPECT_EQ(loaded.error().code, "font_missing");
        EXPECT_EQ(loaded.error().message, "Missing font: " + (dir / "Inter-Bold.ttf").string());
        fonts.shutdown();
        fonts.shutdown();
    }
    // The temporary stream closes at the end of the statement and leaves an empty file. The file
    // now exists, so the error changes from NotFound to InvalidData.
    std::ofstream(dir / "Inter-Bold.ttf").flush();
    zui::Fonts fonts;
    auto loaded = fonts.init(renderer, dir.path());
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().kind, zg::Error::Kind::InvalidData);
    EXPECT_EQ(loaded.error().message, "Invalid font: " + (dir / "Inter-Bold.ttf").string());
    zui::Fonts never;
    never.shutdown();
}

} // namespace
