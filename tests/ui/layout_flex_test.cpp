#include <gtest/gtest.h>

#include <algorithm>

#include "tests/ui/ui_harness.h"

using namespace zui;
using zui::test::Harness;
using zui::test::px;

TEST(LayoutFlex, ColumnOfAutoChildrenSumsHeightsGapsAndPadding) {
    Harness h;
    h.show([](Ui& ui) {
        ui.begin("col", Style{}.spacing(8).pad(4));
        ui.box("a", Style{}.h(10));
        ui.box("b", Style{}.h(20));
        ui.box("c", Style{}.h(30));
        ui.end();
    });
    // The column is auto-sized in the root column: 10 + 20 + 30 + 2 * 8 + 8 of padding.
    EXPECT_FLOAT_EQ(h.node("root/col").rect.h, 84);
    EXPECT_FLOAT_EQ(h.node("root/col/b").rect.y, 4 + 10 + 8);
    // The default viewport is 800 px wide; col stretches to it, and c, which sets no width,
    // stretches to what 4 px of padding on each side leaves.
    EXPECT_FLOAT_EQ(h.node("root/col/c").rect.w, 800 - 8);  // stretched
}

TEST(LayoutFlex, JustifyEndPlacesChildrenAtTheFarEnd) {
    Harness h;
    h.show([](Ui& ui) {
        ui.begin("row", Style{}.row().w(300).h(50).justifyContent(Justify::End));
        ui.box("a", Style{}.w(100));
        ui.box("b", Style{}.w(100));
        ui.end();
    });
    // The two boxes use 200 of the 300 px, and End puts the whole remaining 100 in front of the
    // first one.
    EXPECT_FLOAT_EQ(h.node("root/row/a").rect.x, 100);
    EXPECT_FLOAT_EQ(h.node("root/row/b").rect.x, 200);
}

TEST(LayoutFlex, GrowFactorsShareTheFreeSpace) {
    Harness h;
    h.show([](Ui& ui) {
        ui.begin("row", Style{}.row().w(500).h(40));
        ui.box("fixed", Style{}.w(100));
        ui.box("one", Style{}.wGrow(1));
        ui.box("three", Style{}.wGrow(3));
        ui.end();
    });
    // The fixed box leaves 400 px, shared 1:3 as 100 and 300, so the last box starts at 100 + 100.
    EXPECT_FLOAT_EQ(h.node("root/row/one").rect.w, 100);
    EXPECT_FLOAT_EQ(h.node("root/row/three").rect.w, 300);
    EXPECT_FLOAT_EQ(h.node("root/row/three").rect.x, 200);
}

TEST(LayoutFlex, ShrinkTakesOverflowInProportionRespectingMinimumAndNoShrink) {
    Harness h;
    h.show([](Ui& ui) {
        ui.begin("row", Style{}.row().w(240).h(40));
        ui.box("a", Style{}.w(200));
        ui.box("b", Style{}.w(100));
        ui.end();
        ui.begin("row2", Style{}.row().w(240).h(40));
        ui.box("a", Style{}.w(200).minSize(190, 0));
        ui.box("b", Style{}.w(100));
        ui.box("keep", Style{}.w(60).noShrink());
        ui.end();
    });
    // 300 px of boxes in a 240 px row overflow by 60, taken in proportion to width: a gives 40 and
    // b gives 20.
    EXPECT_FLOAT_EQ(h.node("root/row/a").rect.w, 160);
    EXPECT_FLOAT_EQ(h.node("root/row/b").rect.w, 80);
    // Overflow 120 over 300 shrinkable: a would become 120 but is held at 190.
    EXPECT_FLOAT_EQ(h.node("root/row2/a").rect.w, 190);
    // b gives only its own share, 120 * 100 / 300 = 40. The 70 px that a's minimum holds back is
    // not passed on to b, so row2's children add up to 310 in a 240 px row.
    EXPECT_FLOAT_EQ(h.node("root/row2/b").rect.w, 60);
    EXPECT_FLOAT_EQ(h.node("root/row2/keep").rect.w, 60);
}

