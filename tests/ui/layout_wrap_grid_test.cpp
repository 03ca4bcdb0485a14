#include <gtest/gtest.h>
#include <string>

#include "tests/ui/ui_harness.h"

using namespace zui;
using zui::test::Harness;

namespace {

void wrapRow(Ui& ui, float width, int n) {
    ui.begin("wrap", Style{}.row().wrapping().w(width).spacing(10));
    for (int i = 0; i < n; ++i) ui.box("c" + std::to_string(i), Style{}.px(100, 20));
    ui.end();
}

} // namespace

TEST(LayoutWrap, BreaksLinesOnlyWhenTheNextChildDoesNotFit) {
    struct Case {
        float width;
        float thirdX, thirdY;
        float rowHeight;
    };
    // Three 100-wide children with 10 between them need 320; at 315 they fit only without the gaps.
    for (Case c : {Case{300, 0, 30, 50}, Case{315, 0, 30, 50}, Case{320, 220, 0, 20}, Case{320.4f, 220, 0, 20}}) {
        Harness h;
        h.show([&](Ui& ui) { wrapRow(ui, c.width, 3); });
        EXPECT_FLOAT_EQ(h.node("root/wrap/c2").rect.x, c.thirdX) << c.width;
        EXPECT_FLOAT_EQ(h.node("root/wrap/c2").rect.y, c.thirdY) << c.width;
        EXPECT_FLOAT_EQ(h.node("root/wrap").rect.h, c.rowHeight) << c.width;
    }
}

TEST(LayoutWrap, OverwideChildIsLimitedAndAlone) {
    Harness h;
    h.show([](Ui& ui) {
        ui.begin("wrap", Style{}.row().wrapping().w(200).spacing(10));
        ui.box("a", Style{}.px(50, 20));
        ui.box("wide", Style{}.px(500, 20));
        ui.box("b", Style{}.px(50, 20));
        ui.end();
    });
    EXPECT_FLOAT_EQ(h.node("root/wrap/wide").rect.w, 200);
    EXPECT_FLOAT_EQ(h.node("root/wrap/wide").rect.y, 30);
    EXPECT_FLOAT_EQ(h.node("root/wrap/b").rect.y, 60);
}

TEST(LayoutWrap, GrowChildrenFillTheirLine) {
    Harness h;
    h.show([](Ui& ui) {
        ui.begin("wrap", Style{}.row().wrapping().w(300).spacing(10));
        ui.box("a", Style{}.px(100, 20));
        Node* g = ui.box("g", Style{}.h(20).minSize(50, 0));
        g->style.wGrow();
        ui.end();
    });
    EXPECT_FLOAT_EQ(h.node("root/wrap/g").rect.x, 110);
    EXPECT_FLOAT_EQ(h.node("root/wrap/g").rect.w, 190);
}

TEST(LayoutWrap, GrowingChildAsksItsLeastWidthAndIsMeasuredAtTheWidthItGets) {
    // Twelve five-character words, 7 px a character: three lines at 200 px, two at 280.
    std::string const text = "aaaa bbbb cccc dddd eeee ffff gggg hhhh iiii jjjj kkkk llll";
    struct Case {
        float width;
        float mainWidth, mainHeight;
        float sideX, sideY;
    };
    // 200 least + 20 gap + 200 side fit in 500: the side stays beside and the main column
    // grows to 280; in 400 the side moves under it and the main column takes the line.
    for (Case c : {Case{500, 280, 36, 300, 0}, Case{400, 400, 36, 0, 56}, Case{200, 200, 54, 0, 74}}) {
        Harness h;
        h.show([&](Ui& ui) {
            ui.begin("wrap", Style{}.row().wrapping().w(c.width).spacing(20).alignItems(Align::Start));
            ui.begin("main", Style{}.column().wGrow().minSize(200, 0));
            ui.text("t", text, 14, 0, kWhite, 0);
            ui.end();
            ui.box("side", Style{}.px(200, 10));
            ui.end();
        });
        Node& main = h.node("root/wrap/main");
        EXPECT_FLOAT_EQ(main.rect.w, c.mainWidth) << c.width;
        EXPECT_FLOAT_EQ(main.rect.h, c.mainHeight) << c.width;
        EXPECT_FLOAT_EQ(h.node("root/wrap/side").rect.x, c.sideX) << c.width;
        EXPECT_FLOAT_EQ(h.node("root/wrap/side").rect.y, c.sideY) << c.width;
        EXPECT_FLOAT_EQ(h.node("root/wrap").rect.h, c.sideY + 10 > c.mainHeight ? c.sideY + 10 : c.mainHeight) << c.width;
    }
}

