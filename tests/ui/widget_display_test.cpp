/*
 * Builds the display widgets in a headless Ui, from progress bars and avatars to tiles, navigation
 * items and brand images, and checks the node tree, the layout and the reaction to clicks. The
 * progress bar and spinner tests also read the renderer's vertex list, where four vertices make
 * one quad. Text has a fixed advance under the harness, so expected widths can be worked out by
 * hand. Options that rule each other out are tested by which child nodes exist.
 */
#include <gtest/gtest.h>

#include "tests/ui/ui_harness.h"
#include "ui/draw_context.h"
#include "ui/theme.h"
#include "ui/widgets/brand.h"
#include "ui/widgets/indicators.h"
#include "ui/widgets/list_row.h"
#include "ui/widgets/nav_item.h"
#include "ui/widgets/notices.h"
#include "ui/widgets/tile.h"

using namespace zui;
using zui::test::Harness;

namespace {

// Width of the second fill quad the canvas drew (the progress fill), or -1.
float fillWidth(Renderer const& r, int which) {
    // Counts quads from 0, so in a progress bar 0 is the track and 1 the fill. halfW is half the
    // width of a quad, hence the factor 2.
    auto const& v = r.vertices();
    int seen = 0;
    for (std::size_t i = 0; i + 3 < v.size(); i += 4)
        if (seen++ == which) return v[i].halfW * 2;
    return -1;
}

} // namespace

TEST(WidgetDisplay, ProgressBarClampsLabelsAndKeepsARoundCap) {
    struct Case {
        float value;
        char const* label;
        int quads;
        float fill;
    };
    // The bar is 200 wide and 4 high. -0.5 is clamped to 0 and draws the track alone; 1.7 is
    // clamped to 1 and fills all 200. 0.001 would be 0.2 wide and is raised to the height of 4.
    // Labels are cut, not rounded: 0.999 reads 99%, and 0.4299 reads 42% with a fill of 85.98.
    for (Case c : {Case{-0.5f, "0%", 1, 0}, Case{1.7f, "100%", 2, 200}, Case{0.001f, "0%", 2, 4}, Case{0.999f, "99%", 2, 199.8f},
                   Case{0.4299f, "42%", 2, 85.98f}}) {
        Harness h;
        h.show([&](Ui& ui) {
            ui.begin("box", Style{}.w(200));
            progressBar(ui, "p", c.value, 4, theme().accent);
            ui.end();
        });
        Node& p = h.node("root/box/p");
        EXPECT_EQ(p.extrasOrEmpty().label, c.label) << c.value;
        EXPECT_EQ(p.role, Role::ProgressBar);
        EXPECT_EQ(static_cast<int>(h.renderer.vertices().size() / 4), c.quads) << c.value;
        if (c.quads == 2) {
            EXPECT_NEAR(fillWidth(h.renderer, 1), c.fill, 0.01) << c.value;
        }
    }
}

TEST(WidgetDisplay, SpinnerAnimatesOnlyWhileBuilt) {
    Harness h;
    bool shown = true;
    h.show([&](Ui& ui) {
        if (shown) spinner(ui, "s", 24);
    });
    Node& s = h.node("root/s");
    // The box is 2.2 times as wide as the size given: 24 x 2.2 = 52.8. The 12 vertices below are
    // three quads, the first 0.32 x 24 = 7.68 wide.
    EXPECT_FLOAT_EQ(s.rect.w, 52.8f);
    EXPECT_FLOAT_EQ(s.rect.h, 24);
    for (int i = 0; i < 20; ++i) EXPECT_TRUE(h.frame());
    EXPECT_EQ(h.renderer.vertices().size(), 12u);
    EXPECT_NEAR(h.renderer.vertices()[0].halfW * 2, 7.68f, 1e-4);
    shown = false;
    // Changing shown has no effect until the build function runs again.
    h.ui.rebuildRequested = true;
    h.frame();
    // The frame before may still draw, because it removes the spinner. This one has to be idle,
    // which shows that no animation was left running.
    EXPECT_FALSE(h.frame());
}