TEST(LayoutFlex, SpaceBetweenWithOneItemStaysAtStart) {
    Harness h;
    h.show([](Ui& ui) {
        ui.begin("row", Style{}.row().w(300).h(40).justifyContent(Justify::SpaceBetween));
        ui.box("only", Style{}.w(50));
        ui.end();
        ui.begin("row2", Style{}.row().w(300).h(40).justifyContent(Justify::SpaceBetween));
        ui.box("a", Style{}.w(50));
        ui.box("b", Style{}.w(50));
        ui.box("c", Style{}.w(50));
        ui.end();
        ui.begin("row3", Style{}.row().w(300).h(40).justifyContent(Justify::SpaceBetween));
        ui.box("a", Style{}.w(50));
        ui.box("g", Style{}.wGrow());
        ui.box("b", Style{}.w(50));
        ui.end();
    });
    // With one item there is no gap to divide the free space between, so the item must stay at 0.
    EXPECT_FLOAT_EQ(h.node("root/row/only").rect.x, 0);
    // The free 150 px makes two gaps of 75, which puts b at 50 + 75 and c at 250.
    EXPECT_FLOAT_EQ(h.node("root/row2/b").rect.x, 125);
    EXPECT_FLOAT_EQ(h.node("root/row2/c").rect.x, 250);
    // The growing box takes all 200 free pixels before justification, so b follows it directly at
    // 50 + 200.
    EXPECT_FLOAT_EQ(h.node("root/row3/b").rect.x, 250);
}

TEST(LayoutFlex, StretchUsesCrossSizeUnlessPixelSizeGiven) {
    Harness h;
    h.show([](Ui& ui) {
        ui.begin("row", Style{}.row().w(300).h(80));
        ui.box("auto", Style{}.w(10));
        ui.box("pixel", Style{}.w(10).h(20));
        // A maximum of 1e9 leaves the width unlimited in practice, so only the height limit of 50
        // acts, and it must win over the stretch to 80.
        ui.box("bounded", Style{}.w(10).maxSize(1e9f, 50));
        ui.box("centred", Style{}.w(10).h(20).self(Align::Center));
        ui.box("end", Style{}.w(10).h(20).self(Align::End));
        ui.end();
    });
    EXPECT_FLOAT_EQ(h.node("root/row/auto").rect.h, 80);
    EXPECT_FLOAT_EQ(h.node("root/row/pixel").rect.h, 20);
    EXPECT_FLOAT_EQ(h.node("root/row/bounded").rect.h, 50);
    // Of the row's 80 px a 20 px box leaves 60: half goes above the centred box, all of it above
    // the end one.
    EXPECT_FLOAT_EQ(h.node("root/row/centred").rect.y, 30);
    EXPECT_FLOAT_EQ(h.node("root/row/end").rect.y, 60);
}

TEST(LayoutFlex, ScrollContainerKeepsChildSizesAndReportsContent) {
    Harness h;
    h.show([](Ui& ui) {
        ui.begin("list", Style{}.h(100).scrollY());
        for (int i = 0; i < 5; ++i) ui.box("r" + std::to_string(i), Style{}.h(40));
        ui.end();
    });
    Node& list = h.node("root/list");
    // Five rows of 40 need twice the list's 100 px. On the scrolling axis they keep their size
    // instead of shrinking, and the full sum is reported as the content height.
    EXPECT_FLOAT_EQ(list.contentHeight, 200);
    EXPECT_FLOAT_EQ(h.node("root/list/r4").rect.h, 40);
    EXPECT_FLOAT_EQ(h.node("root/list/r4").rect.y, 160);
}