TEST(LayoutAbsolute, InsetsAndCentring) {
    Harness h;
    h.show([](Ui& ui) {
        ui.begin("parent", Style{}.px(200, 100));
        ui.box("stretched", Style{}.inset(10, 5, 10, 5));
        ui.box("centred", Style{}.px(40, 20).at(std::nanf(""), std::nanf("")));
        Node* right = ui.box("right", Style{}.px(50, 10));
        right->style.absolute = true;
        right->style.right = 10;
        right->style.top = 0;
        ui.box("flow", Style{}.h(30));
        ui.end();
    });
    Rect s = h.node("root/parent/stretched").rect;
    EXPECT_FLOAT_EQ(s.x, 10);
    EXPECT_FLOAT_EQ(s.w, 180);
    EXPECT_FLOAT_EQ(s.h, 90);
    EXPECT_FLOAT_EQ(h.node("root/parent/centred").rect.x, 80);
    EXPECT_FLOAT_EQ(h.node("root/parent/centred").rect.y, 40);
    EXPECT_FLOAT_EQ(h.node("root/parent/right").rect.x, 140);
    // Absolute children take no part in the flow or in the content size.
    EXPECT_FLOAT_EQ(h.node("root/parent/flow").rect.y, 0);
    EXPECT_FLOAT_EQ(h.node("root/parent").contentHeight, 30);
}

namespace {

struct GridScreen {
    int count = 1000;
    int builds = 0;
    void operator()(Ui& ui) {
        ui.begin("page", Style{}.fill().scrollY());
        GridSpec spec;
        spec.minColumnWidth = 220;
        spec.gap = 16;
        spec.extraHeight = 84;  // row pitch 100
        ui.virtualGrid("grid", Style{}.w(960), spec, count, [this, &ui](int i) {
            ++builds;
            ui.text("t", "Item " + std::to_string(i), 14, 0, kWhite);
        });
        ui.end();
    }
};

} // namespace

TEST(LayoutGrid, ColumnsRowsAndBuiltRange) {
    Harness h(960, 500);
    GridScreen screen;
    h.show([&](Ui& ui) { screen(ui); });
    Node& grid = h.node("root/page/grid");
    // floor((16 + 960) / 236) = 4 columns, 250 rows, pitch 100.
    EXPECT_FLOAT_EQ(grid.rect.h, 250 * 84 + 249 * 16);
    EXPECT_EQ(grid.extrasOrEmpty().builtFirst, 0);
    // Rows 0..4 visible (500 px), plus two: rows 0..7 → items 0..31.
    EXPECT_EQ(grid.extrasOrEmpty().builtLast, 31);
    EXPECT_EQ(grid.children.size(), 32u);
    Node& i5 = h.node("root/page/grid/i5");
    EXPECT_FLOAT_EQ(i5.rect.x, 244);
    EXPECT_FLOAT_EQ(i5.rect.y, 100);
    EXPECT_FLOAT_EQ(i5.rect.w, 228);
    ASSERT_NE(h.ui.find("root/page/grid/i5/t"), nullptr);
}

TEST(LayoutGrid, ScrollingBuildsNewRowsInTheSameFrameOnlyWhenNeeded) {
    Harness h(960, 490);
    setReducedMotion(true);
    GridScreen screen;
    h.show([&](Ui& ui) { screen(ui); });
    // Rows 10..14 visible: built rows 8..16.
    h.ui.scrollTo("root/page", 1000, false);
    h.frame();
    Node* grid = h.ui.find("root/page/grid");
    EXPECT_EQ(grid->extrasOrEmpty().builtFirst, 8 * 4);
    EXPECT_EQ(grid->extrasOrEmpty().builtLast, 17 * 4 - 1);
    int const built = screen.builds;
    // One more row down stays inside the margin: nothing is rebuilt.
    h.ui.scrollTo("root/page", 1100, false);
    h.frame();
    EXPECT_EQ(screen.builds, built);
    // Three rows: the new rows are there in this very frame.
    h.ui.scrollTo("root/page", 1400, false);
    std::uint64_t const layouts = h.ui.layouts;
    EXPECT_TRUE(h.frame());
    EXPECT_GT(screen.builds, built);
    EXPECT_EQ(h.ui.layouts, layouts + 1);
    EXPECT_EQ(grid->extrasOrEmpty().builtFirst, 12 * 4);
    EXPECT_EQ(grid->extrasOrEmpty().builtLast, 21 * 4 - 1);
    setReducedMotion(false);
}