TEST(WidgetDisplay, AvatarInitialsAndPresence) {
    struct Case {
        char const* name;
        char const* initial;
    };
    // The initial is the first ASCII letter or digit, in upper case: the two bytes of the accented
    // letter are skipped and m becomes M. A name with neither gives a question mark.
    for (Case c : {Case{"\xC3\x89mile", "M"}, Case{"  ", "?"}, Case{"9lives", "9"}, Case{"alex", "A"}}) {
        Harness h;
        h.show([&](Ui& ui) { avatar(ui, "a", "", c.name, 40, Color{}); });
        EXPECT_EQ(h.node("root/a/init").text, c.initial) << c.name;
        EXPECT_EQ(h.ui.find("root/a/presence"), nullptr);
        EXPECT_FLOAT_EQ(h.node("root/a/init").fontSize, 16);
    }
    Harness h;
    h.show([](Ui& ui) {
        avatar(ui, "small", "", "x", 20, theme().presenceOnline);
        avatar(ui, "big", "https://img.example/a.png", "x", 48, theme().presenceAway);
        avatar(ui, "clear", "", "x", 48, theme().presenceOnline.withAlpha(0));
    });
    // The dot agrees with 0.28 times the avatar size but is at least 10: 48 gives 13.44, while 20
    // would give 5.6. A presence colour with alpha 0 makes no dot node at all.
    EXPECT_FLOAT_EQ(h.node("root/small/presence").rect.w, 10);
    EXPECT_FLOAT_EQ(h.node("root/big/presence").rect.w, 13.44f);
    EXPECT_EQ(h.node("root/big/img").extrasOrEmpty().imageSource, "https://img.example/a.png");
    EXPECT_EQ(h.ui.find("root/clear/presence"), nullptr);
    // The dot overlaps the bottom-right edge by one pixel.
    Rect const a = h.node("root/big").rect, d = h.node("root/big/presence").rect;
    EXPECT_FLOAT_EQ(d.x + d.w, a.x + a.w + 1);
}

TEST(WidgetDisplay, BadgeKeepsNaturalWidthAndDividerSpans) {
    Harness h;
    h.show([](Ui& ui) {
        badge(ui, "b", "NEW", theme().accent, theme().onAccent);
        divider(ui, "d");
        // The row stretches its children to 60, yet the badge must keep its own height of 22.
        ui.begin("row", Style{}.row().h(60).alignItems(Align::Stretch));
        badge(ui, "b", "NEW", theme().accent, theme().onAccent);
        ui.end();
        skeleton(ui, "sk", Style{}.px(100, 20), 6);
    });
    EXPECT_FLOAT_EQ(h.node("root/b").rect.w, 17 + 18);  // ceil(3 x 5.5) + padding
    EXPECT_FLOAT_EQ(h.node("root/d").rect.w, 800);
    EXPECT_FLOAT_EQ(h.node("root/d").rect.h, 1);
    EXPECT_FLOAT_EQ(h.node("root/row/b").rect.h, 22);
    EXPECT_EQ(h.node("root/sk").background, theme().surface);
}