TEST(LayoutFlex, GrowOnScrollingAxisIsIgnored) {
    Harness h;
    h.show([](Ui& ui) {
        ui.begin("list", Style{}.h(100).scrollY());
        ui.box("g", Style{}.hGrow());
        ui.end();
    });
    // Content can be any length along a scrolling axis, so there is no free space to share, and a
    // box with neither height nor content ends at 0.
    EXPECT_FLOAT_EQ(h.node("root/list/g").rect.h, 0);
}

TEST(LayoutFlex, TextSingleLineMeasuresUnwrappedThenEllipsizes) {
    Harness h;
    h.show([](Ui& ui) {
        ui.begin("row", Style{}.row().w(100).h(40));
        // The last argument is the line limit: 1 keeps the text on a single line, while 0, used in
        // the wrapping tests, sets no limit.
        ui.text("t", "abcdefghijklmnopqrstuvwxyz", 14, 0, kWhite, 1);
        ui.end();
    });
    Node& t = h.node("root/row/t");
    // 26 characters of 7 px shrink to the row's 100 px.
    EXPECT_FLOAT_EQ(t.rect.w, 100);
    // Has to be a fatal check, since lines[0] is read next.
    ASSERT_EQ(t.lines.size(), 1u);
    EXPECT_TRUE(t.lines[0].text.ends_with("\xE2\x80\xA6"));
    EXPECT_TRUE(h.ui.isTextCut(&t));
}

TEST(LayoutFlex, WrappedTextGetsItsFinalHeightInARow) {
    Harness h;
    h.show([](Ui& ui) {
        ui.begin("row", Style{}.row().w(300).alignItems(Align::Start));
        ui.box("side", Style{}.w(160).h(10));
        // Grows into the 140 px left: "aaaa bbbb cccc dddd" wraps at 20 characters.
        Node* t = ui.text("t", "aaaa bbbb cccc dddd eeee", 14, 0, kWhite, 0);
        // The style may still change after text returns its node, because sizes are worked out
        // later, when the tree is laid out.
        t->style.wGrow();
        ui.end();
    });
    Node& t = h.node("root/row/t");
    EXPECT_FLOAT_EQ(t.rect.w, 140);
    // The first four words take 19 characters, 133 px; a fifth would make 168, so it moves to a
    // second line and the height is 2 * 18.
    EXPECT_EQ(t.lines.size(), 2u);
    EXPECT_FLOAT_EQ(t.rect.h, 36);
}

TEST(LayoutFlex, RowIsAsTallAsItsGrowingTextAtTheWidthItIsLeft) {
    // A page header: the title column grows into what the actions leave (200 px), where its
    // twelve words take three lines; the row must hold them, not the two lines they would
    // take if the actions shrank too.
    Harness h;
    h.show([](Ui& ui) {
        ui.begin("row", Style{}.row().w(300).alignItems(Align::End));
        Node* t = ui.text("t", "aaaa bbbb cccc dddd eeee ffff gggg hhhh iiii jjjj kkkk llll", 14, 0, kWhite, 0);
        t->style.wGrow();
        ui.box("actions", Style{}.px(100, 10));
        ui.end();
        ui.box("below", Style{}.h(10));
    });
    Node& t = h.node("root/row/t");
    EXPECT_FLOAT_EQ(t.rect.w, 200);
    // At 200 px a line holds five words (24 characters, 168 px), as six need 203, so twelve words
    // break 5, 5, 2. At the full 300 px eight would fit, giving two lines.
    EXPECT_EQ(t.lines.size(), 3u);
    EXPECT_FLOAT_EQ(h.node("root/row").rect.h, 54);
    // The row aligns to its end, so a row measured too short would push the text's top above its
    // own.
    EXPECT_GE(t.rect.y, h.node("root/row").rect.y);
    EXPECT_FLOAT_EQ(h.node("root/below").rect.y, 54);
}