TEST(LayoutGrid, ACellWhoseHeightFollowsItsWidthIsNeverTallerThanTheWindow) {
    // Artwork cells of aspect 0.75 under a 54 px caption, at least 200 px wide, in windows
    // where one column would be taller than the window: the cell is narrowed to the window's
    // height less a 24 px margin above and below, keeping its proportions; where it fits it
    // takes the column's width as before.
    struct Case {
        int width, height;
        float scale;
        float cellWidth, cellHeight;
    };
    Case const cases[] = {
        {400, 600, 1, (600 - 48 - 54) * 0.75f, 600 - 48},  // one column
        {960, 600, 2, (600 - 96 - 108) * 0.75f, 600 - 96},  // two
        {960, 1400, 1, (960 - 3 * 16) / 4.0f, (960 - 3 * 16) / 4.0f / 0.75f + 54},  // four, with room
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " at " + std::to_string(c.scale));
        Harness h(c.width, c.height, c.scale);
        h.show([](Ui& ui) {
            ui.begin("page", Style{}.fill().scrollY());
            GridSpec spec;
            spec.minColumnWidth = 200;
            spec.itemAspect = 0.75f;
            spec.extraHeight = 54;
            spec.gap = 16;
            ui.virtualGrid("grid", Style{}.wPct(100), spec, 12, [&ui](int) { ui.box("art", Style{}.fill()); });
            ui.end();
        });
        Rect const cell = h.node("root/page/grid/i1").rect;
        EXPECT_NEAR(cell.w, c.cellWidth, 0.01f);
        EXPECT_NEAR(cell.h, c.cellHeight, 0.01f);
        EXPECT_LE(cell.h, static_cast<float>(c.height));
        Node const& grid = h.node("root/page/grid");
        EXPECT_NEAR(grid.rect.h, static_cast<float>(grid.contentHeight), 0.01f);
    }
}

TEST(LayoutGrid, EmptyGridHasOnlyPaddingAndNoItems) {
    Harness h;
    h.show([](Ui& ui) {
        Style st;
        st.pad(0, 12);
        ui.virtualGrid("g", st, GridSpec{}, 0, [&ui](int) { ui.box("x"); });
    });
    Node& g = h.node("root/g");
    EXPECT_FLOAT_EQ(g.contentHeight, 24);
    EXPECT_TRUE(g.children.empty());
    std::uint64_t const layouts = h.ui.layouts;
    h.ui.layoutDirty = true;
    h.frame();
    EXPECT_EQ(h.ui.layouts, layouts + 1);
    EXPECT_TRUE(g.children.empty());
}

TEST(LayoutGrid, RepassesWithinOneFrameAreBounded) {
    // A grid whose visible window always asks for more than layout builds: its items
    // are laid out past the grid's own rows (the content moves under it every pass).
    Harness h(400, 400);
    int passes = 0;
    h.show([&](Ui& ui) {
        GridSpec spec;
        spec.columns = 1;
        spec.extraHeight = 10;
        spec.gap = 0;
        ui.virtualGrid("g", Style{}.h(400).scrollY(), spec, 100, [&](int) { ++passes; });
    });
    // Point the grid's own scroll past its rows and make the stale check always fire.
    Node* g = h.ui.find("root/g");
    g->extras().builtFirst = 50;
    g->extras().builtLast = 49;
    h.ui.state("root/g").scrollY = 5000;
    h.ui.layoutDirty = true;
    EXPECT_TRUE(h.frame());
    EXPECT_LE(h.ui.gridPasses, 4u);
}