TEST(WidgetDisplay, ListRowLeadingPictureChoice) {
    struct Case {
        ListRowOptions o;
        char const* leading;  // null: none
    };
    ListRowOptions both;
    both.icon = 0xE0FE;
    both.image = "https://img.example/x.png";
    both.title = "Both";
    ListRowOptions img;
    img.image = "https://img.example/x.png";
    ListRowOptions square = img;
    square.squareArt = true;
    ListRowOptions titled;
    titled.title = "Zed";
    // An icon wins over an image. An image alone becomes an avatar, or square art if asked for,
    // and a title alone still gets an avatar. With nothing set the text block is the first child,
    // which is why the test looks at children.front().
    std::vector<Case> const cases = {{both, "iconbox"}, {img, "avatar"}, {square, "art"}, {titled, "avatar"}, {{}, nullptr}};
    for (Case const& c : cases) {
        Harness h;
        h.show([&](Ui& ui) { listRow(ui, "r", c.o); });
        Node& row = h.node("root/r");
        std::string const first = row.children.front()->id;
        std::string const expected = c.leading ? std::string("root/r/") + c.leading : std::string("root/r/text");
        EXPECT_EQ(first, expected);
        // These rows have no click callback, so they take no focus and show no hover colour.
        EXPECT_FALSE(row.focusable);
        EXPECT_EQ(row.hoverBackground.a, 0);
    }
    Harness h;
    bool clicked = false;
    h.show([&](Ui& ui) {
        ListRowOptions o;
        o.title = "Friend";
        o.subtitle = "Playing";
        o.trailing = "2h";
        o.chevron = true;
        listRow(ui, "r", o, [&] { clicked = true; });
    });
    EXPECT_TRUE(h.node("root/r").focusable);
    EXPECT_TRUE(h.node("root/r/text/title").ellipsisOk);
    EXPECT_EQ(h.node("root/r/chev").text, "\xEE\x81\xB3");
    h.clickNode("root/r");
    EXPECT_TRUE(clicked);
}

TEST(WidgetDisplay, TileArtworkCaptionAndActions) {
    Harness h;
    std::vector<std::string> log;
    h.show([&](Ui& ui) {
        ui.begin("grid", Style{}.row().spacing(10));
        ui.begin("c0", Style{}.w(200));
        TileOptions o;
        o.title = "A very long game title that cannot fit";
        o.badge = "Sale";
        // 0 is a real value and shows an empty bar; the -1 of the second tile means no bar.
        o.progress = 0;
        o.placeholderIcon = 0xE0FE;
        tile(ui, "tile", o, [&] { log.push_back("open"); }, [&] { log.push_back("menu"); });
        ui.end();
        ui.begin("c1", Style{}.w(200));
        TileOptions p;
        p.title = "Short";
        p.image = "https://img.example/art.png";
        p.progress = -1;
        tile(ui, "tile", p, {}, {});
        ui.end();
        ui.end();
    });
    Node& art = h.node("root/grid/c0/tile/art");
    EXPECT_FLOAT_EQ(art.rect.w, 200);
    EXPECT_FLOAT_EQ(art.rect.h, 200 * 9.0f / 16.0f);
    EXPECT_EQ(art.extrasOrEmpty().fullText, "A very long game title that cannot fit");
    EXPECT_EQ(h.node("root/grid/c0/tile/art/ph").kind, NodeKind::Icon);
    Rect const bar = h.node("root/grid/c0/tile/art/progress").rect;
    // The bar keeps 12 free on the left, the right and below: 200 - 24 = 176. The artwork itself
    // is 16:9, so 200 wide gives 112.5 high.
    EXPECT_FLOAT_EQ(bar.w, 200 - 24);
    EXPECT_FLOAT_EQ(bar.y + bar.h, art.rect.y + art.rect.h - 12);
    EXPECT_FLOAT_EQ(h.node("root/grid/c0/tile/art/badge").rect.x, art.rect.x + 10);
    EXPECT_EQ(h.ui.find("root/grid/c1/tile/art/progress"), nullptr);
    EXPECT_EQ(h.node("root/grid/c1/tile/art").kind, NodeKind::Image);
    // The cut title is offered by the artwork's tooltip.
    EXPECT_EQ(h.ui.tooltipText(&art), "A very long game title that cannot fit");
    Rect const r = art.rect;
    // Button 3 runs the menu callback and button 1 the open callback. The point lies 5 px inside
    // the corner, left of the badge that starts at 10, so the artwork itself is hit.
    h.click(r.x + 5, r.y + 5, 3);
    h.click(r.x + 5, r.y + 5, 1);
    EXPECT_EQ(log, (std::vector<std::string>{"menu", "open"}));
}