TEST(LayoutFlex, SidewaysScrollingColumnKeepsItsRowsAsWideAsTheirFixedParts) {
    // A table narrower than its columns: header and row both take the 16 + 100 + 10 + 200
    // + 16 their fixed cells and least widths need, so the columns stay in line and the
    // table scrolls; a text cell and a growing box may be cut to nothing.
    struct Case {
        float width;
    };
    // At 250 the inner width is 242, less than the 342 needed, so the rows overflow and the table
    // scrolls; at 500 the rows fill the inner 492.
    for (Case c : {Case{250}, Case{500}}) {
        Harness h;
        h.show([&](Ui& ui) {
            ui.begin("table", Style{}.column().w(c.width).pad(4).scrollX());
            ui.begin("th", Style{}.row().pad(16, 0).spacing(10));
            Node* name = ui.box("name", Style{}.h(10).minSize(100, 0));
            name->style.wGrow();
            ui.box("fixed", Style{}.px(200, 10));
            ui.end();
            ui.begin("r0", Style{}.row().pad(16, 0).spacing(10));
            // Unwrapped, the 27 characters are 189 px and would make this row 431 wide, wider than
            // the header. Its text must therefore not count towards the least width.
            ui.text("name", "A name longer than anything", 14, 0, kWhite, 1)->style.wGrow();
            ui.box("fixed", Style{}.px(200, 10));
            ui.end();
            ui.end();
        });
        float const inner = c.width - 8;
        float const expected = std::max(inner, 342.0f);
        EXPECT_FLOAT_EQ(h.node("root/table/th").rect.w, expected) << c.width;
        EXPECT_FLOAT_EQ(h.node("root/table/r0").rect.w, expected) << c.width;
        // Equal row widths alone do not prove that the columns line up; the first cell must also
        // take up the same room in both rows.
        EXPECT_FLOAT_EQ(h.node("root/table/th/fixed").rect.x, h.node("root/table/r0/fixed").rect.x) << c.width;
        EXPECT_FLOAT_EQ(h.node("root/table").contentWidth, std::max(c.width, expected + 8)) << c.width;
    }
}

TEST(LayoutFlex, ScaleMultipliesLengths) {
    Harness h(800, 600, 2);
    h.show([](Ui& ui) {
        ui.begin("row", Style{}.row().pad(8));
        ui.box("a", Style{}.w(50).h(5));
        ui.end();
    });
    // Styles are given in logical pixels and rectangles come out in device pixels, so at scale 2
    // the padding of 8 becomes 16 on each side.
    EXPECT_FLOAT_EQ(h.node("root/row/a").rect.w, 100);
    EXPECT_FLOAT_EQ(h.node("root/row/a").rect.x, 16);
    EXPECT_FLOAT_EQ(h.node("root/row").rect.h, 10 + 32);
}

TEST(LayoutFlex, PercentAndAspect) {
    Harness h;
    h.show([](Ui& ui) {
        ui.begin("row", Style{}.row().w(400).h(100).alignItems(Align::Start));
        ui.box("half", Style{}.wPct(50).hPct(50));
        ui.box("square", Style{}.h(30).ratio(2));
        ui.end();
    });
    EXPECT_FLOAT_EQ(h.node("root/row/half").rect.w, 200);
    EXPECT_FLOAT_EQ(h.node("root/row/half").rect.h, 50);
    // The ratio is width over height: 30 * 2.
    EXPECT_FLOAT_EQ(h.node("root/row/square").rect.w, 60);
}

TEST(LayoutFlex, PathologicalValuesDoNotCrash) {
    Harness h;
    h.show([](Ui& ui) {
        // Every ordered comparison with NaN is false, so it can slip past limits written as simple
        // comparisons.
        ui.begin("row", Style{}.row().w(-50).h(std::nanf("")));
        ui.box("a", Style{}.wGrow(-2));
        ui.box("b", Style{}.w(1e30f).ratio(-1));
        ui.end();
    });
    // No result is checked; the test passes if layout returns at all.
    SUCCEED();
}