TEST(WidgetDisplay, NavigationItems) {
    Harness h;
    h.show([](Ui& ui) {
        // The last argument is the count. 150 is shown as 99+, and -3 gives no badge. In compact
        // form a dot replaces the number and the label moves into the tooltip. The indicator bar
        // belongs to the selected item.
        navItem(ui, "full", 0xE0FE, "Library", true, false, {}, 150);
        navItem(ui, "compact", 0xE0FE, "Friends", false, true, {}, 5);
        navItem(ui, "none", 0xE0FE, "Store", false, false, {}, -3);
    });
    EXPECT_EQ(h.node("root/full/badge/t").text, "99+");
    EXPECT_NE(h.ui.find("root/full/indicator"), nullptr);
    EXPECT_TRUE(h.node("root/full").extrasOrEmpty().tooltip.empty());
    EXPECT_NE(h.ui.find("root/compact/dot"), nullptr);
    EXPECT_EQ(h.ui.find("root/compact/badge"), nullptr);
    EXPECT_EQ(h.node("root/compact").extrasOrEmpty().tooltip, "Friends");
    EXPECT_EQ(h.ui.find("root/none/badge"), nullptr);
    EXPECT_EQ(h.ui.find("root/none/indicator"), nullptr);
    EXPECT_EQ(h.node("root/full").role, Role::Tab);
}

TEST(WidgetDisplay, SectionHeaderAndEmptyState) {
    Harness h;
    h.show([](Ui& ui) {
        sectionHeader(ui, "h1", "Recent", "See all", [] {});
        // An action label without a callback makes no action node, so the header offers nothing
        // that would not respond.
        sectionHeader(ui, "h2", "Recent", "See all", {});
        emptyState(ui, "e", 0xE0FE, "Nothing here",
                   "A long explanation that keeps going well past the width of the notice so that it needs to wrap over "
                   "several lines and then some more words to be cut at the end of the third line for sure, really",
                   "Browse", [] {});
    });
    EXPECT_NE(h.ui.find("root/h1/action"), nullptr);
    EXPECT_EQ(h.ui.find("root/h2/action"), nullptr);
    Node& body = h.node("root/e/body");
    EXPECT_LE(body.rect.w, 460);
    // The text is held to a width of 460 and to three lines, so the rest ends in an ellipsis.
    EXPECT_EQ(body.lines.size(), 3u);
    EXPECT_TRUE(body.lines.back().text.ends_with("\xE2\x80\xA6"));
    EXPECT_NE(h.ui.find("root/e/sp"), nullptr);
    EXPECT_EQ(h.node("root/e/action").background, theme().accent);
}

TEST(WidgetDisplay, BrandImagesPickTheirAssetByScale) {
    Harness h(800, 600, 1.5f);
    h.show([](Ui& ui) {
        // The choice is made in device pixels, size times the scale of 1.5. 160 gives 240, which
        // the 256 file covers; 180 gives 270 and needs the 512 file. For the wordmark the change
        // to the larger file falls between 120 (size 80) and 123 (size 82).
        brandMark(ui, "m160", 160);
        brandMark(ui, "m180", 180);
        brandWordmark(ui, "w82", 82);
        brandWordmark(ui, "w80", 80);
    });
    EXPECT_EQ(h.node("root/m160").extrasOrEmpty().imageSource, "res:zenvarui/brand/zenvar-games-mark-flat-256.png");
    EXPECT_EQ(h.node("root/m180").extrasOrEmpty().imageSource, "res:zenvarui/brand/zenvar-games-mark-flat-512.png");
    EXPECT_EQ(h.node("root/w82").extrasOrEmpty().imageSource, "res:zenvarui/brand/zenvar-games-wordmark-flat-2052.png");
    EXPECT_EQ(h.node("root/w80").extrasOrEmpty().imageSource, "res:zenvarui/brand/zenvar-games-wordmark-flat-1026.png");
    EXPECT_EQ(h.node("root/m160").extrasOrEmpty().label, "Zenvar Games");
}
